// The HTTP(S) server: routes each request to the login endpoint, the pictures, the confirm page
// or the font, and logs it.
#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QDateTime>
#include <QHttpServerResponse>
#include <QString>

#include "local_service/login_code_book.h"
#include "local_service/request_log.h"
#include "local_service/service_options.h"

namespace zavlo::local_service {

class LocalService : public QAbstractHttpServer {
    Q_OBJECT

  public:
    explicit LocalService(ServiceOptions options, LogSink log = standard_output_sink(),
                          QObject* parent = nullptr);

    // Loads the font and the TLS files and starts listening; false with a reason on failure.
    bool start(QString* error);
    quint16 port() const { return listening_port; }
    // scheme://address:port of the listening socket.
    QString listening_origin() const;
    // The origin used in every address the service hands out.
    QString origin() const { return public_origin; }
    LoginCodeBook& codes() { return code_book; }

  protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

  private:
    QHttpServerResponse respond(const QHttpServerRequest& request, QString* note);
    QHttpServerResponse login_api(const QHttpServerRequest& request, QString* note);
    QHttpServerResponse qr_picture(const QString& token);
    QHttpServerResponse confirm(const QHttpServerRequest& request, const QString& token,
                                QString* note);
    QHttpServerResponse font(const QHttpServerRequest& request, QString* note) const;
    bool set_up_tls(QString* error);
    void schedule_auto_confirm(const QString& token);
    void announce(const QString& token);

    ServiceOptions options;
    LogSink log;
    LoginCodeBook code_book;
    QByteArray font_bytes;
    // Validators of the font, so that a client holding a copy can ask whether it changed.
    QByteArray font_etag;
    QDateTime font_modified;
    QByteArray avatar_png;
    quint16 listening_port = 0;
    QString public_origin;
};

}  // namespace zavlo::local_service
