// The service running inside the test process on a free loopback port, its log kept in memory.
#pragma once

#include <QStringList>
#include <memory>

#include "local_service/local_service.h"
#include "local_service/service_options.h"

namespace zavlo::test {

class InProcessService {
  public:
    // Options as given, except for the port: a free one.
    explicit InProcessService(local_service::ServiceOptions options = {});

    bool started() const { return start_error.isEmpty(); }
    const QString& error() const { return start_error; }
    QString origin() const { return service->origin(); }
    local_service::LoginCodeBook& codes() { return service->codes(); }
    const QStringList& log() const { return *lines; }

  private:
    std::shared_ptr<QStringList> lines = std::make_shared<QStringList>();
    std::unique_ptr<local_service::LocalService> service;
    QString start_error;
};

}  // namespace zavlo::test
