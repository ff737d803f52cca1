#pragma once

#include <QString>

#include "service/json.h"
#include "service/request_body.h"
#include "service/service_reply.h"

namespace zavlo {

// Sends one request to the service and blocks for the whole exchange; never fails in any other
// way than through the reply. `data` that holds no value (null, or an empty object) sends a GET,
// anything else a POST with encode_request_body(data). Call it only on a worker thread.
ServiceReply api_request(const QString& endpoint, const Json& data);

// Messages of the replies made here for failures.
inline constexpr char MESSAGE_NOT_DELIVERED[] = "网络连接失败";
inline constexpr char MESSAGE_REQUEST_FAILED[] = "请求失败";
inline constexpr char MESSAGE_HTTP_ERROR_PREFIX[] = "HTTP错误: ";

}  // namespace zavlo
