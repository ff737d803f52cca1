#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "service/json.h"

class QCloseEvent;
class QImage;
class QLabel;

namespace zavlo {

class ApiWorker;
class ImageDownloadWorker;

// The first window of every pass: asks the service for a login QR code, shows it and polls until
// the code is confirmed in WeChat (login_success) or has expired.
class WxLoginWindow : public QWidget {
    Q_OBJECT

  public:
    WxLoginWindow();
    ~WxLoginWindow() override;

    void generate_qr();
    void on_qr_created(const Json& result);
    void on_qr_image(const QImage& image);
    void check_login_status();
    void on_check_result(const Json& result);

    // Handle of the current code, kept in whatever JSON kind the service gave it.
    Json qr_token;
    QTimer poll_timer;  // repeating, 2000 ms; drives check_login_status
    QLabel* qr_label = nullptr;
    QLabel* status_label = nullptr;
    QPointer<ApiWorker> worker;
    QPointer<ImageDownloadWorker> img_worker;
    QPointer<ApiWorker> check_worker;

  signals:
    // The `data` of the "done" reply, whole. Emitted at most once per window.
    void login_success(const zavlo::Json& record);

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void show_status(const QString& text, const QString& sheet);

    bool login_reported_ = false;
};

}  // namespace zavlo
