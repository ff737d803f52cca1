/*
 * Turns the loosely typed members of a user record into values ready for display, so that the user
 * card needs no JSON checks of its own.
 */
#include "ui/user_record_fields.h"

#include "service/service_reply.h"
#include "ui/code_points.h"

namespace zavlo {

std::optional<QString> avatar_url(const Json& user_record) {
    for (const char* key : {"headimgurl", "avatar", "head_img_url"}) {
        const auto url = text_member(user_record, key);
        if (url && !url->isEmpty()) return url;
    }
    return std::nullopt;
}

QString shown_nickname(const Json& user_record) {
    const auto nickname = text_member(user_record, "nickname");
    if (!nickname) return QStringLiteral("用户");
    // Exactly 8 code points come back whole; 9 become the first 8 plus "..", which is longer than
    // the original.
    if (code_point_count(*nickname) <= NICKNAME_SHOWN_CODE_POINTS) return *nickname;
    return first_code_points(*nickname, NICKNAME_SHOWN_CODE_POINTS) + QStringLiteral("..");
}

}  // namespace zavlo
