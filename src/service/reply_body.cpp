#include "service/reply_body.h"

#include <exception>
#include <string_view>

#include "service/body_limits.h"
#include "service/utf8.h"

namespace zavlo {

std::optional<Json> parse_reply_object(const QByteArray& body) {
    const std::string_view text(body.constData(), static_cast<std::size_t>(body.size()));
    // The JSON parser would skip a byte-order mark silently; a body that starts with one is
    // not the plain UTF-8 the service is expected to send.
    if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
    if (!is_valid_utf8(text)) return std::nullopt;
    // The parser takes a NUL byte for the end of its input and would ignore what follows; JSON
    // has no place for one outside an escape.
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    // Values nested too deep are dropped as they are read (the parser itself does not recurse),
    // so such a reply never exists as a value that copying or writing would recurse through.
    bool too_deep = false;
    const auto depth_guard = [&too_deep](int depth, Json::parse_event_t, Json&) {
        if (depth > SERVICE_REPLY_MAX_DEPTH) too_deep = true;
        return !too_deep;
    };
    try {
        Json parsed =
            Json::parse(text.begin(), text.end(), depth_guard, /*allow_exceptions=*/false);
        if (!too_deep && parsed.is_object()) return parsed;
    } catch (const std::exception&) {
        // A value the parser refuses counts as not JSON.
    }
    return std::nullopt;
}

}  // namespace zavlo
