/*
 * Sends one request at a time and blocks until the reply is in. get() and post() build the request
 * through request_for(), which adds any extra trusted certificates, and finish() collects the
 * reply into a plain result. The free functions at the end speak the login endpoint's JSON on top
 * of that.
 */
#include "http_probe.h"

#include <QJsonDocument>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QSslConfiguration>

namespace zavlo::test {

// A body that is not a JSON object gives an empty object, so lookups in it come back undefined
// instead of failing.
QJsonObject HttpResult::json() const {
    return QJsonDocument::fromJson(body).object();
}

HttpProbe::HttpProbe() {
    // Goes straight to the host, whatever proxy the system has set.
    manager.setProxy(QNetworkProxy::NoProxy);
}

void HttpProbe::trust(const QSslCertificate& certificate) {
    extra_roots.append(certificate);
}

QNetworkRequest HttpProbe::request_for(const QUrl& url) const {
    QNetworkRequest request(url);
    if (!extra_roots.isEmpty()) {
        // Starts from the default configuration, so the added certificates join the system roots
        // instead of replacing them.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(extra_roots);
        request.setSslConfiguration(tls);
    }
    return request;
}

HttpResult HttpProbe::get(const QUrl& url) {
    return finish(manager.get(request_for(url)));
}

HttpResult HttpProbe::post(const QUrl& url, const QByteArray& body,
                           const QByteArray& content_type) {
    QNetworkRequest request = request_for(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, content_type);
    return finish(manager.post(request, body));
}

// The wait runs the event loop, so a server living on the same thread can answer. A reply that has
// already finished must skip it, as its signal would not come again.
HttpResult HttpProbe::finish(QNetworkReply* reply) {
    // Generous: a safety net on a loaded machine, not a measure of speed.
    if (!reply->isFinished()) QSignalSpy(reply, &QNetworkReply::finished).wait(60000);
    HttpResult result;
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    result.content_type = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    result.error = reply->error();
    // Everything has been copied out by now; deletion is left to the event loop.
    reply->deleteLater();
    return result;
}

QUrl login_api_url(const QString& origin) {
    return QUrl(origin + "/api/wx_qr_login.php");
}

QJsonObject create_code(HttpProbe& probe, const QString& origin) {
    return probe.post(login_api_url(origin), R"({"action": "create"})").json();
}

QString check_status(HttpProbe& probe, const QString& origin, const QString& token) {
    const QJsonObject request{{"action", "check"}, {"qr_token", token}};
    const QJsonObject reply =
        probe.post(login_api_url(origin), QJsonDocument(request).toJson(QJsonDocument::Compact))
            .json();
    return reply.value("data").toObject().value("status").toString();
}

}  // namespace zavlo::test
