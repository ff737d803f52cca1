/*
 * Starts a local service on a port the system picks and keeps its log lines and start error for
 * the test.
 */
#include "in_process_service.h"

namespace zavlo::test {

InProcessService::InProcessService(local_service::ServiceOptions options) {
    options.port = 0;
    // The callback holds its own share of the list, so the list lives as long as either side needs
    // it.
    service = std::make_unique<local_service::LocalService>(
        std::move(options), [lines = lines](const QString& line) { lines->append(line); });
    if (!service->start(&start_error) && start_error.isEmpty()) start_error = "start failed";
}

}  // namespace zavlo::test
