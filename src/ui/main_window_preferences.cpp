#include <QComboBox>
#include <optional>

#include "ui/device_entry.h"
#include "ui/main_window.h"

// The chosen devices, remembered and chosen again.
namespace zavlo {

namespace {

std::optional<QString> chosen_name(const QComboBox* list) {
    const std::optional<DeviceEntry> entry = current_entry(list);
    if (!entry) return std::nullopt;
    return entry->name;
}

void choose_remembered(QComboBox* list, const std::optional<QString>& name) {
    if (!name) return;
    // The first row of that name; making it current fires the list's change handler, which saves
    // the selection.
    const std::vector<int> rows = rows_named(list, *name);
    if (!rows.empty()) list->setCurrentIndex(rows.front());
}

}  // namespace

void MainWindow::on_output_chosen(int) {
    save_device_selection();
}

void MainWindow::save_device_selection() {
    memory_.remember(chosen_name(input_list_), chosen_name(output_list_));
}

void MainWindow::restore_device_selection() {
    // Both names from one read: the save that the input selection sets off must not change
    // which output is looked for.
    const DeviceMemory::Names names = memory_.recall();
    choose_remembered(input_list_, names.input);
    choose_remembered(output_list_, names.output);
}

}  // namespace zavlo
