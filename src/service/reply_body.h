#pragma once

#include <QByteArray>
#include <optional>

#include "service/json.h"

namespace zavlo {

// A reply body read as the service's JSON object: the whole body strict UTF-8 with no
// byte-order mark, parsed as JSON, an object, nesting no deeper than SERVICE_REPLY_MAX_DEPTH.
// Anything else is nullopt.
std::optional<Json> parse_reply_object(const QByteArray& body);

}  // namespace zavlo
