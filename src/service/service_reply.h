#pragma once

#include <QString>
#include <optional>
#include <string_view>

#include "service/json.h"

namespace zavlo {

// The JSON object every service request yields: `success`, `message`, `data`.
using ServiceReply = Json;

// Reading rule 1: present and none of null, false, 0, "", [], {}.
bool holds_value(const Json& value);
bool holds_value(const Json& object, std::string_view key);

// Reading rule 2: the member when it is text (empty text included), else `fallback`.
QString text_member(const Json& object, std::string_view key, const QString& fallback);

// The same, with nothing where the member is missing or not text.
std::optional<QString> text_member(const Json& object, std::string_view key);

// Reading rule 3: the member when it is an object, else an empty object.
Json object_member(const Json& object, std::string_view key);

}  // namespace zavlo
