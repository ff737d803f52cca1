#pragma once

#include <QString>
#include <optional>

#include "ui/device_preferences.h"

namespace zavlo {

// The devices chosen last, remembered by their full names in the preference file, and the gain
// and output volume beside them. Where the file lives is decided at the first read or save and
// kept, so that every save of one window lands in one file.
class DeviceMemory {
  public:
    struct Names {
        std::optional<QString> input;
        std::optional<QString> output;
    };
    // Both names from one read. A name is a non-empty string member; anything else is none.
    Names recall();
    // A side given as none (a list on its placeholder row) keeps the name it had; members of the
    // file's own survive.
    void remember(const std::optional<QString>& input, const std::optional<QString>& output);

    struct Volumes {
        std::optional<int> input;   // gain, percent
        std::optional<int> output;  // output volume, percent
    };
    // A volume is a whole number within the sliders' range; anything else is none.
    Volumes recall_volumes();
    void remember_volume(bool input, int percent);

  private:
    const ConfigPlace& place();
    std::optional<ConfigPlace> place_;
};

}  // namespace zavlo
