#pragma once

#include <nlohmann/json.hpp>

namespace zavlo {

// Ordered, so that request members go out in the order the caller put them and numbers keep
// their kind (a numeric qr_token goes back as the same number).
using Json = nlohmann::ordered_json;

// A Json value as a signal carries it. Json converts implicitly to nearly any type, so Qt's look
// at a signal argument's type (is there a QDebug operator<<, a comparison...) would weigh every
// overload in sight; on Windows one of them takes a type that is only declared there, and the
// compilers reject the conversion. This holder converts to nothing.
struct JsonPayload {
    Json value;
};

}  // namespace zavlo
