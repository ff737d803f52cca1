#pragma once

#include <QByteArray>

#include "service/json.h"

namespace zavlo {

// The wire form of a request object: members in the caller's order, ", " between members and
// ": " after keys, no other whitespace, every non-ASCII character as a lowercase \uXXXX escape
// (a surrogate pair beyond U+FFFF), "/" left as it is. The result is pure ASCII.
// Text that is not valid UTF-8 has each bad byte written as \ufffd rather than failing.
QByteArray encode_request_body(const Json& data);

}  // namespace zavlo
