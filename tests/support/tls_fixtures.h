#pragma once

#include <QSslCertificate>
#include <QSslKey>

namespace zavlo::test {

// Certificates made once for the tests (tests/support/tls), valid for a century.
enum class ServerIdentity {
    Trusted,    // issued by the test CA for 127.0.0.1 and localhost
    WrongHost,  // issued by the test CA for another host name
    Untrusted,  // self-signed for 127.0.0.1, unknown to every trust store
};

QSslCertificate test_ca_certificate();
QSslCertificate server_certificate(ServerIdentity identity);
QSslKey server_key(ServerIdentity identity);

// Adds the test CA to the process's default TLS configuration, so that only this process
// trusts the test servers. Call it in main() before the first request.
void trust_test_ca();

// Clears the proxy variables of the environment, so that requests to 127.0.0.1 go direct
// when the client follows the system's proxy settings. Call it in main().
void clear_proxy_environment();

}  // namespace zavlo::test
