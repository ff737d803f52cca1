#pragma once

#include <QString>
#include <chrono>
#include <utility>

namespace zavlo {

inline constexpr std::chrono::milliseconds DEFAULT_REQUEST_TIMEOUT{15000};
// The longest a whole service request or picture fetch may take, however steadily its bytes come:
// a reply of a few KB takes well under a second, and a server that sends one byte now and then
// would otherwise hold a worker thread and its socket for ever.
inline constexpr std::chrono::milliseconds DEFAULT_EXCHANGE_LIMIT{30000};

// Where service requests go and how long each network wait, and each whole exchange, may last.
// The build-time values apply unless a test points the client at a server of its own.
struct ServiceEndpoint {
    ServiceEndpoint(QString base_url, std::chrono::milliseconds timeout,
                    std::chrono::milliseconds limit = DEFAULT_EXCHANGE_LIMIT)
        : api_base_url(std::move(base_url)), request_timeout(timeout), exchange_limit(limit) {}

    QString api_base_url;
    std::chrono::milliseconds request_timeout;
    std::chrono::milliseconds exchange_limit = DEFAULT_EXCHANGE_LIMIT;
};

ServiceEndpoint service_endpoint();
void set_service_endpoint_for_tests(const ServiceEndpoint& endpoint);

}  // namespace zavlo
