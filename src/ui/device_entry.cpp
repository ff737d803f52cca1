#include "ui/device_entry.h"

#include <QComboBox>

namespace zavlo {

std::optional<DeviceEntry> current_entry(const QComboBox* list) {
    if (list == nullptr) return std::nullopt;
    const QVariant data = list->currentData();
    if (data.metaType() != QMetaType::fromType<DeviceEntry>()) return std::nullopt;
    return data.value<DeviceEntry>();
}

}  // namespace zavlo
