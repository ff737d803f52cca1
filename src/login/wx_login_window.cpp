#include "login/wx_login_window.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "build_settings.h"
#include "login/login_protocol.h"
#include "login/login_reply_shape.h"
#include "login/login_status_lines.h"
#include "service/api_client.h"
#include "service/service_reply.h"
#include "service/workers.h"
#include "shell/centred_label.h"
#include "shell/icon_path.h"
#include "shell/theme.h"
#include "shell/uyghur_font.h"

namespace zavlo {

namespace {

const QString IDLE_SHEET = QStringLiteral("color: #A78BFA; font-size: 12px;");
const QString GOOD_SHEET = QStringLiteral("color: #10B981; font-size: 12px;");
const QString WARN_SHEET = QStringLiteral("color: #F59E0B; font-size: 12px;");
const QString FAIL_SHEET = QStringLiteral("color: #EF4444; font-size: 12px;");
const QString DONE_SHEET = QStringLiteral("color: #10B981; font-size: 14px; font-weight: bold;");

constexpr std::chrono::milliseconds OUTAGE_NOTICE_AFTER{LOGIN_OUTAGE_NOTICE_MS};

// Returned without a parent; adding it to the window's layout hands it over to the window.
QFrame* build_header() {
    auto* header = new QFrame;
    header->setFixedHeight(90);
    // No selector: it reaches the labels too, whose own sheets undo the gradient and border.
    header->setStyleSheet(QStringLiteral(
        "background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #312E81, stop:1 #000); "
        "border-bottom:1px solid #4C1D95;"));
    auto* layout = new QVBoxLayout(header);
    layout->addWidget(centred_label(QString::fromUtf8(APP_NAME),
                                    QStringLiteral("font-size:20px; color:white; font-weight:bold; "
                                                   "border:none; background:transparent;")));
    layout->addWidget(centred_label(
        QStringLiteral("V") + QString::fromUtf8(APP_VERSION),
        QStringLiteral("font-size:11px; color:#A78BFA; border:none; background:transparent;")));
    return header;
}

QWidget* build_footer() {
    auto* footer = new QWidget;
    footer->setStyleSheet(QStringLiteral("background:#0F0F12;"));
    auto* layout = new QVBoxLayout(footer);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(2);
    layout->addWidget(centred_label(
        QStringLiteral("技术支持  ئۈندىدار  :  ") + QString::fromUtf8(CONTACT_WECHAT),
        uyghur_sheet(QStringLiteral("color:#888; font-size:13px; background:transparent;"))));
    layout->addWidget(centred_label(
        QString::fromUtf8(COMPANY_FULL_NAME_UYGHUR),
        uyghur_sheet(QStringLiteral("color:#666; font-size:13px; background:transparent;"))));
    return footer;
}

}  // namespace

WxLoginWindow::WxLoginWindow() {
    // The theme goes on first, so that every child is built under it.
    setStyleSheet(PREMIUM_THEME);
    setWindowTitle(QString::fromUtf8(APP_NAME));
    setFixedSize(420, 520);
    set_window_icon_if_present(this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(build_header());

    auto* content = new QVBoxLayout;
    content->setContentsMargins(40, 16, 40, 16);
    content->setSpacing(10);
    content->addWidget(
        centred_label(QStringLiteral("微信扫码登录"),
                      QStringLiteral("font-size: 18px; color: #F59E0B; font-weight: bold;")));
    content->addWidget(
        centred_label(QStringLiteral("ئۈندىدار ئارقىلىق سكاننېرلاڭ"),
                      uyghur_sheet(QStringLiteral("font-size: 14px; color: #9CA3AF;"))));
    content->addSpacing(6);

    qr_label = new QLabel(LOGIN_QR_PLACEHOLDER);
    qr_label->setFixedSize(160, 160);
    qr_label->setAlignment(Qt::AlignCenter);
    qr_label->setStyleSheet(
        QStringLiteral("background-color: #FFFFFF; border: 2px solid #3F3D55; border-radius: 10px; "
                       "color: #666; font-size: 12px;"));
    auto* qr_row = new QHBoxLayout;
    qr_row->addStretch();
    qr_row->addWidget(qr_label);
    qr_row->addStretch();
    content->addLayout(qr_row);

    status_label = centred_label(LOGIN_STATUS_IDLE, IDLE_SHEET);
    // It shows the service's own messages, which must never be read as markup.
    status_label->setTextFormat(Qt::PlainText);
    content->addWidget(status_label);

    const LabelButton refresh = make_label_button(
        QStringLiteral("🔄 刷新二维码  /  يېڭىلاش"),
        QStringLiteral("font-size: 13px; color: #A78BFA; background: transparent; border: none;"));
    refresh.button->setStyleSheet(QStringLiteral(
        "QPushButton { background: transparent; color: #A78BFA; border: 1px solid #A78BFA; "
        "border-radius: 6px; font-size: 12px; padding: 8px; }\n"
        "QPushButton:hover { background: rgba(167, 139, 250, 0.2); }"));
    connect(refresh.button, &QPushButton::clicked, this, &WxLoginWindow::generate_qr);
    content->addWidget(refresh.button);
    content->addStretch();
    outer->addLayout(content);

    outer->addWidget(build_footer());

    poll_timer.setInterval(LOGIN_POLL_INTERVAL_MS);
    connect(&poll_timer, &QTimer::timeout, this, &WxLoginWindow::check_login_status);
    check_deadline_.setSingleShot(true);
    // A coarse timer may fire a twentieth early, short of the outage notice's delay that the
    // cut-off check is meant to complete.
    check_deadline_.setTimerType(Qt::PreciseTimer);
    check_deadline_.setInterval(LOGIN_CHECK_DEADLINE_MS);
    connect(&check_deadline_, &QTimer::timeout, this, &WxLoginWindow::on_check_deadline);
    QTimer::singleShot(LOGIN_FIRST_REQUEST_DELAY_MS, this, &WxLoginWindow::generate_qr);
}

// Workers are parentless and delete themselves after delivery; destroying the window only
// disconnects them, so a late result reaches nobody.
WxLoginWindow::~WxLoginWindow() = default;

// Every change of the status line goes through here and ends an outage notice's claim on the line
// it covered. A caller that still needs the covered line must copy it first.
void WxLoginWindow::show_status(const QString& text, const QString& sheet) {
    status_label->setText(text);
    status_label->setStyleSheet(sheet);  // replaces the previous sheet whole
    line_before_outage_.reset();
}

void WxLoginWindow::generate_qr() {
    // Checks still under way carry the old count: one sent under 1 and answered after this makes
    // it 2 can neither expire the new code nor count towards an outage.
    ++refreshes_;
    failing_since_.reset();
    show_status(LOGIN_STATUS_CREATING, IDLE_SHEET);
    // Stays stopped until a create succeeds, so the old token is not polled while the new code is
    // being made.
    poll_timer.stop();
    worker = new ApiWorker(QString::fromLatin1(LOGIN_ENDPOINT), create_request());
    // Connected before start(), so the result cannot be emitted ahead of the connection.
    connect(worker, &ApiWorker::finished, this,
            [this](const JsonPayload& result) { on_qr_created(result.value); });
    worker->start();
}

void WxLoginWindow::on_qr_created(const Json& result) {
    if (!holds_value(result, "success")) {
        show_status(
            LOGIN_STATUS_FAILED_MARK + text_member(result, "message", LOGIN_STATUS_CREATE_FAILED),
            FAIL_SHEET);
        return;
    }
    if (is_misshapen_create_reply(result)) {
        show_status(LOGIN_STATUS_FAILED_MARK + QString::fromUtf8(MESSAGE_REQUEST_FAILED),
                    FAIL_SHEET);
        return;
    }
    const Json payload = object_member(result, "data");
    const auto token = payload.find("qr_token");
    qr_token = token != payload.end() ? *token : Json();
    if (holds_value(payload, "qr_image_url")) {
        img_worker = new ImageDownloadWorker(text_member(payload, "qr_image_url", QString()),
                                             PictureSource::QrCode);
        connect(img_worker, &ImageDownloadWorker::finished, this, &WxLoginWindow::on_qr_image);
        img_worker->start();
    }
    show_status(LOGIN_STATUS_WAITING, GOOD_SHEET);
    poll_timer.start(LOGIN_POLL_INTERVAL_MS);
}

void WxLoginWindow::on_qr_image(const QImage& image) {
    if (image.isNull()) {
        // Setting text also removes an earlier code's picture. Polling is not affected.
        qr_label->setText(QStringLiteral("二维码加载失败\n请点击刷新"));
        return;
    }
    // The 160-pixel label less its 2-pixel borders leaves 156, so a square code of 140 gets 8
    // pixels of white on each side. Other shapes keep their ratio: 280 by 140 becomes 140 by 70.
    qr_label->setPixmap(
        QPixmap::fromImage(image).scaled(140, 140, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void WxLoginWindow::check_login_status() {
    if (!holds_value(qr_token)) return;
    if (check_in_flight_) return;  // the tick after its answer or its deadline asks again
    check_worker = new ApiWorker(QString::fromLatin1(LOGIN_ENDPOINT), check_request(qr_token));
    const SentCheck sent{qr_token, refreshes_, std::chrono::steady_clock::now()};
    ApiWorker* const asked = check_worker;
    connect(check_worker, &ApiWorker::finished, this,
            [this, sent, asked](const JsonPayload& result) {
                if (asked != check_in_flight_)
                    return;  // cut off at its deadline, counted as failed
                check_in_flight_.clear();
                check_deadline_.stop();
                on_check_result(result.value, sent);
            });
    check_in_flight_ = check_worker;
    in_flight_sent_ = sent;
    check_deadline_.start();
    check_worker->start();
}

void WxLoginWindow::on_check_deadline() {
    if (!check_in_flight_) return;
    // Its thread aborts the exchange and ends without a result.
    check_in_flight_->requestInterruption();
    check_in_flight_.clear();
    note_failed_check(*in_flight_sent_);
}

void WxLoginWindow::on_check_result(const Json& result, const SentCheck& sent) {
    if (!holds_value(result, "success") || is_misshapen_check_reply(result)) {
        note_failed_check(sent);  // the next tick tries again
        return;
    }
    note_successful_check(sent);
    const Json payload = object_member(result, "data");
    const QString status = text_member(payload, "status", QString());
    if (status == QLatin1String("done")) {
        poll_timer.stop();
        if (login_reported_) return;
        login_reported_ = true;
        show_status(LOGIN_STATUS_DONE, DONE_SHEET);
        emit login_success(JsonPayload{payload});
        QTimer::singleShot(LOGIN_CLOSE_DELAY_MS, this, &QWidget::close);
    } else if (status == QLatin1String("scanned")) {
        show_status(LOGIN_STATUS_SCANNED, WARN_SHEET);
    } else if (status == QLatin1String("expired")) {
        // An earlier code's expiry says nothing about the code in hand.
        if (!is_about_current_code(sent)) return;
        poll_timer.stop();
        show_status(LOGIN_STATUS_EXPIRED, FAIL_SHEET);
    }
}

bool WxLoginWindow::is_about_current_code(const SentCheck& sent) const {
    // The count alone is not enough. If two creates overlap, the first reply may start polling its
    // token under count 2 before the second reply replaces it; a check of that first token then
    // differs only in the token.
    return sent.refresh == refreshes_ && sent.token == qr_token;
}

void WxLoginWindow::note_failed_check(const SentCheck& sent) {
    // Only the checks of the code in hand count, and only while polling goes on.
    if (!poll_timer.isActive() || sent.refresh != refreshes_) return;
    // For example, checks leave at 0 s and 2 s and the later one succeeds first; the failure of
    // the earlier one is then old news.
    if (sent.sent_at < last_success_sent_at_) return;  // a success was seen after it
    // Keeps the earliest sending time even when failures arrive out of order: with 6 s answered
    // before 4 s, the run begins at 4 s.
    if (!failing_since_ || sent.sent_at < *failing_since_) failing_since_ = sent.sent_at;
    // Time counts from sending, so a run begun at 4 s brings the notice with the first failure
    // handled at 14 s or later. A notice already up must not be saved as the line it covers.
    if (line_before_outage_ ||
        std::chrono::steady_clock::now() - *failing_since_ < OUTAGE_NOTICE_AFTER)
        return;
    // Read before show_status() overwrites the label, and stored after it, since show_status()
    // clears line_before_outage_.
    const StatusLine covered{status_label->text(), status_label->styleSheet()};
    show_status(LOGIN_STATUS_OUTAGE, WARN_SHEET);
    line_before_outage_ = covered;
}

void WxLoginWindow::note_successful_check(const SentCheck& sent) {
    // The maximum keeps a late answer to an older check from moving the time back.
    last_success_sent_at_ = std::max(last_success_sent_at_, sent.sent_at);
    failing_since_.reset();
    if (line_before_outage_) {
        // A copy, because show_status() resets the optional that a reference would point into.
        const StatusLine covered = *line_before_outage_;
        show_status(covered.text, covered.sheet);
    }
}

void WxLoginWindow::closeEvent(QCloseEvent* event) {
    // Closing a window does not by itself destroy it, so without this the timer would go on
    // sending checks.
    poll_timer.stop();
    event->accept();
}

}  // namespace zavlo
