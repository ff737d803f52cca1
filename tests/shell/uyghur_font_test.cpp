// The Uyghur font fetch: which family each server answer leaves in UYGHUR_FONT, what the request
// looks like, and that the login window's Uyghur labels are built with that family.
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "build_settings.h"
#include "login/wx_login_window.h"
#include "scripted_server.h"
#include "service/service_endpoint.h"
#include "shell/uyghur_font.h"
#include "shell/uyghur_font_cache.h"
#include "shell/uyghur_font_limits.h"
#include "shell/uyghur_font_refresh.h"

using zavlo::test::ScriptedReply;
using zavlo::test::ScriptedServer;

namespace {

const QByteArray FONT_PATH = "/UKIJBasma.ttf";
constexpr std::chrono::milliseconds SAFETY_TIMEOUT{10000};

QByteArray system_ukij_basma() {
    QFile file(QStringLiteral("/usr/share/fonts/truetype/fonts-ukij-uyghur/UKIJBasma.ttf"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool has_arabic_script(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() >= 0x0600 && c.unicode() <= 0x06FF) return true;
    }
    return false;
}

}  // namespace

class UyghurFontTest : public QObject {
    Q_OBJECT

  private slots:
    void init() { zavlo::UYGHUR_FONT = QString::fromLatin1(zavlo::DEFAULT_UYGHUR_FONT); }

    void family_after_fetch_data();
    void family_after_fetch();
    void trickled_font_gives_up_at_the_limit();
    void refresh_keeps_the_copy_against_a_huge_font();
    void request_is_a_plain_get_of_the_font_address();
    void login_labels_use_the_fetched_family_data();
    void login_labels_use_the_fetched_family();

  private:
    ScriptedServer server_;
};

void UyghurFontTest::family_after_fetch_data() {
    QTest::addColumn<QString>("before");  // left by an earlier pass
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("after");

    const QString basma = QStringLiteral("UKIJBasma");
    const QString real = QStringLiteral("UKIJ Basma");  // the family the real file declares
    const QString earlier = QStringLiteral("Earlier Family");
    // Network failures reset to the default, even when an earlier pass found another family.
    QTest::newRow("no service, first pass") << basma << "refused" << basma;
    QTest::newRow("no service, second pass") << earlier << "refused" << basma;
    QTest::newRow("404, second pass") << earlier << "404" << basma;
    QTest::newRow("500 with font bytes") << earlier << "500 font" << basma;
    // So does a body past the font's size cap, declared or endless: it is cut off, not held.
    QTest::newRow("past the size cap, second pass") << earlier << "200 huge" << basma;
    QTest::newRow("endless, second pass") << earlier << "200 endless" << basma;
    // Bytes that do not register keep whatever family there was.
    QTest::newRow("200 not a font, first pass") << basma << "200 junk" << basma;
    QTest::newRow("200 not a font, second pass") << earlier << "200 junk" << earlier;
    QTest::newRow("200 empty, second pass") << earlier << "200 empty" << earlier;
    // A real font gives its own family, whatever was there before.
    QTest::newRow("real font, first pass") << basma << "200 font" << real;
    QTest::newRow("real font, second pass") << earlier << "200 font" << real;
}

void UyghurFontTest::family_after_fetch() {
    QFETCH(QString, before);
    QFETCH(QString, answer);
    QFETCH(QString, after);
    const QByteArray font = system_ukij_basma();
    if (answer.contains(QLatin1String("font")) && font.isEmpty())
        QSKIP("fonts-ukij-uyghur is not installed");

    if (answer == QLatin1String("404")) server_.enqueue(FONT_PATH, ScriptedReply::json("{}", 404));
    if (answer == QLatin1String("500 font"))
        server_.enqueue(FONT_PATH, ScriptedReply::bytes(font, "font/ttf", 500));
    if (answer == QLatin1String("200 junk"))
        server_.enqueue(FONT_PATH, ScriptedReply::bytes("<html>no font here</html>", "font/ttf"));
    if (answer == QLatin1String("200 huge")) {
        // The real font with filler after it, which would register if it were read whole.
        server_.enqueue(FONT_PATH, ScriptedReply::generated_body(zavlo::UYGHUR_FONT_MAX_BYTES,
                                                                 "font/ttf", font));
    }
    if (answer == QLatin1String("200 endless"))
        server_.enqueue(FONT_PATH,
                        ScriptedReply::generated_body(ScriptedReply::ENDLESS, "font/ttf", font));
    if (answer == QLatin1String("200 empty"))
        server_.enqueue(FONT_PATH, ScriptedReply::bytes({}, "font/ttf"));
    if (answer == QLatin1String("200 font"))
        server_.enqueue(FONT_PATH, ScriptedReply::bytes(font, "application/octet-stream"));
    const quint16 port =
        answer == QLatin1String("refused") ? zavlo::test::unused_port() : server_.port();

    zavlo::UYGHUR_FONT = before;
    zavlo::load_uyghur_font(QUrl(QStringLiteral("http://127.0.0.1:%1/UKIJBasma.ttf").arg(port)),
                            SAFETY_TIMEOUT);
    QCOMPARE(zavlo::UYGHUR_FONT, after);
}

// A server that sends a byte now and then never lets a single wait time out; the whole fetch
// still ends at its limit and counts as a network failure.
void UyghurFontTest::trickled_font_gives_up_at_the_limit() {
    constexpr std::chrono::milliseconds limit{2000};
    ScriptedServer server;
    // Would take hours at this pace.
    server.enqueue(FONT_PATH, ScriptedReply::trickled(QByteArray(100000, 'x'), "font/ttf",
                                                      std::chrono::milliseconds(100)));
    zavlo::UYGHUR_FONT = QStringLiteral("Earlier Family");
    QElapsedTimer fetch;
    fetch.start();
    zavlo::load_uyghur_font(
        QUrl(QStringLiteral("http://127.0.0.1:%1/UKIJBasma.ttf").arg(server.port())), limit);
    QVERIFY(fetch.elapsed() >= limit.count());
    QVERIFY2(fetch.elapsed() < 60000, "only a safety net: the fetch must end at all");
    QCOMPARE(zavlo::UYGHUR_FONT, QStringLiteral("UKIJBasma"));
    QCOMPARE(server.count(FONT_PATH), 1);
}

// The background refresh cuts a body past the size cap off too; the kept copy stays as it was.
void UyghurFontTest::refresh_keeps_the_copy_against_a_huge_font() {
    QTemporaryDir cache;
    QVERIFY(cache.isValid());
    const QByteArray kept = QByteArray("\x00\x01\x00\x00", 4) + "kept font";
    QVERIFY(zavlo::write_cached_font(cache.path(), {kept, "\"v1\"", {}}));
    ScriptedServer server;
    // Begins like a font, so that it would be kept if it were read whole.
    server.set_default(
        FONT_PATH, ScriptedReply::generated_body(zavlo::UYGHUR_FONT_MAX_BYTES, "font/ttf", kept));
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/UKIJBasma.ttf").arg(server.port()));
    QCOMPARE(zavlo::refresh_cached_font(url, SAFETY_TIMEOUT, cache.path()),
             zavlo::FontRefresh::Failed);
    const std::optional<zavlo::CachedFont> after = zavlo::read_cached_font(cache.path());
    QVERIFY(after);
    QCOMPARE(after->bytes, kept);
    QCOMPARE(server.count(FONT_PATH), 1);
}

// The default fetch goes to the root of the service host, outside "/api", with nothing of the
// program's own but the browser-like user agent.
void UyghurFontTest::request_is_a_plain_get_of_the_font_address() {
    if (QLatin1String(zavlo::SERVICE_ORIGIN) != QLatin1String("http://127.0.0.1:47801"))
        QSKIP("built for another service origin");
    const QByteArray font = system_ukij_basma();
    if (font.isEmpty()) QSKIP("fonts-ukij-uyghur is not installed");
    ScriptedServer service({.port = 47801});
    QVERIFY(service.listening());
    service.set_default(FONT_PATH, ScriptedReply::bytes(font, "font/ttf"));

    zavlo::load_uyghur_font();

    QCOMPARE(zavlo::UYGHUR_FONT, QStringLiteral("UKIJ Basma"));
    const auto requests = service.requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].method, QByteArray("GET"));
    QCOMPARE(requests[0].path, FONT_PATH);
    QCOMPARE(requests[0].header("User-Agent"), QByteArray("Mozilla/5.0"));
    QVERIFY(requests[0].header("Content-Type").isEmpty());
    QVERIFY(requests[0].body.isEmpty());
}

void UyghurFontTest::login_labels_use_the_fetched_family_data() {
    QTest::addColumn<bool>("serve_font");
    QTest::addColumn<QString>("family");
    QTest::newRow("no service") << false << QStringLiteral("UKIJBasma");
    QTest::newRow("real font") << true << QStringLiteral("UKIJ Basma");
}

void UyghurFontTest::login_labels_use_the_fetched_family() {
    QFETCH(bool, serve_font);
    QFETCH(QString, family);
    const QByteArray font = system_ukij_basma();
    if (serve_font && font.isEmpty()) QSKIP("fonts-ukij-uyghur is not installed");
    if (serve_font) server_.enqueue(FONT_PATH, ScriptedReply::bytes(font, "font/ttf"));
    const quint16 port = serve_font ? server_.port() : zavlo::test::unused_port();
    // The window's own requests go nowhere; only its labels matter here.
    zavlo::set_service_endpoint_for_tests(
        {QStringLiteral("http://127.0.0.1:%1/api").arg(zavlo::test::unused_port()),
         SAFETY_TIMEOUT});

    zavlo::UYGHUR_FONT = QStringLiteral("Stale Family");
    zavlo::load_uyghur_font(QUrl(QStringLiteral("http://127.0.0.1:%1/UKIJBasma.ttf").arg(port)),
                            SAFETY_TIMEOUT);
    zavlo::WxLoginWindow window;

    int uyghur_labels = 0;
    for (QLabel* label : window.findChildren<QLabel*>()) {
        if (!has_arabic_script(label->text())) continue;
        ++uyghur_labels;
        label->ensurePolished();
        QVERIFY2(label->font().family() == family, qPrintable(label->text()));
    }
    QCOMPARE(uyghur_labels, 4);  // subtitle, refresh caption, support line, company line
}

QTEST_MAIN(UyghurFontTest)
#include "uyghur_font_test.moc"
