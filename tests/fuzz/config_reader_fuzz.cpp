// Fuzz target for the preference file's reader and writer: any bytes read as an object without
// a crash, and the written form of what was read reads back as the same object and writes the
// same bytes again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ui/config_format.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const zavlo::ConfigObject object = zavlo::parse_config_bytes(bytes);
    require(object.is_object());
    for (const std::string_view line_break : {std::string_view("\n"), std::string_view("\r\n")}) {
        const std::string text = zavlo::write_config_bytes(object, line_break);
        require(!text.empty() && text.back() == '}');
        // A form bigger than the reader takes is never saved.
        if (text.size() > zavlo::MAX_CONFIG_BYTES) continue;
        const zavlo::ConfigObject again = zavlo::parse_config_bytes(text);
        require(again == object);
        require(zavlo::write_config_bytes(again, line_break) == text);
    }
    return 0;
}
