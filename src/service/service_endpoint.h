#pragma once

#include <QString>
#include <chrono>

namespace zavlo {

// Where service requests go and how long each network wait may last. The build-time values
// apply unless a test points the client at a server of its own.
struct ServiceEndpoint {
    QString api_base_url;
    std::chrono::milliseconds request_timeout;
};

inline constexpr std::chrono::milliseconds DEFAULT_REQUEST_TIMEOUT{15000};

ServiceEndpoint service_endpoint();
void set_service_endpoint_for_tests(const ServiceEndpoint& endpoint);

}  // namespace zavlo
