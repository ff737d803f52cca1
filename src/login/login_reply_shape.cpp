/*
 * Judges login replies by the kinds of their members alone: `data` is tested first, then the
 * members inside it, and one wrong kind is enough for true.
 */
#include "login/login_reply_shape.h"

#include <string_view>

namespace zavlo {

namespace {

// A member present with a value of a kind `allowed` refuses; missing and null are fine.
template <class Allowed>
bool member_of_wrong_kind(const Json& object, std::string_view key, Allowed allowed) {
    const auto it = object.find(key);
    // The end test must stay first, since the other two dereference the iterator.
    return it != object.end() && !it->is_null() && !allowed(*it);
}

bool data_of_wrong_kind(const Json& reply) {
    return member_of_wrong_kind(reply, "data", [](const Json& v) { return v.is_object(); });
}

}  // namespace

bool is_misshapen_create_reply(const Json& reply) {
    if (data_of_wrong_kind(reply)) return true;
    const auto data = reply.find("data");
    // Here `data` is missing, null or an object; leaving on the first two means the lookups below
    // search an object.
    if (data == reply.end() || data->is_null()) return false;
    return member_of_wrong_kind(*data, "qr_token",
                                [](const Json& v) { return v.is_string() || v.is_number(); }) ||
           member_of_wrong_kind(*data, "qr_image_url", [](const Json& v) { return v.is_string(); });
}

bool is_misshapen_check_reply(const Json& reply) {
    if (data_of_wrong_kind(reply)) return true;
    const auto data = reply.find("data");
    if (data == reply.end() || data->is_null()) return false;
    // A status of 7 gives true; a missing one, or a text of whatever content, gives false.
    return member_of_wrong_kind(*data, "status", [](const Json& v) { return v.is_string(); });
}

}  // namespace zavlo
