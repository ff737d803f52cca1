// The login endpoint: create and check requests in, JSON replies out.
#pragma once

#include <QByteArray>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonObject>
#include <QString>
#include <optional>

#include "local_service/login_code_book.h"

namespace zavlo::local_service {

struct LoginApiContext {
    LoginCodeBook& codes;
    QString origin;    // scheme://host:port used in the addresses handed out
    QString nickname;  // of the user whose login every code completes
};

struct LoginApiOutcome {
    QJsonObject reply;  // success, message, data
    QHttpServerResponder::StatusCode status = QHttpServerResponder::StatusCode::Ok;
    QString note;                          // for the request log; never holds a token
    std::optional<QString> created_token;  // set by a successful create
};

LoginApiOutcome handle_login_api(const LoginApiContext& context, QHttpServerRequest::Method method,
                                 const QByteArray& body);

}  // namespace zavlo::local_service
