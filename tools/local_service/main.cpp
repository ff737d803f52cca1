// The local stand-in for the operator's service; see --help.
#include <QCoreApplication>
#include <cstdio>

#include "local_service/local_service.h"
#include "local_service/service_options.h"

// Exit codes tell the outcomes apart: 0 after help, 2 for a bad command line, 1 when the service
// cannot start, and otherwise what the event loop returns.
int main(int argc, char** argv) {
    using namespace zavlo::local_service;
    // Comes before the parsing, because QCoreApplication::arguments() needs the application
    // object.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zavlo_local_service"));

    const OptionsOutcome parsed = parse_service_options(QCoreApplication::arguments());
    if (!parsed.options) {
        std::fputs(qPrintable(parsed.message + '\n'), parsed.exit_code == 0 ? stdout : stderr);
        return parsed.exit_code;
    }
    const ServiceOptions& options = *parsed.options;

    const LogSink log = standard_output_sink();
    LocalService service(options, log);
    QString error;
    if (!service.start(&error)) {
        std::fputs(qPrintable("zavlo_local_service: " + error + '\n'), stderr);
        return 1;
    }
    QString mode = QStringLiteral("confirm codes in a browser");
    // The second delay counts from the scan, not from the start: with the defaults of 3000 and
    // 3000, a code is done after 6000 ms.
    if (options.auto_confirm)
        mode = QStringLiteral("auto-confirm: scanned after %1 ms, done %2 ms later")
                   .arg(options.scan_delay.count())
                   .arg(options.confirm_delay.count());
    log(QStringLiteral("listening on %1 (%2; codes live %3 ms)")
            .arg(service.listening_origin(), mode)
            .arg(options.code_lifetime.count()));
    if (service.origin() != service.listening_origin())
        log("addresses handed out begin with " + service.origin());
    // The service and the log are locals of main, so they outlive the event loop that runs here.
    return app.exec();
}
