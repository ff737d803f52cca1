#include "service/service_endpoint.h"

#include <QMutex>
#include <QMutexLocker>

#include "build_settings.h"

namespace zavlo {

namespace {

// Read by every worker thread and written only by tests, so a lock keeps a test's change
// from racing a request that is still running.
QMutex& endpoint_mutex() {
    static QMutex mutex;
    return mutex;
}

ServiceEndpoint& current_endpoint() {
    static ServiceEndpoint endpoint{QString::fromUtf8(API_BASE_URL), DEFAULT_REQUEST_TIMEOUT};
    return endpoint;
}

}  // namespace

ServiceEndpoint service_endpoint() {
    QMutexLocker lock(&endpoint_mutex());
    return current_endpoint();
}

void set_service_endpoint_for_tests(const ServiceEndpoint& endpoint) {
    QMutexLocker lock(&endpoint_mutex());
    current_endpoint() = endpoint;
}

}  // namespace zavlo
