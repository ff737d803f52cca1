// A blocking HTTP(S) client for tests: one request, wait for the reply, read everything.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QUrl>

namespace zavlo::test {

struct HttpResult {
    int status = 0;  // 0 when no reply arrived
    QByteArray body;
    QByteArray content_type;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;

    QJsonObject json() const;
};

class HttpProbe {
  public:
    HttpProbe();
    // Trust this certificate (and only the system roots besides) for HTTPS.
    void trust(const QSslCertificate& certificate);

    HttpResult get(const QUrl& url);
    HttpResult post(const QUrl& url, const QByteArray& body,
                    const QByteArray& content_type = "application/json");

  private:
    HttpResult finish(QNetworkReply* reply);
    QNetworkRequest request_for(const QUrl& url) const;

    QNetworkAccessManager manager;
    QList<QSslCertificate> extra_roots;
};

// The login endpoint below `origin`.
QUrl login_api_url(const QString& origin);
// Sends {"action": "create"}; the reply object.
QJsonObject create_code(HttpProbe& probe, const QString& origin);
// Sends {"action": "check", "qr_token": token}; the reply's data.status, or "" without one.
QString check_status(HttpProbe& probe, const QString& origin, const QString& token);

}  // namespace zavlo::test
