// The user card inside a real main window: its widgets, the avatar fetched from a local server
// and painted as a circle, failed fetches, a window destroyed while its fetch is stalled, and
// logout's question (Yes ends the event loop with the restart code; No changes nothing). Runs on
// a rig with no audio device.
#include <QBuffer>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>

#include "audio_rig.h"
#include "build_settings.h"
#include "painted_colours.h"
#include "recording_prompter.h"
#include "scripted_server.h"
#include "service/service_endpoint.h"
#include "service/workers.h"
#include "support/plain_label.h"
#include "tls_fixtures.h"
#include "ui/main_window.h"
#include "ui/window_captions.h"
#include "ui/window_parts.h"

using zavlo::Json;
using zavlo::MainWindow;
using zavlo::test::RecordingPrompter;
using zavlo::test::ScriptedReply;
using zavlo::test::ScriptedServer;

using zavlo::test::describe;
using zavlo::test::ink;
using zavlo::test::near_colour;
using zavlo::test::painted;

namespace {

// Encodes in memory. The format has to be named because a buffer has no file name to take it from,
// and the buffer must be open before save() writes to it.
QByteArray png_of(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Twice as wide as high, so the picture goes through the crop too; one plain colour, so scaling
// cannot change the colour at the centre.
QByteArray red_png() {
    QImage image(80, 40, QImage::Format_RGB32);
    image.fill(Qt::red);
    return png_of(image);
}

// Finds the card by its place, the first item of the central layout, and not through the window's
// accessors. That lets card_widgets check the accessor against it. Null if that item is no QFrame.
QFrame* user_card_of(MainWindow& window) {
    return qobject_cast<QFrame*>(window.centralWidget()->layout()->itemAt(0)->widget());
}

// The empty first choice forces the lookup on to `avatar`.
Json record_with_avatar(const QString& url) {
    return Json{{"nickname", "主播"}, {"headimgurl", ""}, {"avatar", url.toStdString()}};
}

// Avatars come from loopback only when it is the service's own origin: the server stands in for
// the service.
void serve_as_the_service(const ScriptedServer& server) {
    zavlo::set_service_endpoint_for_tests(
        {server.origin() + QStringLiteral("/api"), zavlo::DEFAULT_REQUEST_TIMEOUT});
}

// The fetch was started, delivered nothing and went; the placeholder stays.
void keeps_the_placeholder_after_its_fetch(MainWindow& window) {
    const QPointer<zavlo::ImageDownloadWorker> worker = zavlo::user_card(window)->avatar_download();
    QVERIFY(!worker.isNull());
    QTRY_VERIFY_WITH_TIMEOUT(worker.isNull(), 30000);  // delivered, then gone
    QCOMPARE(zavlo::avatar_label(window)->text(), QStringLiteral("👤"));
    QVERIFY(zavlo::avatar_label(window)->pixmap().isNull());
}

}  // namespace

class UserCardWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<zavlo::test::AudioRig> rig_;

  private slots:
    void initTestCase() {
        rig_ =
            std::make_unique<zavlo::test::AudioRig>(zavlo::test::AudioRig::Options{.empty = true});
        QVERIFY2(rig_->ok(), qPrintable(rig_->error()));
    }
    void cleanupTestCase() { rig_.reset(); }
    void cleanup() {
        zavlo::set_service_endpoint_for_tests(
            {QString::fromUtf8(zavlo::API_BASE_URL), zavlo::DEFAULT_REQUEST_TIMEOUT});
    }

    void card_widgets() {
        // Nine characters, one over the limit, so the label checked below must show the cut form.
        MainWindow window(Json{{"nickname", "一二三四五六七八九"}});
        QVERIFY(zavlo::user_card(window)->avatar_download().isNull());  // no address, no fetch
        QFrame* card = user_card_of(window);
        QCOMPARE(card, zavlo::user_card(window));
        QCOMPARE(card->minimumHeight(), 54);
        QCOMPARE(card->maximumHeight(), 54);
        auto* layout = qobject_cast<QHBoxLayout*>(card->layout());
        QVERIFY(layout);
        QCOMPARE(layout->count(), 4);
        // Colours and positions are read from the laid-out card, so the window has to be shown and
        // exposed first.
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // A violet gradient, darker to the right, inside a violet border.
        const QImage card_face = painted(card);
        // Returns an empty string on a match and "wanted != got" otherwise. Comparing that with
        // QString() makes a failure print both colours, which a plain QVERIFY would not.
        const auto expect = [](const QColor& got, const char* wanted, int tolerance) {
            return near_colour(got, QColor(wanted), tolerance) ? QString()
                                                               : wanted + (" != " + describe(got));
        };
        const int middle = card->height() / 2;
        // Four pixels in from either side is clear of the border but still close to the gradient's
        // ends; the third sample, in row 0, is the border itself.
        QCOMPARE(expect(card_face.pixelColor(4, middle), "#4C1D95", 6), QString());
        QCOMPARE(expect(card_face.pixelColor(card->width() - 4, middle), "#2E1065", 6), QString());
        QCOMPARE(expect(card_face.pixelColor(card->width() / 2, 0), "#6D28D9", 6), QString());

        QCOMPARE(layout->itemAt(0)->widget(), zavlo::avatar_label(window));
        QCOMPARE(zavlo::avatar_label(window)->size(), QSize(36, 36));
        // Equal minimum and maximum sizes keep the layout from stretching the label, which would
        // distort the circle.
        QCOMPARE(zavlo::avatar_label(window)->minimumSize(),
                 zavlo::avatar_label(window)->maximumSize());
        QCOMPARE(zavlo::avatar_label(window)->alignment(), Qt::AlignCenter);
        QCOMPARE(zavlo::avatar_label(window)->text(), QStringLiteral("👤"));
        // The placeholder: a dark violet disc in a violet ring.
        const QImage avatar = painted(zavlo::avatar_label(window));
        // Column 18 runs down the middle of the label: y = 1 meets the ring, y = 4 the disc just
        // inside it.
        QCOMPARE(expect(avatar.pixelColor(18, 1), "#6D28D9", 12), QString());
        QCOMPARE(expect(avatar.pixelColor(18, 4), "#2E1065", 6), QString());

        auto* info = qobject_cast<QLabel*>(layout->itemAt(1)->widget());
        QCOMPARE(info->text(), QStringLiteral("一二三四五六七八.."));
        QCOMPARE(expect(ink(info), "#FFFFFF", 16), QString());
        // The stretch between name and button takes up the spare width and so keeps the button at
        // the right edge.
        QVERIFY(layout->itemAt(2)->spacerItem() != nullptr);

        auto* logout = qobject_cast<QPushButton*>(layout->itemAt(3)->widget());
        QCOMPARE(logout->text(), QStringLiteral("×"));
        QCOMPARE(logout->minimumSize(), QSize(32, 32));
        QCOMPARE(logout->maximumSize(), QSize(32, 32));
        QCOMPARE(logout->toolTip(), zavlo::LOGOUT_TOOLTIP);
        QCOMPARE(logout, zavlo::logout_button(window));
        // A red cross.
        QCOMPARE(expect(ink(logout), "#F87171", 24), QString());
    }

    // A nickname is the user's own text: markup in it is shown as it stands, after the cut.
    void nickname_markup_is_shown_literally_data() {
        QTest::addColumn<QString>("nickname");
        QTest::addColumn<QString>("shown");
        // Exactly 8 characters, so this one passes whole.
        QTest::newRow("bold tags") << QStringLiteral("<b>x</b>") << QStringLiteral("<b>x</b>");
        QTest::newRow("font tag, cut")
            << QStringLiteral("<font size=7>大</font>") << QStringLiteral("<font si..");
        // Nine characters as typed: the cut counts the raw text, not the <i> it would decode to,
        // and drops the last semicolon.
        QTest::newRow("entity") << QStringLiteral("&lt;i&gt;") << QStringLiteral("&lt;i&gt..");
    }
    void nickname_markup_is_shown_literally() {
        QFETCH(QString, nickname);
        QFETCH(QString, shown);
        MainWindow window(Json{{"nickname", nickname.toStdString()}});
        auto* info = qobject_cast<QLabel*>(user_card_of(window)->layout()->itemAt(1)->widget());
        QVERIFY(info);
        QCOMPARE(info->text(), shown);
        // text() returns the source string even when a label renders it as rich text, so the
        // comparison above cannot show how it is displayed.
        QVERIFY(zavlo::test::shows_literally(info));
    }

    // `headimgurl` is empty, so the picture comes from `avatar`; it ends up a 36 x 36 circle.
    void avatar_arrives_as_a_circle() {
        ScriptedServer server;
        server.set_default("/face.png", ScriptedReply::bytes(red_png(), "image/png"));
        serve_as_the_service(server);
        MainWindow window(record_with_avatar(server.url("/face.png")));
        QVERIFY(!zavlo::user_card(window)->avatar_download().isNull());
        QTRY_VERIFY_WITH_TIMEOUT(!zavlo::avatar_label(window)->pixmap().isNull(), 30000);
        QCOMPARE(server.requests().value(0).method, QByteArray("GET"));
        QCOMPARE(server.requests().value(0).path, QByteArray("/face.png"));
        QCOMPARE(zavlo::avatar_label(window)->text(), QString());
        const QImage shown =
            zavlo::avatar_label(window)->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(shown.size(), QSize(36, 36));
        QCOMPARE(qAlpha(shown.pixel(0, 0)), 0);
        QCOMPARE(shown.pixelColor(18, 18), QColor(Qt::red));
    }

    // A failed fetch or a body that is no picture leaves the placeholder, silently.
    void failed_fetch_keeps_the_placeholder_data() {
        QTest::addColumn<ScriptedReply>("reply");
        QTest::newRow("404") << ScriptedReply::bytes("<h1>gone</h1>", "text/html", 404);
        QTest::newRow("not a picture")
            << ScriptedReply::bytes("these bytes are no picture", "image/png");
    }
    void failed_fetch_keeps_the_placeholder() {
        QFETCH(ScriptedReply, reply);
        ScriptedServer server;
        server.set_default("/a.png", reply);
        serve_as_the_service(server);
        MainWindow window(Json{{"head_img_url", server.url("/a.png").toStdString()}});
        keeps_the_placeholder_after_its_fetch(window);
        if (QTest::currentTestFailed()) return;
    }

    // An avatar address on this machine that is not the service's origin is never asked: the
    // record must not make the program probe the host's own machine or network. The fetch fails
    // as any failed fetch does, and the placeholder stays.
    void local_avatar_is_refused_data() {
        QTest::addColumn<QString>("address");  // %1: the port of a server that would answer
        QTest::newRow("loopback address") << QStringLiteral("http://127.0.0.1:%1/face.png");
        QTest::newRow("loopback over https") << QStringLiteral("https://127.0.0.1:%1/face.png");
        QTest::newRow("name that resolves to loopback")
            << QStringLiteral("http://localhost:%1/face.png");
        QTest::newRow("loopback written as IPv6")
            << QStringLiteral("http://[::ffff:127.0.0.1]:%1/face.png");
        QTest::newRow("other loopback address") << QStringLiteral("http://127.1.2.3:%1/face.png");
    }
    void local_avatar_is_refused() {
        QFETCH(QString, address);
        ScriptedServer service;
        serve_as_the_service(service);
        ScriptedServer elsewhere;
        elsewhere.set_default("/face.png", ScriptedReply::bytes(red_png(), "image/png"));
        MainWindow window(record_with_avatar(address.arg(elsewhere.port())));
        keeps_the_placeholder_after_its_fetch(window);
        if (QTest::currentTestFailed()) return;
        QCOMPARE(elsewhere.connection_count(), 0);
    }

    // A redirect from the service to a local address is checked as the first address is.
    void redirect_to_a_local_avatar_is_refused() {
        ScriptedServer elsewhere;
        elsewhere.set_default("/face.png", ScriptedReply::bytes(red_png(), "image/png"));
        ScriptedServer service;
        service.set_default(
            "/face.png", ScriptedReply::bytes("moved", "text/html", 302,
                                              {{"Location", elsewhere.url("/face.png").toUtf8()}}));
        serve_as_the_service(service);
        MainWindow window(record_with_avatar(service.url("/face.png")));
        const QPointer<zavlo::ImageDownloadWorker> worker =
            zavlo::user_card(window)->avatar_download();
        QTRY_VERIFY_WITH_TIMEOUT(worker.isNull(), 30000);
        QCOMPARE(service.count("/face.png"), 1);
        QVERIFY(zavlo::avatar_label(window)->pixmap().isNull());
        QCOMPARE(elsewhere.connection_count(), 0);
    }

    // The window goes while the server holds the picture back; the picture is then delivered to
    // whoever still listens, and the destroyed window neither crashes nor receives it.
    void window_destroyed_during_a_stalled_fetch() {
        ScriptedServer server;
        server.set_default("/slow.png", ScriptedReply::held());
        serve_as_the_service(server);
        auto window = std::make_unique<MainWindow>(record_with_avatar(server.url("/slow.png")));
        const QPointer<zavlo::ImageDownloadWorker> worker =
            zavlo::user_card(*window)->avatar_download();
        QVERIFY(!worker.isNull());
        QImage delivered;
        QObject listener;
        connect(worker, &zavlo::ImageDownloadWorker::finished, &listener,
                [&](const QImage& image) { delivered = image; });
        QVERIFY(server.wait_for_requests(1));

        window.reset();
        server.release_held("/slow.png", ScriptedReply::bytes(red_png(), "image/png"));
        QTRY_VERIFY_WITH_TIMEOUT(!delivered.isNull(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(worker.isNull(), 30000);
    }

    // 1000 is the code logout passes to the event loop; -7 comes from this test's own timer and
    // means that the loop was still running after the click.
    void logout_data() {
        QTest::addColumn<bool>("yes");
        QTest::addColumn<int>("exit_code");
        QTest::newRow("Yes ends the pass for a new login") << true << 1000;
        QTest::newRow("No changes nothing") << false << -7;
    }
    void logout() {
        QFETCH(bool, yes);
        QFETCH(int, exit_code);
        // Declared before the window so that it outlives it. It is passed to the constructor, not
        // attached, so its destructor has no window to restore.
        RecordingPrompter prompter;
        prompter.replies = {yes};
        MainWindow window(Json{{"nickname", "主播"}}, prompter);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // Ends the loop with -7 unless logout ended it first.
        QTimer still_running;
        still_running.setSingleShot(true);
        connect(&still_running, &QTimer::timeout, [] { QCoreApplication::exit(-7); });
        // The click waits for the loop to start, because exit() has no effect before exec(). The
        // prompter answers without blocking, so logout has finished when click() returns and the
        // timer starts.
        QTimer::singleShot(0, &window, [&] {
            zavlo::logout_button(window)->click();
            still_running.start(0);
        });
        QCOMPARE(QApplication::exec(), exit_code);

        // A single box shows that the question was asked once and that no further message
        // followed.
        QCOMPARE(prompter.boxes.size(), std::size_t(1));
        QCOMPARE(prompter.boxes.front().icon, QMessageBox::Question);
        QCOMPARE(prompter.boxes.front().title, zavlo::LOGOUT_TITLE);
        QCOMPARE(prompter.boxes.front().text, zavlo::LOGOUT_QUESTION);
        QCOMPARE(prompter.boxes.front().parent, &window);
        // logout itself neither closes the window nor stops its timer.
        QVERIFY(window.isVisible());
        // Checked for both answers: even after Yes, ending the loop leaves the window as it was.
        QVERIFY(zavlo::meter_timer(window)->isActive());
    }
};

// Written out in place of QTEST_MAIN so that clear_proxy_environment() runs before the application
// object exists.
int main(int argc, char** argv) {
    zavlo::test::clear_proxy_environment();
    QApplication app(argc, argv);
    UserCardWindowTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "user_card_window_test.moc"
