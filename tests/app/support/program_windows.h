#pragma once

#include <QString>

#include "build_settings.h"

namespace zavlo::test {

// The titles the real program gives its two windows.
inline QString login_window_title() {
    return QString::fromUtf8(APP_NAME);
}

inline QString main_window_title() {
    return login_window_title() + QStringLiteral(" V") + QString::fromUtf8(APP_VERSION);
}

}  // namespace zavlo::test
