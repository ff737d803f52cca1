// Addresses below the service's origin: those the program knows by name and those the service
// hands out itself.
#pragma once

#include <QString>

namespace zavlo::local_service {

inline const QString LOGIN_API_PATH = QStringLiteral("/api/wx_qr_login.php");
inline const QString FONT_PATH = QStringLiteral("/UKIJBasma.ttf");
inline const QString AVATAR_PATH = QStringLiteral("/avatar.png");
inline const QString QR_PICTURE_PREFIX = QStringLiteral("/qr/");
inline const QString QR_PICTURE_SUFFIX = QStringLiteral(".png");
inline const QString CONFIRM_PREFIX = QStringLiteral("/confirm/");

inline QString qr_picture_path(const QString& token) {
    return QR_PICTURE_PREFIX + token + QR_PICTURE_SUFFIX;
}

inline QString confirm_path(const QString& token) {
    return CONFIRM_PREFIX + token;
}

}  // namespace zavlo::local_service
