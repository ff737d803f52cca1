#pragma once

#include <QString>
#include <optional>

#include "ui/device_preferences.h"

namespace zavlo {

// The devices chosen last, remembered by their full names in the preference file. Where the file
// lives is decided at the first read or save and kept, so that every save of one window lands in
// one file.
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

  private:
    const ConfigPlace& place();
    std::optional<ConfigPlace> place_;
};

}  // namespace zavlo
