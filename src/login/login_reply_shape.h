#pragma once

#include "service/json.h"

namespace zavlo {

// Whether a successful reply breaks the shape the login relies on. A member that is missing or
// null counts as missing, as the reading rules say; one of another kind means the service (or
// whatever answered in its place) is broken, and the reply counts as a malformed one rather than
// leaving the window waiting for a code that never comes.

// Create reply: `data` an object, its `qr_token` a text or a number, its `qr_image_url` a text.
bool is_misshapen_create_reply(const Json& reply);

// Check reply: `data` an object, its `status` a text.
bool is_misshapen_check_reply(const Json& reply);

}  // namespace zavlo
