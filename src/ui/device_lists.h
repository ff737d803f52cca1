#pragma once

#include <optional>

#include "audio/device_enumeration.h"
#include "ui/device_memory.h"

class QComboBox;

namespace zavlo {

// The window's two device lists: their rows from the catalogues PortAudio reports, and the devices
// chosen last, remembered by name and chosen again. A list whose popup shows is never rebuilt
// under the pointer: the catalogue found meanwhile fills it once the popup closes.
class DeviceLists {
  public:
    DeviceLists(QComboBox* inputs, QComboBox* outputs);

    // The first catalogue: every row anew, both lists on their placeholder row.
    void fill(const audio::DeviceEnumeration& devices);
    bool filled() const { return filled_; }
    // A later catalogue: rows anew with each list's choice kept. No change handler runs, so
    // nothing is saved and no preview restarts (the control thread has reopened it already).
    void refill(const audio::DeviceEnumeration& devices);

    void popup_opened(QComboBox* list);
    void popup_closed();

    void remember_choice();
    // Makes the first row of each remembered name current, which fires the list's change
    // handler as a choice of the user's would.
    void choose_remembered();

  private:
    QComboBox* inputs_;
    QComboBox* outputs_;
    DeviceMemory memory_;
    bool filled_ = false;
    QComboBox* open_list_ = nullptr;
    std::optional<audio::DeviceEnumeration> deferred_;  // found while open_list_ showed
};

}  // namespace zavlo
