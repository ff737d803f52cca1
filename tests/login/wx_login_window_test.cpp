// The QR login window against a scripted local service, on Qt's offscreen platform.
//
// Most requests are held by the server until the test answers them, so each reply is handled
// at a known moment: the test hooks a marker onto the waiting worker's result after the
// window's own handler and waits for the marker.
#include <QBuffer>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <memory>

#include "build_settings.h"
#include "login/login_protocol.h"
#include "login/login_status_lines.h"
#include "login/wx_login_window.h"
#include "scripted_server.h"
#include "service/service_endpoint.h"
#include "service/service_reply.h"
#include "service/workers.h"
#include "shell/uyghur_font.h"
#include "support/plain_label.h"

using zavlo::ApiWorker;
using zavlo::ImageDownloadWorker;
using zavlo::Json;
using zavlo::WxLoginWindow;
using zavlo::test::ScriptedReply;
using zavlo::test::ScriptedServer;

namespace {

const QByteArray CREATE = "/api/wx_qr_login.php#create";
const QByteArray CHECK = "/api/wx_qr_login.php#check";
const QByteArray PICTURE = "/qr.img";
constexpr int SAFETY_MS = 20000;  // only a net; every wait ends on a condition

const QString& INITIAL_QR_TEXT = zavlo::LOGIN_QR_PLACEHOLDER;
const QString& CREATING = zavlo::LOGIN_STATUS_CREATING;
const QString& WAITING = zavlo::LOGIN_STATUS_WAITING;
const QString& SCANNED = zavlo::LOGIN_STATUS_SCANNED;
const QString& EXPIRED = zavlo::LOGIN_STATUS_EXPIRED;
const QString& LOGGED_IN = zavlo::LOGIN_STATUS_DONE;
const QString& OUTAGE = zavlo::LOGIN_STATUS_OUTAGE;

// How the status line looks to a user: the colour of its text, the size and weight of its font.
struct StatusLook {
    QColor colour;
    int pixel_size = 12;
    bool bold = false;
};
const StatusLook IDLE_LOOK{QColor(0xA7, 0x8B, 0xFA)};            // violet: nothing to do yet
const StatusLook GOOD_LOOK{QColor(0x10, 0xB9, 0x81)};            // green: the code is there
const StatusLook WARN_LOOK{QColor(0xF5, 0x9E, 0x0B)};            // amber: scanned, or no network
const StatusLook FAIL_LOOK{QColor(0xEF, 0x44, 0x44)};            // red: failed or expired
const StatusLook DONE_LOOK{QColor(0x10, 0xB9, 0x81), 14, true};  // larger and bold: logged in

bool near(const QColor& a, const QColor& b, int tolerance) {
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

// The most frequent colour of a label's text pixels in a picture of it, and its background. Small
// glyph strokes are seldom covered whole, so most text pixels blend the text colour a little into
// the background; an emoji's many colours are each rare.
struct Ink {
    QColor colour;
    QColor background;
};

Ink ink_of(QWidget* widget, const QRect& area = QRect(QPoint(0, 0), QSize(-1, -1))) {
    const QImage image = widget->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    const QColor background = image.pixelColor(0, 0);
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            if (!near(colour, background, 48)) ++counts[colour.rgb()];
        }
    }
    QRgb most = background.rgb();
    int most_count = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most_count) {
            most = it.key();
            most_count = it.value();
        }
    }
    return {QColor::fromRgb(most), background};
}

// Whether the text is drawn in `colour`: its pixels lie between the background and that colour,
// most of the way to it.
bool drawn_in(const Ink& ink, const QColor& colour) {
    const double to[3] = {double(colour.red() - ink.background.red()),
                          double(colour.green() - ink.background.green()),
                          double(colour.blue() - ink.background.blue())};
    const double seen[3] = {double(ink.colour.red() - ink.background.red()),
                            double(ink.colour.green() - ink.background.green()),
                            double(ink.colour.blue() - ink.background.blue())};
    const double length = to[0] * to[0] + to[1] * to[1] + to[2] * to[2];
    if (length == 0) return false;
    const double share = (seen[0] * to[0] + seen[1] * to[1] + seen[2] * to[2]) / length;
    double off = 0;
    for (int i = 0; i < 3; ++i) off = std::max(off, std::abs(seen[i] - share * to[i]));
    return share >= 0.6 && share <= 1.05 && off <= 12;
}

QString describe_look(QLabel* label) {
    const Ink ink = ink_of(label);
    return QStringLiteral("text %1 on %2 in %3 px%4")
        .arg(ink.colour.name(), ink.background.name())
        .arg(label->font().pixelSize())
        .arg(label->font().bold() ? QStringLiteral(", bold") : QString());
}

bool shows_look(QLabel* label, const StatusLook& look) {
    label->ensurePolished();
    return drawn_in(ink_of(label), look.colour) && label->font().pixelSize() == look.pixel_size &&
           label->font().bold() == look.bold;
}

ScriptedReply json_reply(const Json& body, int status = 200) {
    return ScriptedReply::json(QByteArray::fromStdString(body.dump()), status);
}

ScriptedReply check_reply(const char* status) {
    return ScriptedReply::json(QByteArray(R"({"success": true, "data": {"status": ")") + status +
                               "\"}}");
}

QByteArray picture(int width, int height, const char* format) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::black);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// JSON as compact text, for comparisons that print what differs.
QString dumped(const Json& value) {
    return QString::fromStdString(value.dump());
}

}  // namespace

Q_DECLARE_METATYPE(StatusLook)

class WxLoginWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void builds_the_window_tree();
    void create_failure_shows_the_message_data();
    void create_failure_shows_the_message();
    void main_path_from_code_to_login();
    void picture_of_the_code_data();
    void picture_of_the_code();
    void create_without_a_picture_address_data();
    void create_without_a_picture_address();
    void token_goes_back_unchanged_data();
    void token_goes_back_unchanged();
    void no_check_without_a_token_data();
    void no_check_without_a_token();
    void check_replies_without_news_data();
    void check_replies_without_news();
    void expired_stops_polling_until_a_refresh_succeeds();
    void late_check_reply_after_a_refresh_data();
    void late_check_reply_after_a_refresh();
    void misshapen_create_reply_fails_data();
    void misshapen_create_reply_fails();
    void check_without_a_usable_answer_fails_data();
    void check_without_a_usable_answer_fails();
    void outage_during_the_wait_data();
    void outage_during_the_wait();
    void last_create_reply_decides_the_token_data();
    void last_create_reply_decides_the_token();
    void refresh_fires_on_a_click_on_its_caption_data();
    void refresh_fires_on_a_click_on_its_caption();
    void closing_stops_polling();

  private:
    void open_window();
    // Answers the held requests of `route` and returns once the window handled `worker`'s one.
    template <class Worker>
    void answer(const QByteArray& route, QPointer<Worker> worker, const ScriptedReply& reply);
    void answer_create(const ScriptedReply& reply);
    void answer_check(const ScriptedReply& reply);
    void click_refresh();
    ScriptedReply create_ok(const Json& token, bool with_picture = false) const;

    std::unique_ptr<ScriptedServer> server_;
    std::unique_ptr<WxLoginWindow> window_;
};

void WxLoginWindowTest::init() {
    server_ = std::make_unique<ScriptedServer>();
    QVERIFY(server_->listening());
    zavlo::set_service_endpoint_for_tests(
        {server_->origin() + QStringLiteral("/api"), std::chrono::milliseconds(SAFETY_MS)});
    server_->set_default(CREATE, ScriptedReply::held());
    server_->set_default(CHECK, ScriptedReply::held());
    server_->set_default(PICTURE, ScriptedReply::held());
}

void WxLoginWindowTest::cleanup() {
    window_.reset();
    zavlo::shutdown_workers();  // abandons requests still held by the server
    server_.reset();
}

void WxLoginWindowTest::open_window() {
    window_ = std::make_unique<WxLoginWindow>();
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

template <class Worker>
void WxLoginWindowTest::answer(const QByteArray& route, QPointer<Worker> worker,
                               const ScriptedReply& reply) {
    QVERIFY(worker);
    QTRY_VERIFY_WITH_TIMEOUT(server_->held_count(route) >= 1, SAFETY_MS);
    bool handled = false;
    // Queued behind the window's own handler, which was connected first.
    QObject::connect(worker, &Worker::finished, window_.get(), [&handled] { handled = true; });
    server_->release_held(route, reply);
    QTRY_VERIFY_WITH_TIMEOUT(handled, SAFETY_MS);
}

void WxLoginWindowTest::answer_create(const ScriptedReply& reply) {
    QTRY_VERIFY_WITH_TIMEOUT(window_->worker, SAFETY_MS);  // the 200 ms timer or a refresh
    answer(CREATE, window_->worker, reply);
}

void WxLoginWindowTest::answer_check(const ScriptedReply& reply) {
    window_->check_login_status();
    answer(CHECK, window_->check_worker, reply);
}

// Through the window, at the caption's centre, so hit-testing decides who gets the click.
void WxLoginWindowTest::click_refresh() {
    auto* button = window_->findChild<QPushButton*>();
    auto* caption = button->findChild<QLabel*>();
    const QPoint point = caption->mapTo(window_.get(), caption->rect().center());
    QTest::mouseClick(window_->windowHandle(), Qt::LeftButton, Qt::NoModifier, point);
}

ScriptedReply WxLoginWindowTest::create_ok(const Json& token, bool with_picture) const {
    Json data = Json::object();
    data["qr_token"] = token;
    if (with_picture) data["qr_image_url"] = (server_->origin() + PICTURE).toStdString();
    Json reply = Json::object();
    reply["success"] = true;
    reply["data"] = data;
    return json_reply(reply);
}

void WxLoginWindowTest::builds_the_window_tree() {
    window_ = std::make_unique<WxLoginWindow>();
    WxLoginWindow& w = *window_;
    // The look of the whole window is its golden render (tests/tools); here, what the parts show.
    QCOMPARE(w.windowTitle(), QStringLiteral("Zavlo电商直播音频系统"));
    QCOMPARE(w.minimumSize(), QSize(420, 520));
    QCOMPARE(w.maximumSize(), QSize(420, 520));
    QVERIFY(w.qr_token.is_null());
    QVERIFY(!w.poll_timer.isActive());

    // Before the 200 ms timer: the starting state.
    QCOMPARE(w.status_label->text(), zavlo::LOGIN_STATUS_IDLE);
    QVERIFY2(shows_look(w.status_label, IDLE_LOOK), qPrintable(describe_look(w.status_label)));
    QCOMPARE(w.qr_label->text(), INITIAL_QR_TEXT);
    QCOMPARE(w.qr_label->size(), QSize(160, 160));
    QCOMPARE(w.qr_label->alignment(), Qt::AlignCenter);
    // A white box with grey text, as the code's picture will be white around its modules.
    const QRect inside_border = w.qr_label->rect().adjusted(12, 12, -12, -12);
    const Ink placeholder = ink_of(w.qr_label, inside_border);
    QVERIFY2(near(placeholder.background, Qt::white, 2), qPrintable(placeholder.background.name()));
    QVERIFY2(drawn_in(placeholder, QColor(0x66, 0x66, 0x66)),
             qPrintable(placeholder.colour.name()));

    QStringList texts;
    for (const QLabel* label : w.findChildren<QLabel*>()) texts << label->text();
    const QStringList expected = {
        QStringLiteral("Zavlo电商直播音频系统"),
        QStringLiteral("V11.0 Pro"),
        QStringLiteral("微信扫码登录"),
        QStringLiteral("ئۈندىدار ئارقىلىق سكاننېرلاڭ"),
        INITIAL_QR_TEXT,
        zavlo::LOGIN_STATUS_IDLE,
        QStringLiteral("🔄 刷新二维码  /  يېڭىلاش"),
        QStringLiteral("技术支持  ئۈندىدار  :  ") + QString::fromUtf8(zavlo::CONTACT_WECHAT),
        QString::fromUtf8(zavlo::COMPANY_FULL_NAME_UYGHUR),
    };
    QCOMPARE(texts, expected);

    // The refresh button has no text of its own; its caption is a mouse-transparent label.
    const auto buttons = w.findChildren<QPushButton*>();
    QCOMPARE(buttons.size(), 1);
    QVERIFY(buttons[0]->text().isEmpty());
    auto* caption = buttons[0]->findChild<QLabel*>();
    QVERIFY(caption);
    QVERIFY(caption->testAttribute(Qt::WA_TransparentForMouseEvents));
    // In the Uyghur font, violet.
    caption->ensurePolished();
    QCOMPARE(caption->font().family(), zavlo::UYGHUR_FONT);
    QVERIFY2(drawn_in(ink_of(caption), QColor(0xA7, 0x8B, 0xFA)),
             qPrintable(ink_of(caption).colour.name()));
    // Under the mouse, the button lights up in a violet tint over the window's dark background.
    QPushButton* refresh = buttons[0];
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QRect on_window(refresh->mapTo(&w, QPoint(6, refresh->height() / 2)), QSize(1, 1));
    const QColor resting = w.grab(on_window).toImage().pixelColor(0, 0);
    QTest::mouseMove(refresh, QPoint(6, refresh->height() / 2));
    QTRY_VERIFY_WITH_TIMEOUT(refresh->underMouse(), SAFETY_MS);
    const QColor lit = w.grab(on_window).toImage().pixelColor(0, 0);
    QVERIFY2(lit.blue() > resting.blue() + 10 && lit.red() > resting.red() + 10,
             qPrintable(resting.name() + " -> " + lit.name()));
}

void WxLoginWindowTest::create_failure_shows_the_message_data() {
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<int>("http_status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("shown");

    QTest::newRow("service message")
        << true << 200 << QByteArray(R"({"success": false, "message": "服务繁忙"})")
        << QStringLiteral("❌ 服务繁忙");
    QTest::newRow("empty message")
        << true << 200 << QByteArray(R"({"success": false, "message": ""})")
        << QStringLiteral("❌ ");
    QTest::newRow("no message") << true << 200 << QByteArray(R"({"success": false})")
                                << QStringLiteral("❌ 生成失败");
    QTest::newRow("message not text")
        << true << 200 << QByteArray(R"({"success": false, "message": 42})")
        << QStringLiteral("❌ 生成失败");
    QTest::newRow("success is an empty text")
        << true << 200 << QByteArray(R"({"success": "", "message": "停用"})")
        << QStringLiteral("❌ 停用");
    QTest::newRow("error status with a JSON object")
        << true << 500 << QByteArray(R"({"success": false, "message": "内部错误"})")
        << QStringLiteral("❌ 内部错误");
    QTest::newRow("client: error status")
        << true << 404 << QByteArray("<html>404</html>") << QStringLiteral("❌ HTTP错误: 404");
    QTest::newRow("client: not JSON")
        << true << 200 << QByteArray("<html>ok</html>") << QStringLiteral("❌ 请求失败");
    QTest::newRow("client: no service")
        << false << 0 << QByteArray() << QStringLiteral("❌ 网络连接失败");
    // The service's text is shown as it stands, never laid out as markup.
    QTest::newRow("message with markup")
        << true << 200
        << QByteArray(R"({"success": false, "message": "<font size=7>大</font><b>x</b>"})")
        << QStringLiteral("❌ <font size=7>大</font><b>x</b>");
    QTest::newRow("message with an entity")
        << true << 200 << QByteArray(R"({"success": false, "message": "&lt;b&gt;"})")
        << QStringLiteral("❌ &lt;b&gt;");
}

void WxLoginWindowTest::create_failure_shows_the_message() {
    QFETCH(bool, reachable);
    QFETCH(int, http_status);
    QFETCH(QByteArray, body);
    QFETCH(QString, shown);
    if (!reachable) {
        zavlo::set_service_endpoint_for_tests(
            {QStringLiteral("http://127.0.0.1:%1/api").arg(zavlo::test::unused_port()),
             std::chrono::milliseconds(SAFETY_MS)});
    }
    server_->set_default(CREATE, ScriptedReply::bytes(body, "text/html", http_status));
    open_window();

    QTRY_COMPARE_WITH_TIMEOUT(window_->status_label->text(), shown, SAFETY_MS);
    QVERIFY(zavlo::test::shows_literally(window_->status_label));
    QVERIFY2(shows_look(window_->status_label, FAIL_LOOK),
             qPrintable(describe_look(window_->status_label)));
    QCOMPARE(window_->qr_label->text(), INITIAL_QR_TEXT);
    QVERIFY(!window_->poll_timer.isActive());
    QVERIFY(window_->qr_token.is_null());
    window_->check_login_status();
    QVERIFY(!window_->check_worker);  // no token: nothing is asked
    QCOMPARE(server_->count(CHECK), 0);
}

void WxLoginWindowTest::main_path_from_code_to_login() {
    server_->set_default(PICTURE, ScriptedReply::bytes(picture(200, 200, "PNG"), "image/png"));
    server_->enqueue(CHECK, check_reply("scanned"));  // the first tick's answer; later ones wait
    open_window();
    QTRY_COMPARE_WITH_TIMEOUT(window_->status_label->text(), CREATING, SAFETY_MS);
    QVERIFY2(shows_look(window_->status_label, IDLE_LOOK),
             qPrintable(describe_look(window_->status_label)));
    answer_create(create_ok("tok-1", true));

    QCOMPARE(server_->requests(CREATE).value(0).body, QByteArray(R"({"action": "create"})"));
    QCOMPARE(window_->status_label->text(), WAITING);
    QVERIFY2(shows_look(window_->status_label, GOOD_LOOK),
             qPrintable(describe_look(window_->status_label)));
    QVERIFY(window_->poll_timer.isActive());
    QCOMPARE(window_->poll_timer.interval(), 2000);
    QTRY_VERIFY_WITH_TIMEOUT(!window_->qr_label->pixmap().isNull(), SAFETY_MS);
    QCOMPARE(window_->qr_label->pixmap().size(), QSize(140, 140));

    // The poll timer itself sends the checks.
    QTRY_COMPARE_WITH_TIMEOUT(window_->status_label->text(), SCANNED, SAFETY_MS);
    QVERIFY2(shows_look(window_->status_label, WARN_LOOK),
             qPrintable(describe_look(window_->status_label)));
    QCOMPARE(server_->requests(CHECK).value(0).body,
             QByteArray(R"({"action": "check", "qr_token": "tok-1"})"));
    // A second "scanned" keeps the amber line and the polling.
    answer_check(check_reply("scanned"));
    QCOMPARE(window_->status_label->text(), SCANNED);
    QVERIFY(window_->poll_timer.isActive());

    const Json record = Json::parse(
        R"({"status": "done", "user": {"nickname": "阿依古丽", "avatar": "x"}, "token": 7})");
    Json done = Json::object();
    done["success"] = true;
    done["data"] = record;
    QSignalSpy spy(window_.get(), &WxLoginWindow::login_success);
    bool visible_at_emission = false;
    connect(window_.get(), &WxLoginWindow::login_success, this,
            [&] { visible_at_emission = window_->isVisible(); });
    answer_check(json_reply(done));

    QCOMPARE(spy.size(), 1);
    QCOMPARE(dumped(spy[0][0].value<zavlo::JsonPayload>().value), dumped(record));
    QVERIFY(visible_at_emission);
    QCOMPARE(window_->status_label->text(), LOGGED_IN);
    QVERIFY2(shows_look(window_->status_label, DONE_LOOK),
             qPrintable(describe_look(window_->status_label)));
    QVERIFY(!window_->poll_timer.isActive());
    QTRY_VERIFY_WITH_TIMEOUT(!window_->isVisible(), SAFETY_MS);  // closes itself 500 ms later

    // A second "done" emits nothing; a late "scanned" still changes the closed window's line,
    // and the look is replaced whole (no bold left over).
    answer_check(json_reply(done));
    QCOMPARE(spy.size(), 1);
    QVERIFY(!window_->poll_timer.isActive());
    answer_check(check_reply("scanned"));
    QCOMPARE(window_->status_label->text(), SCANNED);
    QVERIFY2(shows_look(window_->status_label, WARN_LOOK),
             qPrintable(describe_look(window_->status_label)));
    QCOMPARE(spy.size(), 1);
}

void WxLoginWindowTest::picture_of_the_code_data() {
    QTest::addColumn<ScriptedReply>("served");
    QTest::addColumn<QSize>("shown");  // empty: the failure text

    QTest::newRow("large square shrinks")
        << ScriptedReply::bytes(picture(300, 300, "PNG"), "image/png") << QSize(140, 140);
    QTest::newRow("small square grows")
        << ScriptedReply::bytes(picture(70, 70, "PNG"), "image/png") << QSize(140, 140);
    QTest::newRow("tall keeps its aspect")
        << ScriptedReply::bytes(picture(100, 200, "JPEG"), "image/jpeg") << QSize(70, 140);
    QTest::newRow("wrong declared type")
        << ScriptedReply::bytes(picture(50, 50, "PNG"), "text/html") << QSize(140, 140);
    QTest::newRow("404") << ScriptedReply::bytes("missing", "text/plain", 404) << QSize();
    QTest::newRow("not a picture") << ScriptedReply::bytes("<html></html>", "image/png") << QSize();
}

void WxLoginWindowTest::picture_of_the_code() {
    QFETCH(ScriptedReply, served);
    QFETCH(QSize, shown);
    open_window();
    answer_create(create_ok("tok", true));
    answer(PICTURE, window_->img_worker, served);

    if (shown.isEmpty()) {
        QVERIFY(window_->qr_label->pixmap().isNull());
        QCOMPARE(window_->qr_label->text(), QStringLiteral("二维码加载失败\n请点击刷新"));
    } else {
        QVERIFY(window_->qr_label->text().isEmpty());
        QCOMPARE(window_->qr_label->pixmap().size(), shown);
    }
    // The picture never touches the status line or polling.
    QCOMPARE(window_->status_label->text(), WAITING);
    QVERIFY(window_->poll_timer.isActive());
}

void WxLoginWindowTest::create_without_a_picture_address_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("member missing") << QByteArray(R"({"qr_token": "t"})");
    QTest::newRow("empty text") << QByteArray(R"({"qr_token": "t", "qr_image_url": ""})");
    QTest::newRow("null") << QByteArray(R"({"qr_token": "t", "qr_image_url": null})");
}

void WxLoginWindowTest::create_without_a_picture_address() {
    QFETCH(QByteArray, data);
    open_window();
    answer_create(ScriptedReply::json(R"({"success": true, "data": )" + data + "}"));

    QCOMPARE(window_->status_label->text(), WAITING);
    QVERIFY(window_->poll_timer.isActive());
    QCOMPARE(dumped(window_->qr_token), QStringLiteral("\"t\""));
    QVERIFY(!window_->img_worker);
    QCOMPARE(window_->qr_label->text(), INITIAL_QR_TEXT);
    QCOMPARE(server_->count(PICTURE), 0);
}

void WxLoginWindowTest::token_goes_back_unchanged_data() {
    QTest::addColumn<QByteArray>("token");  // as the service wrote it, and as it must go back
    QTest::newRow("text") << QByteArray(R"("a1b2-c3")");
    QTest::newRow("integer") << QByteArray("12345");
    QTest::newRow("beyond double precision") << QByteArray("9007199254740993");
    QTest::newRow("negative") << QByteArray("-7");
    QTest::newRow("fraction") << QByteArray("1.5");
    QTest::newRow("non-ASCII text") << QByteArray(R"("码")");
}

void WxLoginWindowTest::token_goes_back_unchanged() {
    QFETCH(QByteArray, token);
    open_window();
    answer_create(ScriptedReply::json(R"({"success": true, "data": {"qr_token": )" + token + "}}"));
    answer_check(check_reply("scanned"));

    const QByteArray sent = server_->requests(CHECK).value(0).body;
    const QByteArray expected_token =
        token == R"("码")" ? QByteArray(R"("\u7801")") : token;  // requests are pure ASCII
    QCOMPARE(sent, R"({"action": "check", "qr_token": )" + expected_token + "}");
}

void WxLoginWindowTest::no_check_without_a_token_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("no data") << QByteArray("null");
    QTest::newRow("member missing") << QByteArray("{}");
    QTest::newRow("null") << QByteArray(R"({"qr_token": null})");
    QTest::newRow("zero") << QByteArray(R"({"qr_token": 0})");
    QTest::newRow("empty text") << QByteArray(R"({"qr_token": ""})");
}

// A create that succeeds without a usable token shows the prompt and runs the timer, but no
// check goes out until a refresh brings a token; a previous token is replaced too.
void WxLoginWindowTest::no_check_without_a_token() {
    QFETCH(QByteArray, data);
    open_window();
    answer_create(create_ok("old"));
    click_refresh();
    answer_create(ScriptedReply::json(R"({"success": true, "data": )" + data + "}"));

    QCOMPARE(window_->status_label->text(), WAITING);
    QVERIFY(window_->poll_timer.isActive());
    QVERIFY(!zavlo::holds_value(window_->qr_token));
    const QPointer<ApiWorker> previous = window_->check_worker;  // a tick may have used "old"
    const int checks = server_->count(CHECK);
    window_->check_login_status();
    QCOMPARE(window_->check_worker, previous);
    QCOMPARE(server_->count(CHECK), checks);
}

void WxLoginWindowTest::check_replies_without_news_data() {
    QTest::addColumn<ScriptedReply>("reply");
    QTest::newRow("Done") << check_reply("Done");
    QTest::newRow("DONE") << check_reply("DONE");
    QTest::newRow("Expired") << check_reply("Expired");
    QTest::newRow("padded") << check_reply(" scanned");
    QTest::newRow("waiting") << check_reply("waiting");
    QTest::newRow("no status") << ScriptedReply::json(R"({"success": true, "data": {}})");
    QTest::newRow("status not text")
        << ScriptedReply::json(R"({"success": true, "data": {"status": 1}})");
    QTest::newRow("failed reply saying done")
        << ScriptedReply::json(R"({"success": false, "data": {"status": "done"}})");
    QTest::newRow("outage") << ScriptedReply::bytes("<html>502</html>", "text/html", 502);
}

void WxLoginWindowTest::check_replies_without_news() {
    QFETCH(ScriptedReply, reply);
    open_window();
    answer_create(create_ok("tok"));
    QSignalSpy spy(window_.get(), &WxLoginWindow::login_success);
    answer_check(reply);

    QCOMPARE(window_->status_label->text(), WAITING);
    QVERIFY2(shows_look(window_->status_label, GOOD_LOOK),
             qPrintable(describe_look(window_->status_label)));
    QVERIFY(window_->poll_timer.isActive());
    QCOMPARE(spy.size(), 0);
}

void WxLoginWindowTest::expired_stops_polling_until_a_refresh_succeeds() {
    open_window();
    answer_create(create_ok("first"));
    answer_check(check_reply("expired"));
    QCOMPARE(window_->status_label->text(), EXPIRED);
    QVERIFY2(shows_look(window_->status_label, FAIL_LOOK),
             qPrintable(describe_look(window_->status_label)));
    QVERIFY(!window_->poll_timer.isActive());

    click_refresh();
    QCOMPARE(window_->status_label->text(), CREATING);
    QVERIFY(!window_->poll_timer.isActive());
    answer_create(create_ok("second"));
    QVERIFY(window_->poll_timer.isActive());
    answer_check(check_reply("scanned"));
    QCOMPARE(server_->requests(CHECK).last().body,
             QByteArray(R"({"action": "check", "qr_token": "second"})"));
}

void WxLoginWindowTest::late_check_reply_after_a_refresh_data() {
    QTest::addColumn<bool>("new_code_shown");  // else the new code is still being created
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("polling");
    QTest::addColumn<int>("logins");

    QTest::newRow("scanned while creating")
        << false << QByteArray("scanned") << SCANNED << false << 0;
    QTest::newRow("scanned after the new code")
        << true << QByteArray("scanned") << SCANNED << true << 0;
    // The earlier code's expiry says nothing about the new one: polling goes on.
    QTest::newRow("expired while creating")
        << false << QByteArray("expired") << CREATING << false << 0;
    QTest::newRow("expired after the new code")
        << true << QByteArray("expired") << WAITING << true << 0;
    QTest::newRow("done while creating") << false << QByteArray("done") << LOGGED_IN << false << 1;
    QTest::newRow("done after the new code")
        << true << QByteArray("done") << LOGGED_IN << false << 1;
}

void WxLoginWindowTest::late_check_reply_after_a_refresh() {
    QFETCH(bool, new_code_shown);
    QFETCH(QByteArray, status);
    QFETCH(QString, shown);
    QFETCH(bool, polling);
    QFETCH(int, logins);
    open_window();
    answer_create(create_ok("old"));
    window_->check_login_status();
    const QPointer<ApiWorker> late_check = window_->check_worker;
    QTRY_VERIFY_WITH_TIMEOUT(server_->held_count(CHECK) >= 1, SAFETY_MS);

    click_refresh();
    if (new_code_shown) answer_create(create_ok("new"));
    QSignalSpy spy(window_.get(), &WxLoginWindow::login_success);
    answer(CHECK, late_check, check_reply(status.constData()));

    QCOMPARE(window_->status_label->text(), shown);
    QCOMPARE(window_->poll_timer.isActive(), polling);
    QCOMPARE(spy.size(), logins);
}

void WxLoginWindowTest::misshapen_create_reply_fails_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("data a text") << QByteArray(R"("qr_token")");
    QTest::newRow("data a list") << QByteArray(R"(["qr_token", "t"])");
    QTest::newRow("data a number") << QByteArray("7");
    QTest::newRow("token an object") << QByteArray(R"({"qr_token": {"id": 3}})");
    QTest::newRow("token a list") << QByteArray(R"({"qr_token": ["t"]})");
    QTest::newRow("token true") << QByteArray(R"({"qr_token": true})");
    QTest::newRow("picture address a number")
        << QByteArray(R"({"qr_token": "t", "qr_image_url": 7})");
    QTest::newRow("picture address a list")
        << QByteArray(R"({"qr_token": "t", "qr_image_url": ["u"]})");
}

// A successful create of the wrong shape is a malformed reply: the window says so, in red, and
// waits for a refresh instead of showing the scan prompt for a code that never comes.
void WxLoginWindowTest::misshapen_create_reply_fails() {
    QFETCH(QByteArray, data);
    open_window();
    answer_create(ScriptedReply::json(R"({"success": true, "data": )" + data + "}"));

    QCOMPARE(window_->status_label->text(), QStringLiteral("❌ 请求失败"));
    QVERIFY2(shows_look(window_->status_label, FAIL_LOOK),
             qPrintable(describe_look(window_->status_label)));
    QVERIFY(!window_->poll_timer.isActive());
    QVERIFY(window_->qr_token.is_null());
    QVERIFY(!window_->img_worker);
    QCOMPARE(window_->qr_label->text(), INITIAL_QR_TEXT);
}

void WxLoginWindowTest::check_without_a_usable_answer_fails_data() {
    QTest::addColumn<ScriptedReply>("reply");  // of every check
    QTest::newRow("never answered") << ScriptedReply::held();
    QTest::newRow("data a text") << ScriptedReply::json(R"({"success": true, "data": "done"})");
    QTest::newRow("status an object")
        << ScriptedReply::json(R"({"success": true, "data": {"status": {"done": 1}}})");
}

// Checks that are never answered, or answered in the wrong shape, fail: after the outage delay
// the notice shows, and a check left unanswered is cut off at its deadline, so that only one is
// ever under way however slow the service. The deadline and the notice take real seconds.
void WxLoginWindowTest::check_without_a_usable_answer_fails() {
    QFETCH(ScriptedReply, reply);
    constexpr int OUTAGE_SAFETY_MS = 60000;
    open_window();
    answer_create(create_ok("tok"));
    server_->set_default(CHECK, reply);
    window_->check_login_status();
    const QPointer<ApiWorker> first = window_->check_worker;
    QVERIFY(first);
    if (reply.hold) {
        // Further ticks while it is under way ask nothing.
        window_->check_login_status();
        window_->check_login_status();
        QCOMPARE(window_->check_worker, first);
    }

    QTRY_COMPARE_WITH_TIMEOUT(window_->status_label->text(), OUTAGE, OUTAGE_SAFETY_MS);
    QVERIFY2(shows_look(window_->status_label, WARN_LOOK),
             qPrintable(describe_look(window_->status_label)));
    QVERIFY(window_->poll_timer.isActive());
    // The cut-off check's thread has ended and its worker is gone; polling asks again.
    QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), OUTAGE_SAFETY_MS);
    QTRY_VERIFY_WITH_TIMEOUT(server_->count(CHECK) >= 2, OUTAGE_SAFETY_MS);

    // A usable answer puts the prompt back.
    server_->set_default(CHECK, check_reply("waiting"));
    if (reply.hold) server_->release_held(CHECK, check_reply("waiting"));
    QTRY_COMPARE_WITH_TIMEOUT(window_->status_label->text(), WAITING, OUTAGE_SAFETY_MS);
}

void WxLoginWindowTest::outage_during_the_wait_data() {
    QTest::addColumn<QString>("line");  // shown when the outage begins
    QTest::addColumn<StatusLook>("look");
    QTest::newRow("while the prompt is shown") << WAITING << GOOD_LOOK;
    QTest::newRow("after a scan") << SCANNED << WARN_LOOK;
}

// The service drops away during the wait (connections refused) and comes back. The notice takes
// the real ten seconds, so the wait for it is long; polling never stops.
void WxLoginWindowTest::outage_during_the_wait() {
    QFETCH(QString, line);
    QFETCH(StatusLook, look);
    constexpr int OUTAGE_SAFETY_MS = 60000;
    open_window();
    answer_create(create_ok("tok"));
    if (line == SCANNED) answer_check(check_reply("scanned"));
    QCOMPARE(window_->status_label->text(), line);

    const QString service = server_->origin() + QStringLiteral("/api");
    const auto point_at = [](const QString& api_base_url) {
        zavlo::set_service_endpoint_for_tests({api_base_url, std::chrono::milliseconds(SAFETY_MS)});
    };
    // Right after a tick's check has reached the service, so that every later check, and none
    // before, meets the outage. That check is answered once the outage has begun: left held, it
    // would stay the one check in flight and count as failed from before the outage.
    const int held = server_->held_count(CHECK);
    QTRY_VERIFY_WITH_TIMEOUT(server_->held_count(CHECK) > held, SAFETY_MS);
    QElapsedTimer outage;
    outage.start();
    point_at(QStringLiteral("http://127.0.0.1:%1/api").arg(zavlo::test::unused_port()));
    server_->release_held(CHECK, check_reply(line == SCANNED ? "scanned" : "waiting"));
    QTRY_COMPARE_WITH_TIMEOUT(window_->status_label->text(), OUTAGE, OUTAGE_SAFETY_MS);
    // Not before ten seconds of failed checks, all of which were sent after the outage began.
    QVERIFY2(outage.elapsed() >= zavlo::LOGIN_OUTAGE_NOTICE_MS,
             qPrintable(QString::number(outage.elapsed())));
    QVERIFY2(shows_look(window_->status_label, WARN_LOOK),
             qPrintable(describe_look(window_->status_label)));
    QVERIFY(window_->poll_timer.isActive());

    // Back: the first successful check puts the earlier line back and polling goes on.
    server_->set_default(CHECK, check_reply("waiting"));
    const int checks = server_->count(CHECK);
    point_at(service);
    QTRY_COMPARE_WITH_TIMEOUT(window_->status_label->text(), line, OUTAGE_SAFETY_MS);
    QVERIFY2(shows_look(window_->status_label, look),
             qPrintable(describe_look(window_->status_label)));
    QVERIFY(window_->poll_timer.isActive());
    QTRY_VERIFY_WITH_TIMEOUT(server_->count(CHECK) >= checks + 2, OUTAGE_SAFETY_MS);
    QCOMPARE(window_->status_label->text(), line);
}

void WxLoginWindowTest::last_create_reply_decides_the_token_data() {
    QTest::addColumn<bool>("newest_first");  // the refresh's request is answered first
    QTest::newRow("answered in order") << false;
    QTest::newRow("answered out of order") << true;
}

// Two create requests under way: the reply that arrives last decides the token.
void WxLoginWindowTest::last_create_reply_decides_the_token() {
    QFETCH(bool, newest_first);
    open_window();
    QTRY_VERIFY_WITH_TIMEOUT(window_->worker, SAFETY_MS);
    const QPointer<ApiWorker> first = window_->worker;
    click_refresh();
    const QPointer<ApiWorker> second = window_->worker;
    QVERIFY(first != second);
    QTRY_COMPARE_WITH_TIMEOUT(server_->held_count(CREATE), 2, SAFETY_MS);

    using Which = ScriptedServer::Which;
    const QPointer<ApiWorker> answered_first = newest_first ? second : first;
    const QPointer<ApiWorker> answered_last = newest_first ? first : second;
    bool handled = false;
    connect(answered_first, &ApiWorker::finished, this, [&] { handled = true; });
    server_->release_one_held(CREATE, create_ok("A"), newest_first ? Which::Newest : Which::Oldest);
    QTRY_VERIFY_WITH_TIMEOUT(handled, SAFETY_MS);
    QCOMPARE(dumped(window_->qr_token), QStringLiteral("\"A\""));

    handled = false;
    connect(answered_last, &ApiWorker::finished, this, [&] { handled = true; });
    server_->release_one_held(CREATE, create_ok("B"), Which::Oldest);
    QTRY_VERIFY_WITH_TIMEOUT(handled, SAFETY_MS);
    QCOMPARE(dumped(window_->qr_token), QStringLiteral("\"B\""));
    QVERIFY(window_->poll_timer.isActive());
}

void WxLoginWindowTest::refresh_fires_on_a_click_on_its_caption_data() {
    QTest::addColumn<double>("across");  // where on the caption, as a share of its width
    QTest::newRow("centre of the caption") << 0.5;
    QTest::newRow("start of the text") << 0.2;
    QTest::newRow("end of the text") << 0.8;
}

// The click goes through the window, so hit-testing decides who gets it.
void WxLoginWindowTest::refresh_fires_on_a_click_on_its_caption() {
    QFETCH(double, across);
    server_->set_default(CREATE, ScriptedReply::json(R"({"success": false, "message": "x"})"));
    open_window();
    QTRY_COMPARE_WITH_TIMEOUT(window_->status_label->text(), QStringLiteral("❌ x"), SAFETY_MS);

    auto* button = window_->findChild<QPushButton*>();
    auto* caption = button->findChild<QLabel*>();
    QSignalSpy clicks(button, &QPushButton::clicked);
    const QPoint on_caption(int(caption->width() * across), caption->height() / 2);
    const QPoint point = caption->mapTo(window_.get(), on_caption);
    QCOMPARE(window_->childAt(point), button);  // the caption lets the pointer through
    QTest::mouseClick(window_->windowHandle(), Qt::LeftButton, Qt::NoModifier, point);

    QCOMPARE(clicks.size(), 1);
    QCOMPARE(window_->status_label->text(), CREATING);
    QTRY_COMPARE_WITH_TIMEOUT(server_->count(CREATE), 2, SAFETY_MS);
}

void WxLoginWindowTest::closing_stops_polling() {
    open_window();
    answer_create(create_ok("tok"));
    QVERIFY(window_->poll_timer.isActive());
    QPointer<WxLoginWindow> alive = window_.get();
    QVERIFY(window_->close());
    QVERIFY(!window_->isVisible());
    QVERIFY(!window_->poll_timer.isActive());
    QVERIFY(alive);  // hidden, not destroyed
}

QTEST_MAIN(WxLoginWindowTest)
#include "wx_login_window_test.moc"
