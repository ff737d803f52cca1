// The pages a browser sees when it opens a code's confirm address.
#pragma once

#include <QByteArray>
#include <QString>

namespace zavlo::local_service {

// Asks the user to confirm the login; the button posts to `form_action`.
QByteArray confirm_page(const QString& nickname, const QString& form_action);
// Tells the user the login is complete.
QByteArray done_page(const QString& nickname);
// For unknown and expired codes.
QByteArray invalid_code_page();

}  // namespace zavlo::local_service
