#include "shell/event_loop_choice.h"

#include <QByteArray>
#include <QtGlobal>

namespace zavlo {

void choose_plain_event_loop() {
#if defined(Q_OS_LINUX)
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) qputenv("QT_NO_GLIB", QByteArrayLiteral("1"));
#endif
}

}  // namespace zavlo
