#pragma once

#include "service/json.h"

namespace zavlo {

// The one service endpoint of the login, below the service root.
inline constexpr char LOGIN_ENDPOINT[] = "wx_qr_login.php";

inline constexpr int LOGIN_FIRST_REQUEST_DELAY_MS = 200;
inline constexpr int LOGIN_POLL_INTERVAL_MS = 2000;
inline constexpr int LOGIN_CLOSE_DELAY_MS = 500;
// Checks that have failed in a row for this long turn the status line into the outage notice.
inline constexpr int LOGIN_OUTAGE_NOTICE_MS = 10000;
// A check still unanswered after this long is cut off and counts as failed, so that only one is
// ever under way: a service that answers slowly never piles up threads and sockets. A check is a
// few hundred bytes, answered in well under a second by a healthy service.
inline constexpr int LOGIN_CHECK_DEADLINE_MS = 10000;

inline Json create_request() {
    Json request = Json::object();
    request["action"] = "create";
    return request;
}

// The token goes back unchanged in kind and value.
inline Json check_request(const Json& qr_token) {
    Json request = Json::object();
    request["action"] = "check";
    request["qr_token"] = qr_token;
    return request;
}

}  // namespace zavlo
