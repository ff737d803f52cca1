#pragma once

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <optional>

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
    // What a check was sent for: the code it asked about and the refresh it belongs to.
    struct SentCheck {
        Json token;
        int refresh = 0;
        std::chrono::steady_clock::time_point sent_at;
    };

    WxLoginWindow();
    ~WxLoginWindow() override;

    void generate_qr();
    void on_qr_created(const Json& result);
    void on_qr_image(const QImage& image);
    void check_login_status();
    void on_check_result(const Json& result, const SentCheck& sent);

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
    void login_success(const zavlo::JsonPayload& record);

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    struct StatusLine {
        QString text;
        QString sheet;
    };

    void show_status(const QString& text, const QString& sheet);
    bool is_about_current_code(const SentCheck& sent) const;
    void note_failed_check(const SentCheck& sent);
    void note_successful_check(const SentCheck& sent);
    void on_check_deadline();

    bool login_reported_ = false;
    // Counts generate_qr calls: a check sent before the latest refresh is about an earlier code.
    int refreshes_ = 0;
    // When the oldest of the checks failing in a row since the last success was sent.
    std::optional<std::chrono::steady_clock::time_point> failing_since_;
    // When the newest check that succeeded was sent; failures of older checks are stale.
    std::chrono::steady_clock::time_point last_success_sent_at_{};
    // The line that the outage notice covers while it is shown.
    std::optional<StatusLine> line_before_outage_;
    // The one check under way, if any, and what it was sent for; the deadline cuts it off.
    QPointer<ApiWorker> check_in_flight_;
    std::optional<SentCheck> in_flight_sent_;
    QTimer check_deadline_;
};

}  // namespace zavlo
