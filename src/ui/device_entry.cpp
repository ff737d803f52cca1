/*
 * Reads the DeviceEntry stored in a combo box row, for the current row, a given row or a name
 * search. All three accept a null list and then find nothing.
 */
#include "ui/device_entry.h"

#include <QComboBox>

namespace zavlo {

namespace {

std::optional<DeviceEntry> entry_of(const QVariant& data) {
    // The type is checked first because value() on a row without data would return a default entry
    // instead of none.
    if (data.metaType() != QMetaType::fromType<DeviceEntry>()) return std::nullopt;
    return data.value<DeviceEntry>();
}

}  // namespace

std::optional<DeviceEntry> current_entry(const QComboBox* list) {
    if (list == nullptr) return std::nullopt;
    return entry_of(list->currentData());
}

std::optional<DeviceEntry> entry_at(const QComboBox* list, int row) {
    if (list == nullptr || row < 0 || row >= list->count()) return std::nullopt;
    return entry_of(list->itemData(row));
}

std::vector<int> rows_named(const QComboBox* list, const QString& name) {
    std::vector<int> rows;
    const int count = list == nullptr ? 0 : list->count();
    for (int row = 0; row < count; ++row) {
        if (const auto entry = entry_at(list, row); entry && entry->name == name)
            rows.push_back(row);
    }
    return rows;
}

}  // namespace zavlo
