/*
 * Turns the body of a login request into a JSON reply, an HTTP status and a note for the log.
 * handle_login_api() rejects wrong methods and malformed bodies, then passes on by "action":
 * create draws a new token from the code book, check reports how far a token has come. Nothing is
 * kept here between calls; progress lives in the code book that the context refers to, so a client
 * creates once and then repeats check.
 */
#include "local_service/login_api.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include "local_service/service_paths.h"

namespace zavlo::local_service {
namespace {

using Status = QHttpServerResponder::StatusCode;

// A refusal carries no "data" key, and its note is separate from the message the client sees.
LoginApiOutcome refusal(Status status, const QString& message, const QString& note) {
    return {QJsonObject{{"success", false}, {"message", message}}, status, note, std::nullopt};
}

LoginApiOutcome success(const QString& message, const QJsonObject& data, const QString& note) {
    return {QJsonObject{{"success", true}, {"message", message}, {"data", data}}, Status::Ok, note,
            std::nullopt};
}

// Rounds up to whole seconds, so a lifetime of 1500 ms is told as 2 and a short one never as 0.
qint64 expires_in_seconds(const LoginCodeBook& codes) {
    return std::chrono::ceil<std::chrono::seconds>(codes.code_lifetime()).count();
}

LoginApiOutcome create(const LoginApiContext& context) {
    const std::optional<QString> token = context.codes.create();
    if (!token)
        return refusal(Status::ServiceUnavailable, QStringLiteral("服务繁忙，请稍后再试"),
                       QStringLiteral("create: refused, too many codes"));
    LoginApiOutcome outcome =
        success(QStringLiteral("二维码已生成"),
                QJsonObject{{"qr_token", *token},
                            {"qr_image_url", context.origin + qr_picture_path(*token)},
                            {"expires_in", expires_in_seconds(context.codes)}},
                QStringLiteral("create: new code"));
    // Handed over apart from the reply so that the caller can act on the new code without reading
    // the JSON.
    outcome.created_token = token;
    return outcome;
}

// Expired shares the final return with any value outside the enum, so a message always results.
QString check_message(CodeStatus status) {
    switch (status) {
        case CodeStatus::waiting:
            return QStringLiteral("等待扫码");
        case CodeStatus::scanned:
            return QStringLiteral("已扫码，等待确认");
        case CodeStatus::done:
            return QStringLiteral("登录成功");
        case CodeStatus::expired:
            break;
    }
    return QStringLiteral("二维码已过期");
}

// An unknown or expired token is no error here: the reply is a 200 with success true and the
// status "expired". Only a missing, empty or non-string token is refused.
LoginApiOutcome check(const LoginApiContext& context, const QJsonValue& token) {
    if (!token.isString() || token.toString().isEmpty())
        return refusal(Status::BadRequest, QStringLiteral("缺少 qr_token"),
                       QStringLiteral("check: no token"));
    const CodeStatus status = context.codes.status(token.toString());
    QJsonObject data{{"status", status_text(status)}};
    // The user's details are disclosed only once the login is complete.
    if (status == CodeStatus::done)
        data.insert("user", QJsonObject{{"nickname", context.nickname},
                                        {"headimgurl", context.origin + AVATAR_PATH}});
    return success(check_message(status), data, "check: " + status_text(status));
}

}  // namespace

LoginApiOutcome handle_login_api(const LoginApiContext& context, QHttpServerRequest::Method method,
                                 const QByteArray& body) {
    if (method != QHttpServerRequest::Method::Post)
        return refusal(Status::MethodNotAllowed, QStringLiteral("请使用 POST 请求"),
                       QStringLiteral("refused: not a POST"));
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return refusal(Status::BadRequest, QStringLiteral("请求格式错误"),
                       QStringLiteral("refused: body is no JSON object"));
    const QJsonObject request = document.object();
    // toString() gives an empty string when "action" is missing or no string, which then ends as
    // an unknown action.
    const QString action = request.value("action").toString();
    if (action == QStringLiteral("create")) return create(context);
    // The raw JSON value is passed on so that check() can still tell a number from a string.
    if (action == QStringLiteral("check")) return check(context, request.value("qr_token"));
    return refusal(Status::BadRequest, QStringLiteral("未知操作"),
                   QStringLiteral("refused: unknown action"));
}

}  // namespace zavlo::local_service
