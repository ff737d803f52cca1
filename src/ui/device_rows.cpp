/*
 * Turns enumerated devices into list rows and puts the rows into the combo boxes. Each row pairs a
 * shortened text for display with a DeviceEntry that keeps the full name. After a refill,
 * keep_choice finds the earlier choice again by name, host API and occurrence, not by device
 * index, or adds a marked row for it.
 */
#include "ui/device_rows.h"

#include <QComboBox>

#include "ui/code_points.h"

namespace zavlo {

namespace {

DeviceRow make_row(const char* prefix, const audio::DeviceInfo& device, int channels,
                   const std::vector<DeviceRow>& earlier) {
    const QString name = device_name_text(device.name);
    const QString host_api = QString::fromStdString(device.host_api);
    int occurrence = 0;
    // Counts earlier rows of this list with the same name and host API: the first of two equal
    // devices gets 0, the second 1.
    for (const DeviceRow& row : earlier)
        occurrence += row.entry.name == name && row.entry.host_api == host_api ? 1 : 0;
    return {QString::fromUtf8(prefix) + first_code_points(name, DEVICE_NAME_SHOWN_CODE_POINTS),
            DeviceEntry{device.index, name, channels, device.default_sample_rate, host_api,
                        occurrence}};
}

// Among the rows of the choice's name.
bool same_device(const DeviceEntry& row, const DeviceEntry& choice) {
    // A choice without a host API (a remembered name) is the first device of that name.
    if (choice.host_api.isEmpty()) return true;
    // With occurrence 1 chosen and one of the two devices gone, the remaining one has occurrence 0
    // and does not match.
    return row.host_api == choice.host_api && row.occurrence == choice.occurrence;
}

void append_rows(QComboBox* list, const std::vector<DeviceRow>& rows) {
    for (const DeviceRow& row : rows) list->addItem(row.text, QVariant::fromValue(row.entry));
}

}  // namespace

QString device_name_text(const std::string& utf8_name) {
    return QString::fromUtf8(utf8_name);
}

DeviceRows device_rows(const std::vector<audio::DeviceInfo>& devices) {
    DeviceRows rows;
    for (const audio::DeviceInfo& device : devices) {
        // A device with both input and output channels gets a row in each list, with that
        // direction's channel count.
        if (device.max_input_channels > 0)
            rows.inputs.push_back(
                make_row(MIC_ROW_PREFIX, device, device.max_input_channels, rows.inputs));
        if (device.max_output_channels > 0)
            rows.outputs.push_back(
                make_row(OUT_ROW_PREFIX, device, device.max_output_channels, rows.outputs));
    }
    return rows;
}

void fill_device_list(QComboBox* list, const char* placeholder,
                      const std::vector<DeviceRow>& rows) {
    list->clear();
    // Added without data, so current_entry finds no device on this row.
    list->addItem(QString::fromUtf8(placeholder));
    append_rows(list, rows);
}

void fill_device_lists(QComboBox* mic_list, QComboBox* out_list, const DeviceRows& rows) {
    mic_list->clear();
    out_list->clear();
    mic_list->addItem(QString::fromUtf8(MIC_PLACEHOLDER));
    out_list->addItem(QString::fromUtf8(OUT_PLACEHOLDER));
    append_rows(mic_list, rows.inputs);
    append_rows(out_list, rows.outputs);
}

void keep_choice(QComboBox* list, const std::optional<DeviceEntry>& choice,
                 const char* row_prefix) {
    if (!choice) {
        list->setCurrentIndex(0);
        return;
    }
    for (const int row : rows_named(list, choice->name)) {
        // rows_named returns only rows that hold an entry, so the optional is never empty here.
        if (same_device(*entry_at(list, row), *choice)) {
            list->setCurrentIndex(row);
            return;
        }
    }
    // The device is no longer listed, so its index is dropped. Name, host API and occurrence stay
    // in the entry, which lets a later refill match the device when it returns; that refill clears
    // this extra row first.
    DeviceEntry gone = *choice;
    gone.id = -1;
    list->addItem(QString::fromUtf8(row_prefix) +
                      first_code_points(gone.name, DEVICE_NAME_SHOWN_CODE_POINTS) +
                      QString::fromUtf8(NOT_CONNECTED_MARK),
                  QVariant::fromValue(gone));
    list->setCurrentIndex(list->count() - 1);
}

}  // namespace zavlo
