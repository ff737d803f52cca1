/*
 * Keeps two combo boxes in step with the reported devices and with the remembered names. The first
 * fill puts both on their placeholder, while a refill restores each list's choice. A refill that
 * meets an open popup is stored whole in deferred_ and run when the popup closes, so popup_opened
 * and popup_closed must come in pairs.
 */
#include "ui/device_lists.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <utility>

#include "ui/device_entry.h"
#include "ui/device_rows.h"
#include "ui/window_captions.h"

namespace zavlo {

namespace {

std::optional<QString> chosen_name(const QComboBox* list) {
    const std::optional<DeviceEntry> entry = current_entry(list);
    if (!entry) return std::nullopt;
    return entry->name;
}

void choose_named(QComboBox* list, const std::optional<QString>& name) {
    // No name, or a name without a row, leaves the current choice as it is.
    if (!name) return;
    const std::vector<int> rows = rows_named(list, *name);
    if (!rows.empty()) list->setCurrentIndex(rows.front());
}

}  // namespace

DeviceLists::DeviceLists(QComboBox* inputs, QComboBox* outputs)
    : inputs_(inputs), outputs_(outputs) {}

void DeviceLists::fill(const audio::DeviceEnumeration& devices) {
    // Set before the rows change, so a handler that runs during the filling already sees filled()
    // as true.
    filled_ = true;
    // Devices read before a failure keep their rows.
    fill_device_lists(inputs_, outputs_, device_rows(devices.devices));
    inputs_->setCurrentIndex(0);
    outputs_->setCurrentIndex(0);
}

void DeviceLists::refill(const audio::DeviceEnumeration& devices) {
    const DeviceRows rows = device_rows(devices.devices);
    const auto refill_one = [&](QComboBox* list, const char* placeholder,
                                const std::vector<DeviceRow>& list_rows, const char* prefix) {
        if (list == open_list_) {
            // A newer catalogue replaces one still waiting. The other list is refilled now and
            // once more after the popup closes.
            deferred_ = devices;
            return;
        }
        // Clearing and refilling moves the current index, which would otherwise reach the change
        // handlers.
        const QSignalBlocker blocker(list);
        // Copied before the fill, which clears the rows that hold the entries.
        const std::optional<DeviceEntry> choice = current_entry(list);
        fill_device_list(list, placeholder, list_rows);
        keep_choice(list, choice, prefix);
    };
    refill_one(inputs_, MIC_PLACEHOLDER, rows.inputs, MIC_ROW_PREFIX);
    refill_one(outputs_, OUT_PLACEHOLDER, rows.outputs, OUT_ROW_PREFIX);
}

void DeviceLists::popup_opened(QComboBox* list) {
    open_list_ = list;
}

void DeviceLists::popup_closed() {
    // Reset first, or the refill below would find the list still open and defer again.
    open_list_ = nullptr;
    if (deferred_) refill(*std::exchange(deferred_, std::nullopt));
}

void DeviceLists::remember_choice() {
    memory_.remember(chosen_name(inputs_), chosen_name(outputs_));
}

void DeviceLists::choose_remembered() {
    // Both names from one read: the save that the input's choice sets off must not change which
    // output is looked for.
    const DeviceMemory::Names names = memory_.recall();
    choose_named(inputs_, names.input);
    choose_named(outputs_, names.output);
}

}  // namespace zavlo
