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

DeviceLists::DeviceLists(QComboBox* inputs, QComboBox* outputs, DeviceMemory& memory)
    : inputs_(inputs), outputs_(outputs), memory_(memory) {}

void DeviceLists::show_searching() {
    for (QComboBox* list : {inputs_, outputs_}) {
        const QSignalBlocker blocker(list);
        list->clear();
        list->addItem(SEARCHING_ROW);
        list->setEnabled(false);
    }
}

void DeviceLists::fill(const audio::DeviceEnumeration& devices) {
    filled_ = true;
    // The searching rows go unannounced, so that the handlers run as they would on lists built
    // empty: once each, for the placeholder rows.
    for (QComboBox* list : {inputs_, outputs_}) {
        const QSignalBlocker blocker(list);
        list->clear();
        list->setEnabled(true);
    }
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
            deferred_ = devices;
            return;
        }
        const QSignalBlocker blocker(list);
        const std::optional<DeviceEntry> choice = current_entry(list);
        fill_device_list(list, placeholder, list_rows);
        keep_choice(list, choice, prefix);
    };
    refill_one(inputs_, MIC_PLACEHOLDER, rows.inputs, MIC_ROW_PREFIX);
    refill_one(outputs_, OUT_PLACEHOLDER, rows.outputs, OUT_ROW_PREFIX);
    choose_returned(inputs_, missing_input_);
    choose_returned(outputs_, missing_output_);
}

void DeviceLists::choose_returned(QComboBox* list, std::optional<QString>& missing) {
    if (!missing || list == open_list_) return;
    const std::vector<int> rows = rows_named(list, *missing);
    if (rows.empty()) return;
    missing.reset();
    // As the restore at start-up would have: the preview opens on it and the choice is saved.
    list->setCurrentIndex(rows.front());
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
    const std::optional<QString> input = chosen_name(inputs_);
    const std::optional<QString> output = chosen_name(outputs_);
    // A device chosen in a list replaces the one it was waiting for.
    if (input) missing_input_.reset();
    if (output) missing_output_.reset();
    memory_.remember(input, output);
}

void DeviceLists::choose_remembered() {
    // Both names from one read: the save that the input's choice sets off must not change which
    // output is looked for.
    const DeviceMemory::Names names = memory_.recall();
    choose_named(inputs_, names.input);
    choose_named(outputs_, names.output);
    missing_input_ = chosen_name(inputs_) ? std::nullopt : names.input;
    missing_output_ = chosen_name(outputs_) ? std::nullopt : names.output;
}

QStringList DeviceLists::missing() const {
    QStringList names;
    for (const auto* name : {&missing_input_, &missing_output_})
        if (*name) names.append(**name);
    return names;
}

}  // namespace zavlo
