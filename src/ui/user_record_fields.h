#pragma once

#include <QString>
#include <optional>

#include "service/json.h"

namespace zavlo {

// Longest nickname shown whole, in code points; longer ones are cut and get "..".
inline constexpr qsizetype NICKNAME_SHOWN_CODE_POINTS = 8;

// The avatar address of a user record: `headimgurl`, else `avatar`, else `head_img_url`. A member
// that is absent, empty or not text counts as missing; none at all gives no address.
std::optional<QString> avatar_url(const Json& user_record);

// The name the user card shows: `nickname` cut to 8 code points plus "..", or "用户" when the
// member is absent or not text. An empty nickname stays empty.
QString shown_nickname(const Json& user_record);

}  // namespace zavlo
