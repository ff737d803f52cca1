/*
 * Reads members out of parsed JSON so that a missing key or a wrong type gives an empty answer
 * rather than an exception. The keyed readers first check that they were given an object, then
 * look the key up and judge what they found. The type test comes before get_ref, which throws on a
 * mismatch.
 */
#include "service/service_reply.h"

namespace zavlo {

bool holds_value(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded:
            return false;
        case Json::value_t::boolean:
            return value.get<bool>();
        case Json::value_t::number_integer:
            return value.get<Json::number_integer_t>() != 0;
        case Json::value_t::number_unsigned:
            return value.get<Json::number_unsigned_t>() != 0;
        case Json::value_t::number_float:
            // -0.0 equals 0.0 and so holds nothing, while NaN differs from 0.0 and counts as a
            // value.
            return value.get<Json::number_float_t>() != 0.0;
        case Json::value_t::string:
            // The library's empty() is false for every text, the empty one included.
            return !value.get_ref<const std::string&>().empty();
        case Json::value_t::binary:
            return !value.get_binary().empty();
        case Json::value_t::array:
        case Json::value_t::object:
            return !value.empty();
    }
    return false;
}

bool holds_value(const Json& object, std::string_view key) {
    if (!object.is_object()) return false;
    const auto it = object.find(key);
    return it != object.end() && holds_value(*it);
}

std::optional<QString> text_member(const Json& object, std::string_view key) {
    if (!object.is_object()) return std::nullopt;
    const auto it = object.find(key);
    // No conversion takes place: the number 5 gives nullopt, not "5".
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get_ref<const std::string&>());
}

QString text_member(const Json& object, std::string_view key, const QString& fallback) {
    return text_member(object, key).value_or(fallback);
}

Json object_member(const Json& object, std::string_view key) {
    if (object.is_object()) {
        const auto it = object.find(key);
        // Returned by value, so the result stays usable after the source is gone, and changing it
        // leaves the source alone.
        if (it != object.end() && it->is_object()) return *it;
    }
    return Json::object();
}

}  // namespace zavlo
