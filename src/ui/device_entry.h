#pragma once

#include <QMetaType>
#include <QString>
#include <optional>
#include <vector>

class QComboBox;

namespace zavlo {

// One selectable device in one list; the row holds its own copy.
struct DeviceEntry {
    int id = -1;      // PortAudio's global device index
    QString name;     // full name, never shortened; the preference store keys on it
    int ch = 0;       // this list's direction: max input or max output channels
    double sr = 0.0;  // default sample rate, Hz
    // Which device of that name it is, so that a choice of the second of two same-named devices
    // stays on it: the host API that lists it, and its place among the devices of that name and
    // host API in this list (0 for the first).
    QString host_api;
    int occurrence = 0;
};

// The entry of the list's current row; none for the placeholder row or an empty list.
std::optional<DeviceEntry> current_entry(const QComboBox* list);
// The entry of one row; none for the placeholder row or a row out of range.
std::optional<DeviceEntry> entry_at(const QComboBox* list, int row);
// The rows whose device has exactly this full name, in list order: several host APIs may list one
// device under one name, and the first enumerated comes first.
std::vector<int> rows_named(const QComboBox* list, const QString& name);

}  // namespace zavlo

Q_DECLARE_METATYPE(zavlo::DeviceEntry)
