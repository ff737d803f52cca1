// The service executable: its options reach its behaviour, bad options end it cleanly, HTTPS,
// and what it prints.
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "http_probe.h"
#include "service_process.h"

using namespace zavlo;

namespace {

const QString SERVICE = QStringLiteral(ZAVLO_LOCAL_SERVICE_PATH);

// A missing or mistyped member reads as an empty object or text, so a failed create gives an empty
// token here, and the caller's later comparison fails.
QString token_of(const QJsonObject& create_reply) {
    return create_reply["data"].toObject()["qr_token"].toString();
}

// Runs the service to its end; its exit code and everything it printed.
std::pair<int, QString> run_to_end(const QStringList& arguments) {
    // The code -1 stands for a run that could not start or was still going after 60 seconds. It
    // matches none of the exit codes the tests expect (0, 1 and 2), and the destructor of QProcess
    // kills a child that is still running.
    QProcess process;
    // Joins standard error to standard output, so that readAll() below returns messages from
    // either one.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(SERVICE, arguments);
    if (!process.waitForFinished(60000)) return {-1, "did not end"};
    return {process.exitCode(), QString::fromUtf8(process.readAll())};
}

}  // namespace

// Qt Test runs a slot once for each row that the slot of the same name ending in _data adds. Tests
// that talk to a service start their own on port 0, where the system picks a free port, and learn
// the real one from origin(). The ServiceProcess stops its child when the test returns, also after
// a failed check.
class ServiceExecutableTest : public QObject {
    Q_OBJECT

  private slots:
    void nickname_and_public_origin_reach_the_replies();
    void auto_confirm_completes_logins_by_itself();
    void expiry_option_shortens_code_life();
    void bad_arguments_end_the_service_data();
    void bad_arguments_end_the_service();
    void busy_port_ends_the_service();
    void serves_https_with_a_given_certificate_data();
    void serves_https_with_a_given_certificate();
    void console_shows_the_confirm_address_only_when_asked_data();
    void console_shows_the_confirm_address_only_when_asked();

  private:
    // Shared by the tests and never told to trust a certificate; the HTTPS test relies on that for
    // its refused exchange.
    test::HttpProbe probe;
};

void ServiceExecutableTest::nickname_and_public_origin_reach_the_replies() {
    test::ServiceProcess service;
    QString error;
    QVERIFY2(service.start(SERVICE,
                           {"--port", "0", "--nickname", "夜场主播", "--public-origin",
                            "http://stream-host.test:8080/", "--auto-confirm", "--scan-delay-ms",
                            "0", "--confirm-delay-ms", "0"},
                           &error),
             qPrintable(error));
    const QJsonObject created = test::create_code(probe, service.origin());
    const QString token = token_of(created);
    QCOMPARE(created["data"].toObject()["qr_image_url"].toString(),
             "http://stream-host.test:8080/qr/" + token + ".png");
    // Auto-confirm scans a code once its picture was fetched, here from the listening origin.
    QCOMPARE(probe.get(QUrl(service.origin() + "/qr/" + token + ".png")).status, 200);

    QTRY_COMPARE_WITH_TIMEOUT(test::check_status(probe, service.origin(), token), QString("done"),
                              30000);
    const QJsonObject user =
        probe
            .post(test::login_api_url(service.origin()),
                  QJsonDocument(QJsonObject{{"action", "check"}, {"qr_token", token}})
                      .toJson(QJsonDocument::Compact))
            .json()["data"]
            .toObject()["user"]
            .toObject();
    QCOMPARE(user["nickname"].toString(), QString("夜场主播"));
    QCOMPARE(user["headimgurl"].toString(), QString("http://stream-host.test:8080/avatar.png"));
}

void ServiceExecutableTest::auto_confirm_completes_logins_by_itself() {
    test::ServiceProcess service;
    QString error;
    QVERIFY2(service.start(SERVICE,
                           {"--port", "0", "--auto-confirm", "--scan-delay-ms", "100",
                            "--confirm-delay-ms", "100"},
                           &error),
             qPrintable(error));
    const QString token = token_of(test::create_code(probe, service.origin()));
    QCOMPARE(probe.get(QUrl(service.origin() + "/qr/" + token + ".png")).status, 200);
    const qsizetype scanned = service.wait_for_output("auto-confirm: code scanned");
    QVERIFY(scanned >= 0);
    QVERIFY(service.wait_for_output("auto-confirm: login confirmed", scanned) > scanned);
    QCOMPARE(test::check_status(probe, service.origin(), token), QString("done"));
}

void ServiceExecutableTest::expiry_option_shortens_code_life() {
    test::ServiceProcess service;
    QString error;
    QVERIFY2(service.start(SERVICE, {"--port", "0", "--expiry-ms", "200"}, &error),
             qPrintable(error));
    // Without --auto-confirm nothing scans or confirms this code, so it is left to run out.
    const QString token = token_of(test::create_code(probe, service.origin()));
    QTRY_COMPARE_WITH_TIMEOUT(test::check_status(probe, service.origin(), token),
                              QString("expired"), 30000);
}

// Exit code 2 goes with arguments refused as such, 1 with arguments that are well formed but fail
// in use, and 0 with help. The last column is only a fragment of the expected message.
void ServiceExecutableTest::bad_arguments_end_the_service_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exit_code");
    QTest::addColumn<QString>("printed");
    QTest::newRow("port not a number") << QStringList{"--port", "http"} << 2 << "not a port";
    // Ports are 16-bit numbers, so 65535 is the largest.
    QTest::newRow("port too large") << QStringList{"--port", "70000"} << 2 << "not a port";
    QTest::newRow("address not an address")
        << QStringList{"--address", "localhost:1"} << 2 << "not an IP address";
    QTest::newRow("zero expiry") << QStringList{"--expiry-ms", "0"} << 2 << "milliseconds";
    QTest::newRow("negative delay") << QStringList{"--scan-delay-ms", "-5"} << 2 << "milliseconds";
    QTest::newRow("certificate without key")
        << QStringList{"--tls-cert", "cert.pem"} << 2 << "go together";
    // Both TLS options are given, so the pair is complete and the failure comes from reading the
    // files.
    QTest::newRow("unreadable certificate")
        << QStringList{"--port", "0", "--tls-cert", "absent.pem", "--tls-key", "absent.pem"} << 1
        << "cannot read";
    QTest::newRow("unknown option") << QStringList{"--verbose"} << 2 << "verbose";
    QTest::newRow("stray argument") << QStringList{"serve"} << 2 << "serve";
    QTest::newRow("help") << QStringList{"--help"} << 0 << "--auto-confirm";
}

void ServiceExecutableTest::bad_arguments_end_the_service() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exit_code);
    QFETCH(QString, printed);
    // If the service accepted a bad argument it would keep running, and the code would be -1 after
    // the time limit.
    const auto [code, output] = run_to_end(arguments);
    QCOMPARE(code, exit_code);
    QVERIFY2(output.contains(printed), qPrintable(output));
}

void ServiceExecutableTest::busy_port_ends_the_service() {
    // Has to outlive the second run below, as it is what keeps the port taken.
    test::ServiceProcess first;
    QString error;
    QVERIFY2(first.start(SERVICE, {"--port", "0"}, &error), qPrintable(error));
    const QString port = first.origin().section(':', -1);
    const auto [code, output] = run_to_end({"--port", port});
    QCOMPARE(code, 1);
    QVERIFY2(output.contains("cannot listen"), qPrintable(output));
}

// The rows differ only in the key type; the arguments are appended to the common openssl command.
void ServiceExecutableTest::serves_https_with_a_given_certificate_data() {
    QTest::addColumn<QStringList>("key_arguments");
    QTest::newRow("RSA") << QStringList{"-newkey", "rsa:2048"};
    QTest::newRow("EC") << QStringList{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1"};
}

void ServiceExecutableTest::serves_https_with_a_given_certificate() {
    QFETCH(QStringList, key_arguments);
    const QString openssl = QStandardPaths::findExecutable("openssl");
    QVERIFY2(!openssl.isEmpty(), "openssl is missing (tools/setup.sh installs it)");
    QTemporaryDir dir;
    const QString cert = dir.filePath("cert.pem");
    const QString key = dir.filePath("key.pem");
    QProcess make_cert;
    make_cert.setProcessChannelMode(QProcess::MergedChannels);
    // With -nodes and -subj openssl asks for neither a passphrase nor a name, which would stall it
    // with nobody to answer. The alternative name holds the IP address that the probe connects to,
    // for the client's check of the peer's name.
    make_cert.start(openssl, QStringList{"req", "-x509", "-nodes", "-days", "1", "-subj",
                                         "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                                         "-keyout", key, "-out", cert} +
                                 key_arguments);
    QVERIFY(make_cert.waitForFinished(60000));
    QVERIFY2(make_cert.exitCode() == 0, make_cert.readAll().constData());

    // Declared after the temporary directory, so it is destroyed first: the service stops before
    // its certificate and key are removed.
    test::ServiceProcess service;
    QString error;
    QVERIFY2(service.start(SERVICE, {"--port", "0", "--tls-cert", cert, "--tls-key", key}, &error),
             qPrintable(error));
    QVERIFY2(service.origin().startsWith("https://127.0.0.1:"), qPrintable(service.origin()));

    // Without trusting the certificate the exchange fails; trusting it, it succeeds.
    QCOMPARE(test::create_code(probe, service.origin()).value("success"), QJsonValue::Undefined);
    // A separate probe, so that the shared one stays without this certificate. The certificate is
    // self-signed, so trusting it alone is enough.
    test::HttpProbe trusting;
    QFile cert_file(cert);
    QVERIFY(cert_file.open(QIODevice::ReadOnly));
    trusting.trust(QSslCertificate(cert_file.readAll(), QSsl::Pem));
    const QJsonObject created = test::create_code(trusting, service.origin());
    QCOMPARE(created["success"], QJsonValue(true));
    // Without --public-origin the picture address is built on the listening origin, https
    // included.
    QVERIFY(created["data"].toObject()["qr_image_url"].toString().startsWith(service.origin()));
    const test::HttpResult picture =
        trusting.get(QUrl(created["data"].toObject()["qr_image_url"].toString()));
    QCOMPARE(picture.status, 200);
}

void ServiceExecutableTest::console_shows_the_confirm_address_only_when_asked_data() {
    QTest::addColumn<bool>("asked");
    QTest::newRow("by default") << false;
    QTest::newRow("--print-confirm-address") << true;
}

void ServiceExecutableTest::console_shows_the_confirm_address_only_when_asked() {
    QFETCH(bool, asked);
    QStringList arguments{"--port", "0"};
    if (asked) arguments << "--print-confirm-address";
    test::ServiceProcess service;
    QString error;
    QVERIFY2(service.start(SERVICE, arguments, &error), qPrintable(error));
    const QString origin = service.origin();
    const QString token = token_of(test::create_code(probe, origin));
    // These requests carry the token in their paths, where a request log could repeat it. They
    // also confirm the login by hand, as --auto-confirm is off.
    probe.get(QUrl(origin + "/qr/" + token + ".png"));
    probe.get(QUrl(origin + "/confirm/" + token));
    probe.post(QUrl(origin + "/confirm/" + token), "");
    QCOMPARE(test::check_status(probe, origin, token), QString("done"));
    // Waits for the line of the last request, so that the earlier lines have arrived too.
    // Otherwise the token could seem absent only because the output was late.
    QVERIFY(service.wait_for_output("check: done") >= 0);

    const QString output = service.output();
    // Checks both directions: by default the token appears nowhere in the output, and with the
    // option it does.
    QCOMPARE(output.contains(token), asked);
    if (asked) QVERIFY(output.contains(origin + "/confirm/" + token));
    // The request log keeps the literal <token> in the path in both rows, even when the address
    // itself is printed.
    QVERIFY2(output.contains("GET /confirm/<token> 200"), qPrintable(output));
}

// Runs on a QCoreApplication, so no display or platform plugin is needed.
QTEST_GUILESS_MAIN(ServiceExecutableTest)
#include "service_executable_test.moc"
