#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "audio/device_enumeration.h"
#include "ui/device_entry.h"

class QComboBox;

namespace zavlo {

inline constexpr char MIC_PLACEHOLDER[] = "选择麦克风 / مىكروفون تاللاڭ";
inline constexpr char OUT_PLACEHOLDER[] = "选择输出 / چىقىش ئېغىزىنى تاللاڭ";
inline constexpr char MIC_ROW_PREFIX[] = "🎤 ";
inline constexpr char OUT_ROW_PREFIX[] = "🔈 ";
// Longest device name shown whole, in code points; longer names are cut without an ellipsis.
inline constexpr qsizetype DEVICE_NAME_SHOWN_CODE_POINTS = 35;

struct DeviceRow {
    QString text;  // prefix plus shortened name
    DeviceEntry entry;
};

struct DeviceRows {
    std::vector<DeviceRow> inputs;
    std::vector<DeviceRow> outputs;
};

// PortAudio's name bytes as text. The list rows and the preference store both key on this, so
// it is the one decoding of device names in the program.
QString device_name_text(const std::string& utf8_name);

// Rows of both lists in enumeration order: a device with input channels goes to the input list,
// one with output channels to the output list, one with both to both.
DeviceRows device_rows(const std::vector<audio::DeviceInfo>& devices);

// Marks a chosen device that is no longer connected, after its shortened name.
inline constexpr char NOT_CONNECTED_MARK[] = " (未连接)";

// Makes the row of `list` carrying `choice`'s device current: the same name, host API and
// occurrence (the first row of that name for a choice without a host API). A choice that no row
// carries (its device has gone) gets a row of its own at the end, marked as not connected, with an
// entry of no device index, so that it stays the choice and is found by name when it returns. No
// choice: row 0. Runs no change handler of its own accord; the caller blocks them if needed.
void keep_choice(QComboBox* list, const std::optional<DeviceEntry>& choice, const char* row_prefix);

// Empties one list, adds its placeholder row and appends `rows`.
void fill_device_list(QComboBox* list, const char* placeholder, const std::vector<DeviceRow>& rows);

// Empties both lists, adds their placeholder rows and appends the device rows. Qt makes each
// placeholder current as it is added, so each list reports index 0 once, input list first.
void fill_device_lists(QComboBox* mic_list, QComboBox* out_list, const DeviceRows& rows);

}  // namespace zavlo
