#pragma once

#include <QStringList>
#include <optional>

#include "audio/device_enumeration.h"
#include "ui/device_memory.h"

class QComboBox;

namespace zavlo {

// The window's two device lists: their rows from the catalogues PortAudio reports, and the devices
// chosen last, remembered by name and chosen again. A list whose popup shows is never rebuilt
// under the pointer: the catalogue found meanwhile fills it once the popup closes.
//
// A remembered device that the first catalogue does not list is missing: it is named to the host
// and chosen by itself from a later catalogue that lists it, until she chooses a device of that
// list herself.
class DeviceLists {
  public:
    DeviceLists(QComboBox* inputs, QComboBox* outputs, DeviceMemory& memory);

    // Until the first catalogue: each list holds one row saying devices are being looked for,
    // and cannot be opened. No change handler runs.
    void show_searching();
    // The first catalogue: every row anew, both lists on their placeholder row and usable.
    void fill(const audio::DeviceEnumeration& devices);
    bool filled() const { return filled_; }
    // A later catalogue: rows anew with each list's choice kept. No change handler runs, so
    // nothing is saved and no preview restarts (the control thread has reopened it already),
    // except where a missing device has come back: choosing it runs its list's handler.
    void refill(const audio::DeviceEnumeration& devices);

    void popup_opened(QComboBox* list);
    void popup_closed();

    void remember_choice();
    // Makes the first row of each remembered name current, which fires the list's change
    // handler as a choice of the user's would.
    void choose_remembered();
    // The full names of the missing remembered devices, input first.
    QStringList missing() const;

  private:
    void choose_returned(QComboBox* list, std::optional<QString>& missing);

    QComboBox* inputs_;
    QComboBox* outputs_;
    DeviceMemory& memory_;
    std::optional<QString> missing_input_;
    std::optional<QString> missing_output_;
    bool filled_ = false;
    QComboBox* open_list_ = nullptr;
    std::optional<audio::DeviceEnumeration> deferred_;  // found while open_list_ showed
};

}  // namespace zavlo
