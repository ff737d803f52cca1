#include "service/api_client.h"

#include "build_settings.h"
#include "service/http_exchange.h"
#include "service/reply_body.h"
#include "service/service_endpoint.h"

namespace zavlo {

namespace {

ServiceReply failure(const std::string& message) {
    ServiceReply reply = Json::object();
    reply["success"] = false;
    reply["message"] = message;
    return reply;
}

ServiceReply reply_from(const HttpOutcome& outcome) {
    switch (outcome.stage) {
        case HttpOutcome::Stage::Unusable:
        case HttpOutcome::Stage::NoReply:
            return failure(MESSAGE_REQUEST_FAILED);
        case HttpOutcome::Stage::NotDelivered:
            return failure(MESSAGE_NOT_DELIVERED);
        case HttpOutcome::Stage::Replied:
            break;
    }
    std::optional<Json> object;
    // A body cut off midway is not parsed, so the status alone picks the message below.
    if (outcome.body_complete) object = parse_reply_object(outcome.body);
    // An object is passed on whatever the status; its own `success` decides.
    if (object) return std::move(*object);
    // A 2xx without a JSON object gets the general message; a 502 with an HTML page gives the
    // prefix followed by 502.
    if (outcome.is_success_status()) return failure(MESSAGE_REQUEST_FAILED);
    return failure(MESSAGE_HTTP_ERROR_PREFIX + std::to_string(outcome.status));
}

}  // namespace

ServiceReply api_request(const QString& endpoint, const Json& data) {
    const ServiceEndpoint target = service_endpoint();
    HttpExchange exchange;
    // The endpoint goes in as it is; the address is read leniently, as typed.
    exchange.url = QUrl(target.api_base_url + QLatin1Char('/') + endpoint);
    exchange.headers = {
        {"Content-Type", "application/json"},
        {"User-Agent", QByteArray("ZavloAudio/") + APP_VERSION},
    };
    exchange.timeout = target.request_timeout;
    exchange.overall_limit = target.exchange_limit;
    exchange.max_body_bytes = SERVICE_REPLY_MAX_BYTES;
    if (holds_value(data)) {
        exchange.post = true;
        exchange.body = encode_request_body(data);
    }
    return reply_from(perform_exchange(exchange));
}

}  // namespace zavlo
