#include "ui/config_format.h"

#include <utility>

namespace zavlo {
namespace {

constexpr std::string_view UTF8_BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// True when brackets outside strings nest deeper than `max_depth`. Only needs to be right for
// valid JSON: anything else is rejected by the parser afterwards.
bool nests_deeper_than(std::string_view bytes, int max_depth) {
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : bytes) {
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            if (++depth > max_depth) return true;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return false;
}

}  // namespace

ConfigObject parse_config_bytes(std::string_view bytes) {
    std::optional<ConfigObject> object = read_config_object(bytes);
    return object ? std::move(*object) : ConfigObject::object();
}

std::optional<ConfigObject> read_config_object(std::string_view bytes) {
    // The parser would skip a byte-order mark silently; the file format has none.
    if (bytes.size() > MAX_CONFIG_BYTES || bytes.starts_with(UTF8_BYTE_ORDER_MARK) ||
        nests_deeper_than(bytes, MAX_CONFIG_DEPTH)) {
        return std::nullopt;
    }
    // Without exceptions a failure yields a discarded value. The parser checks the UTF-8 of every
    // string (and outside strings only ASCII is valid JSON), so what it accepts is valid UTF-8.
    ConfigObject parsed = ConfigObject::parse(bytes.begin(), bytes.end(), nullptr,
                                              /*allow_exceptions=*/false);
    if (!parsed.is_object()) return std::nullopt;
    return parsed;
}

std::string write_config_bytes(const ConfigObject& object, std::string_view line_break) {
    if (!object.is_object()) return "{}";
    // Replacing bad UTF-8 instead of throwing: names come from the audio library's text.
    std::string text =
        object.dump(2, ' ', /*ensure_ascii=*/false, ConfigObject::error_handler_t::replace);
    if (line_break == "\n") return text;
    // Strings escape their own line breaks, so every raw '\n' in the dump is a line end.
    std::string converted;
    converted.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        if (c == '\n') {
            converted += line_break;
        } else {
            converted += c;
        }
    }
    return converted;
}

}  // namespace zavlo
