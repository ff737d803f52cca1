// The login endpoint, pictures, confirm page and font of the local service, over real HTTP.
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "http_probe.h"
#include "in_process_service.h"
#include "local_service/request_log.h"

using namespace zavlo;
using namespace std::chrono_literals;

namespace {

// The eight bytes that open a PNG file. The length is given outright, so the array holds exactly
// these bytes and no terminator.
const QByteArray PNG_SIGNATURE("\x89PNG\r\n\x1a\n", 8);

// A missing key gives an empty object or string here, so a refused create yields an empty token
// rather than a crash.
QString token_of(const QJsonObject& create_reply) {
    return create_reply.value("data").toObject().value("qr_token").toString();
}

// Decodes a picture with zbar, as a phone's scanner would: the text of its one QR code.
QString decode_qr(const QByteArray& png) {
    // Each way to fail gives back a text that can't equal a confirm address, so the caller's
    // comparison fails and, where there is a message, prints the reason as the actual value.
    const QString zbarimg = QStandardPaths::findExecutable("zbarimg");
    if (zbarimg.isEmpty()) return "zbarimg missing (tools/setup.sh installs zbar-tools)";
    QTemporaryDir dir;
    QFile file(dir.filePath("code.png"));
    if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size()) return {};
    // Closing flushes the buffered bytes to disk. Without it zbarimg, a separate process, could
    // read a picture cut short.
    file.close();
    QProcess zbar;
    // --raw leaves out the "QR-Code:" prefix and -q the summary, so the output is the code's text
    // and a line end, which trimmed() takes off. A second code in the picture would add a line and
    // spoil the comparison.
    zbar.start(zbarimg, {"--raw", "-q", file.fileName()});
    if (!zbar.waitForFinished(60000)) return "zbarimg did not finish";
    return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}

}  // namespace

// Each test that needs a service starts its own on the stack, so codes, log and options don't
// carry over from one test to the next. What the tests share is the font file, written once before
// them, and the HTTP probe. A slot ending in _data fills the rows for the slot of the same name,
// which Qt Test then runs once a row.
class LoginProtocolTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();

    void create_hands_out_a_fresh_unguessable_code();
    void code_goes_from_waiting_to_scanned_to_done();
    void qr_picture_is_a_png_of_the_confirm_address();
    void code_expires_and_then_changes_nothing();
    void unknown_token_changes_nothing_data();
    void unknown_token_changes_nothing();
    void malformed_request_gets_a_json_refusal_data();
    void malformed_request_gets_a_json_refusal();
    void font_is_served_byte_for_byte();
    void confirm_page_escapes_the_nickname();
    void auto_confirm_scans_a_shown_code_then_completes();
    void log_shows_each_request_without_tokens();
    void redaction_hides_tokens_and_keeps_names_data();
    void redaction_hides_tokens_and_keeps_names();

  private:
    local_service::ServiceOptions options_with_font() const;

    // Deleted with its contents when the test object goes, so the file outlasts the services,
    // which live only as long as a test function.
    QTemporaryDir font_dir;
    // What was written to font.ttf, kept to compare with what the service sends back. The pattern
    // runs through the values 0 to 250 (0, 138, 25, ...), so it has zero bytes and bytes above
    // 127, which treating the file as text would spoil.
    QByteArray font_bytes;
    test::HttpProbe probe;
};

void LoginProtocolTest::initTestCase() {
    QVERIFY(font_dir.isValid());
    // Any bytes do: the service passes the file on unread.
    for (int i = 0; i < 70000; ++i) font_bytes.append(static_cast<char>((i * 7919) % 251));
    // The file is closed when this function returns, which puts the last buffered bytes on disk
    // before the first test asks for them.
    QFile font(font_dir.filePath("font.ttf"));
    QVERIFY(font.open(QIODevice::WriteOnly));
    QCOMPARE(font.write(font_bytes), font_bytes.size());
}

// Defaults apart from the font path. The tests change the returned copy before starting a service;
// a port set here would have no effect, as InProcessService picks a free one.
local_service::ServiceOptions LoginProtocolTest::options_with_font() const {
    local_service::ServiceOptions options;
    options.font_file = font_dir.filePath("font.ttf");
    return options;
}

void LoginProtocolTest::create_hands_out_a_fresh_unguessable_code() {
    test::InProcessService service(options_with_font());
    // QVERIFY2 returns from the test function on failure, so nothing below asks a service that
    // didn't start for its origin.
    QVERIFY2(service.started(), qPrintable(service.error()));

    const QJsonObject first = test::create_code(probe, service.origin());
    const QJsonObject second = test::create_code(probe, service.origin());
    QCOMPARE(first.value("success"), QJsonValue(true));
    QVERIFY(first.value("message").isString());
    const QString token = token_of(first);
    // At least 32 lowercase hex digits, room for 128 bits. This checks the form only; the next
    // line checks that two codes in a row differ.
    QVERIFY2(QRegularExpression("^[0-9a-f]{32,}$").match(token).hasMatch(), qPrintable(token));
    QVERIFY(token != token_of(second));
    QCOMPARE(first.value("data").toObject().value("qr_image_url").toString(),
             service.origin() + "/qr/" + token + ".png");
    // Creating a second code and asking for the status both leave the first one waiting.
    QCOMPARE(test::check_status(probe, service.origin(), token), QString("waiting"));
}

void LoginProtocolTest::code_goes_from_waiting_to_scanned_to_done() {
    auto options = options_with_font();
    // Chinese, Arabic-script letters and an emoji that takes two UTF-16 units: the name must come
    // through the JSON reply unchanged.
    options.nickname = "测试主播 ئەزىز 🎤";
    test::InProcessService service(options);
    QVERIFY2(service.started(), qPrintable(service.error()));
    const QString origin = service.origin();
    const QString token = token_of(test::create_code(probe, origin));

    QCOMPARE(test::check_status(probe, origin, token), QString("waiting"));
    // Opening the confirm page is what counts as the scan: the status is "waiting" just before
    // this request and "scanned" after it.
    const test::HttpResult page = probe.get(QUrl(origin + "/confirm/" + token));
    QCOMPARE(page.status, 200);
    QVERIFY(page.content_type.startsWith("text/html"));
    QVERIFY(page.body.contains("method=\"post\""));
    QCOMPARE(test::check_status(probe, origin, token), QString("scanned"));
    // Opening the page again keeps the code scanned.
    QCOMPARE(probe.get(QUrl(origin + "/confirm/" + token)).status, 200);
    QCOMPARE(test::check_status(probe, origin, token), QString("scanned"));

    // The POST to the same address is the press on the page's button. It needs no body, since the
    // token in the path names the code.
    QCOMPARE(probe.post(QUrl(origin + "/confirm/" + token), "", "application/x-www-form-urlencoded")
                 .status,
             200);
    // Posted by hand because check_status() returns the status alone, and the user record beside
    // it is wanted here.
    const QJsonObject check =
        probe
            .post(test::login_api_url(origin),
                  QJsonDocument(QJsonObject{{"action", "check"}, {"qr_token", token}})
                      .toJson(QJsonDocument::Compact))
            .json();
    QCOMPARE(check.value("success"), QJsonValue(true));
    const QJsonObject data = check.value("data").toObject();
    QCOMPARE(data.value("status").toString(), QString("done"));
    const QJsonObject user = data.value("user").toObject();
    QCOMPARE(user.value("nickname").toString(), options.nickname);

    // The avatar address the record names serves a picture.
    const test::HttpResult avatar = probe.get(QUrl(user.value("headimgurl").toString()));
    QCOMPARE(avatar.status, 200);
    QVERIFY(avatar.body.startsWith(PNG_SIGNATURE));
    // The signature covers the first eight bytes only; decoding shows that the rest is a picture
    // too, as fromData() gives a null image when it fails.
    QVERIFY(!QImage::fromData(avatar.body).isNull());

    // The program polls on after a login; later checks keep answering "done".
    QCOMPARE(test::check_status(probe, origin, token), QString("done"));
}

void LoginProtocolTest::qr_picture_is_a_png_of_the_confirm_address() {
    test::InProcessService service(options_with_font());
    QVERIFY2(service.started(), qPrintable(service.error()));
    const QJsonObject created = test::create_code(probe, service.origin());
    const QString token = token_of(created);

    // Fetched from the address in the reply rather than one built here, so the link handed to
    // clients is itself tested.
    const test::HttpResult picture =
        probe.get(QUrl(created.value("data").toObject().value("qr_image_url").toString()));
    QCOMPARE(picture.status, 200);
    QCOMPARE(picture.content_type, QByteArray("image/png"));
    QVERIFY(picture.body.startsWith(PNG_SIGNATURE));
    // Naming the format keeps Qt from trying its other decoders on the data.
    const QImage image = QImage::fromData(picture.body, "PNG");
    QVERIFY(!image.isNull());
    QCOMPARE(image.width(), image.height());
    // A range rather than one size, since a QR code gains modules as its text grows, and the
    // address holds a port whose number of digits can vary.
    QVERIFY2(image.width() >= 140 && image.width() <= 600,
             qPrintable(QString::number(image.width())));
    // The quiet zone: the whole border is white.
    for (int i = 0; i < image.width(); ++i) {
        // One index serves for the top row and the left column, which is in bounds because width
        // and height were found equal above.
        QCOMPARE(image.pixelColor(i, 0), QColor(Qt::white));
        QCOMPARE(image.pixelColor(0, i), QColor(Qt::white));
    }
    // Reads the picture back with an independent decoder, so a code that looks right but holds
    // another address fails.
    QCOMPARE(decode_qr(picture.body), service.origin() + "/confirm/" + token);
    // Fetching the picture is not scanning it.
    QCOMPARE(test::check_status(probe, service.origin(), token), QString("waiting"));
}

void LoginProtocolTest::code_expires_and_then_changes_nothing() {
    auto options = options_with_font();
    // Short enough to outlive within the test, yet long enough for the create and the page visit
    // below to come before the end.
    options.code_lifetime = 300ms;
    test::InProcessService service(options);
    QVERIFY2(service.started(), qPrintable(service.error()));
    const QString origin = service.origin();
    const QJsonObject created = test::create_code(probe, origin);
    // The lifetime is told in whole seconds and not rounded down: 300 ms is given as 1, where
    // plain division would give 0.
    QCOMPARE(created.value("data").toObject().value("expires_in").toInt(), 1);
    const QString token = token_of(created);
    // Takes the code to "scanned" first, so the test shows that a scanned code expires as well.
    QCOMPARE(probe.get(QUrl(origin + "/confirm/" + token)).status, 200);

    // Sends a new check on each try and goes on as soon as one says "expired"; the 30 seconds are
    // only the limit for a slow machine.
    QTRY_COMPARE_WITH_TIMEOUT(test::check_status(probe, origin, token), QString("expired"), 30000);
    QCOMPARE(probe.get(QUrl(origin + "/qr/" + token + ".png")).status, 404);
    QCOMPARE(probe.get(QUrl(origin + "/confirm/" + token)).status, 404);
    QCOMPARE(probe.post(QUrl(origin + "/confirm/" + token), "").status, 404);
    // Asked again after the POST, to show that a late confirm doesn't bring the code back.
    QCOMPARE(test::check_status(probe, origin, token), QString("expired"));
}

void LoginProtocolTest::unknown_token_changes_nothing_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path_pattern");  // %1: a token the service never issued
    QTest::addColumn<int>("status");
    QTest::newRow("open confirm page") << "GET"
                                       << "/confirm/%1" << 404;
    QTest::newRow("press confirm") << "POST"
                                   << "/confirm/%1" << 404;
    QTest::newRow("QR picture") << "GET"
                                << "/qr/%1.png" << 404;
    // Has no %1, so the replacement leaves this path as it is and the token part stays empty.
    QTest::newRow("empty token page") << "GET"
                                      << "/confirm/" << 404;
    // %3Cb%3E is <b> percent-encoded. If the error page repeated the decoded path unescaped, the
    // test would find the tag in the body.
    QTest::newRow("markup in token") << "GET"
                                     << "/confirm/%3Cb%3E%1" << 404;
}

void LoginProtocolTest::unknown_token_changes_nothing() {
    QFETCH(QString, method);
    QFETCH(QString, path_pattern);
    QFETCH(int, status);
    test::InProcessService service(options_with_font());
    QVERIFY2(service.started(), qPrintable(service.error()));
    const QString origin = service.origin();
    const QString real = token_of(test::create_code(probe, origin));
    // Differs from the real token in its last digit only.
    QString unknown = real;
    // A final 0 becomes 1 and any other digit becomes 0, so ...a0 gives ...a1 and ...7f gives
    // ...70. The result always differs, yet keeps the length and the hex form, so it is refused
    // for not being issued and not for its shape.
    unknown.back() = unknown.back() == u'0' ? u'1' : u'0';

    // replace() swaps the literal %1 and leaves the %3C and %3E escapes in the pattern alone.
    const QUrl url(origin + QString(path_pattern).replace("%1", unknown));
    const test::HttpResult result = method == "GET" ? probe.get(url) : probe.post(url, "");
    QCOMPARE(result.status, status);
    QVERIFY(!result.body.contains("<b>"));
    QCOMPARE(test::check_status(probe, origin, real), QString("waiting"));
    // A token never issued gets the same answer as one that ran out, so a check doesn't tell the
    // two apart.
    QCOMPARE(test::check_status(probe, origin, unknown), QString("expired"));
}

void LoginProtocolTest::malformed_request_gets_a_json_refusal_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    // The body column goes unused in this row, as the GET branch sends none.
    QTest::newRow("GET") << "GET" << QByteArray() << 405;
    QTest::newRow("empty POST") << "POST" << QByteArray() << 400;
    QTest::newRow("not JSON") << "POST" << QByteArray("action=create") << 400;
    QTest::newRow("truncated JSON") << "POST" << QByteArray(R"({"action": "cre)") << 400;
    QTest::newRow("array") << "POST" << QByteArray(R"(["create"])") << 400;
    QTest::newRow("no action") << "POST" << QByteArray("{}") << 400;
    QTest::newRow("unknown action") << "POST" << QByteArray(R"({"action": "delete"})") << 400;
    // From here to the null token the JSON is well formed, but a field is missing or isn't a
    // string; a number or null must be refused, not converted to text.
    QTest::newRow("action of wrong kind") << "POST" << QByteArray(R"({"action": 1})") << 400;
    QTest::newRow("check without token") << "POST" << QByteArray(R"({"action": "check"})") << 400;
    QTest::newRow("numeric token")
        << "POST" << QByteArray(R"({"action": "check", "qr_token": 12})") << 400;
    QTest::newRow("null token") << "POST" << QByteArray(R"({"action": "check", "qr_token": null})")
                                << 400;
    // The bytes FF and FE never occur in valid UTF-8, so the body fails as text before its action
    // matters.
    QTest::newRow("invalid UTF-8") << "POST" << QByteArray("{\"action\": \"\xff\xfe\"}") << 400;
}

void LoginProtocolTest::malformed_request_gets_a_json_refusal() {
    QFETCH(QString, method);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    test::InProcessService service(options_with_font());
    QVERIFY2(service.started(), qPrintable(service.error()));
    const QUrl api = test::login_api_url(service.origin());

    const test::HttpResult result = method == "GET" ? probe.get(api) : probe.post(api, body);
    QCOMPARE(result.status, status);
    // Only the start is compared, which leaves room for a charset after the type.
    QVERIFY(result.content_type.startsWith("application/json"));
    const QJsonObject reply = result.json();
    QCOMPARE(reply.value("success"), QJsonValue(false));
    QVERIFY(!reply.value("message").toString().isEmpty());
    // And the service goes on serving.
    QCOMPARE(test::create_code(probe, service.origin()).value("success"), QJsonValue(true));
}

void LoginProtocolTest::font_is_served_byte_for_byte() {
    test::InProcessService service(options_with_font());
    QVERIFY2(service.started(), qPrintable(service.error()));
    const test::HttpResult font = probe.get(QUrl(service.origin() + "/UKIJBasma.ttf"));
    QCOMPARE(font.status, 200);
    QCOMPARE(font.content_type, QByteArray("font/ttf"));
    QCOMPARE(font.body, font_bytes);

    // A missing font file doesn't keep the service from starting; only the font's own address
    // answers 404. Both services run at once here, each on its own port.
    auto missing_font = options_with_font();
    missing_font.font_file = font_dir.filePath("absent.ttf");
    test::InProcessService without_font(missing_font);
    QVERIFY2(without_font.started(), qPrintable(without_font.error()));
    QCOMPARE(probe.get(QUrl(without_font.origin() + "/UKIJBasma.ttf")).status, 404);
}

void LoginProtocolTest::confirm_page_escapes_the_nickname() {
    auto options = options_with_font();
    // Holds each character that matters in HTML: angle brackets, double quotes, an ampersand and
    // apostrophes.
    options.nickname = R"(<script>alert("x")</script> & 'q')";
    test::InProcessService service(options);
    QVERIFY2(service.started(), qPrintable(service.error()));
    const QString token = token_of(test::create_code(probe, service.origin()));
    const QUrl page_url(service.origin() + "/confirm/" + token);

    const QByteArray page = probe.get(page_url).body;
    // The GET has to come first: it scans the code, and this POST then completes the login and
    // returns the second page that shows the name.
    const QByteArray done = probe.post(page_url, "").body;
    for (const QByteArray& html : {page, done}) {
        QVERIFY(!html.contains("<script>"));
        // The expected text stops at the ampersand, which leaves open how the apostrophes around q
        // are written.
        QVERIFY(html.contains("&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp;"));
    }
}

void LoginProtocolTest::auto_confirm_scans_a_shown_code_then_completes() {
    // No delays at all: the pretended scan may come at once, yet never before the picture went
    // out, however late a client fetches it.
    auto options = options_with_font();
    options.auto_confirm = true;
    options.scan_delay = 0ms;
    options.confirm_delay = 0ms;
    test::InProcessService service(options);
    QVERIFY2(service.started(), qPrintable(service.error()));
    const QString origin = service.origin();
    const QString token = token_of(test::create_code(probe, origin));
    // With both delays at zero, a scan timed from the code's creation could already have happened.
    // "waiting" shows that the clock starts with the picture.
    QCOMPARE(test::check_status(probe, origin, token), QString("waiting"));

    const QUrl picture(origin + "/qr/" + token + ".png");
    const test::HttpResult shown = probe.get(picture);
    QCOMPARE(shown.status, 200);
    QVERIFY(shown.body.startsWith(PNG_SIGNATURE));
    // A second fetch (the same code shown again) starts no second scan.
    probe.get(picture);

    QTRY_COMPARE_WITH_TIMEOUT(test::check_status(probe, origin, token), QString("done"), 30000);
    const QStringList& log = service.log();
    // indexOf() gives -1 for a line that isn't there, so the check below fails for a missing line
    // as well as for the wrong order.
    const qsizetype scanned = log.indexOf("auto-confirm: code scanned");
    const qsizetype confirmed = log.indexOf("auto-confirm: login confirmed");
    QVERIFY2(scanned >= 0 && confirmed > scanned, qPrintable(log.join('\n')));
    // Counted only once the code is done, so a second scan set off by the repeated fetch has had
    // its chance to show.
    QCOMPARE(log.count("auto-confirm: code scanned"), 1);
}

void LoginProtocolTest::log_shows_each_request_without_tokens() {
    test::InProcessService service(options_with_font());
    QVERIFY2(service.started(), qPrintable(service.error()));
    const QString origin = service.origin();
    const QString token = token_of(test::create_code(probe, origin));
    probe.get(QUrl(origin + "/qr/" + token + ".png"));
    probe.get(QUrl(origin + "/confirm/" + token));
    probe.post(QUrl(origin + "/confirm/" + token), "");
    // Comes after the confirming POST, so that its log line reads "check: done" as expected below.
    test::check_status(probe, origin, token);

    const QString log = service.log().join('\n');
    // The whole log is joined and searched, so a token in any line fails the test, whichever
    // request put it there.
    QVERIFY2(!log.contains(token), qPrintable(log));
    // Not even a long piece of it.
    QVERIFY2(!log.contains(token.left(12)), qPrintable(log));
    for (const QString& expected :
         QStringList{"POST /api/wx_qr_login.php 200 create", "GET /qr/<token>.png 200",
                     "GET /confirm/<token> 200", "POST /confirm/<token> 200",
                     "POST /api/wx_qr_login.php 200 check: done"})
        QVERIFY2(log.contains(expected), qPrintable(expected + " missing from:\n" + log));
}

void LoginProtocolTest::redaction_hides_tokens_and_keeps_names_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("logged");
    // A real token, new on each run, so the rule is tried on what the service issues rather than
    // on one fixed sample.
    const QString token = local_service::new_token();
    QTest::newRow("QR picture") << "/qr/" + token + ".png"
                                << "/qr/<token>.png";
    QTest::newRow("confirm page") << "/confirm/" + token << "/confirm/<token>";
    // Never issued and not even hex: 18 letters, underscore and hyphen. It is hidden for its look
    // alone, whereas the longest such run in the names kept below is the 11 characters of
    // wx_qr_login.
    QTest::newRow("token-like word") << "/x/abcdefghijklmnop_-"
                                     << "/x/<token>";
    QTest::newRow("endpoint") << "/api/wx_qr_login.php"
                              << "/api/wx_qr_login.php";
    QTest::newRow("font") << "/UKIJBasma.ttf"
                          << "/UKIJBasma.ttf";
    QTest::newRow("avatar") << "/avatar.png"
                            << "/avatar.png";
}

void LoginProtocolTest::redaction_hides_tokens_and_keeps_names() {
    QFETCH(QString, path);
    QFETCH(QString, logged);
    // Calls the redaction directly, so no service is started for these rows.
    QCOMPARE(local_service::redact_tokens(path), logged);
}

// Sets up a QCoreApplication, which gives the network classes their event loop without needing a
// display; QImage works without a GUI application.
QTEST_GUILESS_MAIN(LoginProtocolTest)
#include "login_protocol_test.moc"
