#pragma once

#include <QMetaType>
#include <nlohmann/json.hpp>

namespace zavlo {

// Ordered, so that request members go out in the order the caller put them and numbers keep
// their kind (a numeric qr_token goes back as the same number).
using Json = nlohmann::ordered_json;

}  // namespace zavlo

Q_DECLARE_METATYPE(zavlo::Json)
