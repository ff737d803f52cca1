#include <QComboBox>
#include <QVariant>
#include <optional>

#include "ui/device_entry.h"
#include "ui/device_preferences.h"
#include "ui/main_window.h"

// Remembering the chosen devices by their full names in the preference file.
namespace zavlo {
namespace {

constexpr const char* MIC_MEMBER = "last_mic_device";
constexpr const char* OUT_MEMBER = "last_out_device";

// A remembered name: a non-empty string member; anything else remembers no device.
std::optional<QString> remembered_name(const Json& config, const char* member) {
    const auto it = config.find(member);
    if (it == config.end() || !it->is_string()) return std::nullopt;
    const auto& name = it->get_ref<const std::string&>();
    if (name.empty()) return std::nullopt;
    return QString::fromStdString(name);
}

// The first row from 1 on whose entry has exactly this name (several host APIs may list one
// device under one name: the first enumerated wins). Row 0 is the placeholder row.
std::optional<int> first_row_named(const QComboBox* list, const QString& name) {
    for (int row = 1; row < list->count(); ++row) {
        const QVariant data = list->itemData(row);
        if (data.metaType() != QMetaType::fromType<DeviceEntry>()) continue;
        if (data.value<DeviceEntry>().name == name) return row;
    }
    return std::nullopt;
}

void select_remembered(QComboBox* list, const std::optional<QString>& name) {
    if (!name) return;
    // Making the row current fires the list's change handler, which saves the selection.
    if (const auto row = first_row_named(list, *name)) list->setCurrentIndex(*row);
}

}  // namespace

const ConfigPlace& MainWindow::config_place() {
    if (!config_place_) config_place_ = choose_config_place();
    return *config_place_;
}

void MainWindow::on_device_changed(int) {
    save_device_selection();
}

void MainWindow::save_device_selection() {
    const std::optional<DeviceEntry> mic = current_entry(mic_cb);
    const std::optional<DeviceEntry> out = current_entry(out_cb);
    // Read first, so that members of the file's own survive; a list on its placeholder row
    // leaves its member as it was.
    Json config = load_config(config_place());
    if (mic) config[MIC_MEMBER] = mic->name.toStdString();
    if (out) config[OUT_MEMBER] = out->name.toStdString();
    save_config(config, config_place());
}

void MainWindow::restore_device_selection() {
    // Both names from one read: the save that the input selection sets off must not change
    // which output is looked for.
    const Json config = load_config(config_place());
    const std::optional<QString> mic_name = remembered_name(config, MIC_MEMBER);
    const std::optional<QString> out_name = remembered_name(config, OUT_MEMBER);
    select_remembered(mic_cb, mic_name);
    select_remembered(out_cb, out_name);
}

}  // namespace zavlo
