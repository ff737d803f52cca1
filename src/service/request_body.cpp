/*
 * Writes a Json value as ASCII-only JSON text for a request body. append_value walks the value
 * recursively and appends to one shared string, sending keys and string values through
 * append_string, which escapes what JSON or ASCII cannot carry as it stands. Malformed UTF-8 is
 * replaced, not reported, so the caller gets a body either way.
 */
#include "service/request_body.h"

#include <string>
#include <string_view>

#include "service/utf8.h"

namespace zavlo {

namespace {

// Takes one UTF-16 unit, at most 0xFFFF, since only the low 16 bits are written, highest digit
// first: 0xE9 gives 00e9 after the prefix.
void append_unicode_escape(std::string& out, char32_t unit) {
    static constexpr char hex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += hex[(unit >> shift) & 0xF];
}

void append_string(std::string& out, std::string_view text) {
    out += '"';
    while (!text.empty()) {
        const auto step = next_code_point(text);
        const char32_t cp = step ? step->code_point : 0xFFFD;
        // At least one byte goes even when decoding fails, or the loop would not end. Each byte
        // dropped this way leaves its own U+FFFD in the output.
        text.remove_prefix(step ? step->length : 1);
        switch (cp) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                // 0x7F lies outside both ranges and goes out as a literal byte, which JSON
                // permits.
                if (cp < 0x20 || (cp > 0x7F && cp <= 0xFFFF)) {
                    append_unicode_escape(out, cp);
                } else if (cp > 0xFFFF) {
                    // Code points above 0xFFFF need a surrogate pair. U+1F600 has offset 0xF600,
                    // whose upper bits 0x3D give D83D and lower ten bits 0x200 give DE00.
                    const char32_t offset = cp - 0x10000;
                    append_unicode_escape(out, 0xD800 + (offset >> 10));
                    append_unicode_escape(out, 0xDC00 + (offset & 0x3FF));
                } else {
                    out += static_cast<char>(cp);
                }
        }
    }
    out += '"';
}

void append_value(std::string& out, const Json& value) {
    switch (value.type()) {
        case Json::value_t::object: {
            out += '{';
            bool first = true;
            for (const auto& [key, member] : value.items()) {
                if (!first) out += ", ";
                first = false;
                append_string(out, key);
                out += ": ";
                append_value(out, member);
            }
            out += '}';
            break;
        }
        case Json::value_t::array: {
            out += '[';
            bool first = true;
            for (const auto& element : value) {
                if (!first) out += ", ";
                first = false;
                append_value(out, element);
            }
            out += ']';
            break;
        }
        case Json::value_t::string:
            append_string(out, value.get_ref<const std::string&>());
            break;
        // A NaN or infinite float also ends up as null, because dump() writes it that way.
        case Json::value_t::boolean:
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float:
            // Numbers and literals have no escapes; the library's own text for them is ASCII.
            out += value.dump();
            break;
        // Binary and discarded values have no JSON form; null keeps the surrounding text well
        // formed.
        case Json::value_t::null:
        case Json::value_t::binary:
        case Json::value_t::discarded:
            out += "null";
            break;
    }
}

}  // namespace

QByteArray encode_request_body(const Json& data) {
    std::string out;
    append_value(out, data);
    return QByteArray::fromStdString(out);
}

}  // namespace zavlo
