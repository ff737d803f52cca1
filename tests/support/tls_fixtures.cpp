/*
 * Loads the test certificates and keys from files and prepares the process for them, by adding the
 * test CA to Qt's default TLS configuration and clearing proxy variables. An identity's
 * certificate and key share a base name, which keeps the pair together.
 */
#include "tls_fixtures.h"

#include <QFile>
#include <QSslConfiguration>
#include <QString>
#include <QtGlobal>

namespace zavlo::test {

namespace {

QByteArray read_fixture(const char* name) {
    QFile file(QStringLiteral(ZAVLO_TEST_TLS_DIR "/") + QLatin1String(name));
    // Ends the test run here, where an empty result would only show later as a failed handshake.
    if (!file.open(QIODevice::ReadOnly)) qFatal("cannot read TLS fixture %s", name);
    return file.readAll();
}

const char* base_name(ServerIdentity identity) {
    switch (identity) {
        case ServerIdentity::Trusted:
            return "server";
        case ServerIdentity::WrongHost:
            return "wrong_host";
        case ServerIdentity::Untrusted:
            return "untrusted";
    }
    return "server";
}

}  // namespace

QSslCertificate test_ca_certificate() {
    return QSslCertificate(read_fixture("ca.pem"));
}

QSslCertificate server_certificate(ServerIdentity identity) {
    return QSslCertificate(read_fixture((QByteArray(base_name(identity)) + ".pem").constData()));
}

QSslKey server_key(ServerIdentity identity) {
    // QSslKey has to be told the algorithm, so the .key files must hold elliptic-curve keys.
    return QSslKey(read_fixture((QByteArray(base_name(identity)) + ".key").constData()), QSsl::Ec);
}

void trust_test_ca() {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificate(test_ca_certificate());
    QSslConfiguration::setDefaultConfiguration(config);
}

void clear_proxy_environment() {
    for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
        qunsetenv(name);
    }
}

}  // namespace zavlo::test
