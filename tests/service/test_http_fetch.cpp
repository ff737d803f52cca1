// Picture fetches and the plain GET: every listed picture format decoded by its content, the
// failures that yield a null image, and the exact request that goes out.
#include <QBuffer>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtTest>

#include "build_settings.h"
#include "scripted_server.h"
#include "service/http_fetch.h"
#include "service/service_endpoint.h"
#include "test_main.h"

using zavlo::test::ScriptedReply;
using zavlo::test::ScriptedServer;
using zavlo::test::ServerTls;
using namespace std::chrono_literals;

namespace {

// Served over https, which a QR picture may come from on any host.
constexpr auto QR = zavlo::PictureSource::QrCode;
// Rows with this value expect the server to answer or to break off by itself, so it only bounds a
// run that hangs.
constexpr int NORMAL_TIMEOUT_MS = 20000;
// Long enough for the TLS handshake and the reply head on a loaded machine.
constexpr int STALL_TIMEOUT_MS = 3000;

// Sixteen pixels square fits every format written below; the icon formats are the strict ones,
// since ICNS knows only certain sizes and 16 is among them.
QImage test_picture() {
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(QColor(0x33, 0x99, 0xcc));
    return image;
}

// The writer puts its output straight into bytes through the buffer. A format that cannot be
// written ends the whole program, because it means a missing image plugin on the machine and not a
// failed fetch.
QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image)) qFatal("cannot write a %s test picture", format);
    return bytes;
}

// A 3x2 uncompressed true-colour TGA 2.0, top row first, with no image id: its first bytes
// read like a cursor file's.
QByteArray tga_picture() {
    // The header is 18 bytes, and the fields not set below stay zero. Width and height are 16-bit
    // values with the low byte first, so bytes 13 and 15 remain zero for sizes this small.
    QByteArray bytes(18, '\0');
    bytes[2] = 2;      // uncompressed true colour
    bytes[12] = 3;     // width
    bytes[14] = 2;     // height
    bytes[16] = 24;    // bits per pixel
    bytes[17] = 0x20;  // origin at the top left
    // Six pixels of three bytes. TGA stores blue, green, red, so cc 99 33 is the colour #3399cc of
    // the other test pictures.
    for (int i = 0; i < 3 * 2; ++i) bytes += QByteArray("\xcc\x99\x33", 3);
    bytes += QByteArray(8, '\0');  // no extension or developer area
    // The signature has 17 characters; the length 18 takes in the literal's closing zero, which
    // the format requires. With the eight bytes before it this is the 26-byte footer.
    bytes += QByteArray("TRUEVISION-XFILE.", 18);
    return bytes;
}

// The smallest GIF: one transparent pixel.
QByteArray gif_picture() {
    return QByteArray::fromHex(
        "47494638396101000100800000ffffff00000021f90401000000002c00000000010001000002024401003b");
}

// A picture without pixels of its own: its size comes from the width and height attributes, the 20
// by 10 that the table expects.
QByteArray svg_picture() {
    return R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="10">)"
           R"(<rect width="20" height="10" fill="#3399cc"/></svg>)";
}

// Keeps the built-in base URL and changes only the time-out. A scripted server is then not the
// service origin, so a QR picture from it has to come over https, which is why most tests here ask
// for ServerTls::Trusted.
void set_request_timeout(int timeout_ms) {
    zavlo::set_service_endpoint_for_tests(
        {QString::fromUtf8(zavlo::API_BASE_URL), std::chrono::milliseconds(timeout_ms)});
}

}  // namespace

Q_DECLARE_METATYPE(ServerTls)
class HttpFetchTest : public QObject {
    Q_OBJECT

  private slots:
    // Runs before every row, so a test that needs another time-out or endpoint sets it in its own
    // body, after this.
    void init() { set_request_timeout(NORMAL_TIMEOUT_MS); }
    void cleanup() {
        zavlo::set_service_endpoint_for_tests(
            {QString::fromUtf8(zavlo::API_BASE_URL), zavlo::DEFAULT_REQUEST_TIMEOUT});
    }

    void decodes_by_content_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("size");
        const QImage picture = test_picture();
        // Qt can write these formats as well as read them, so their bytes are made on the spot. It
        // only reads GIF, TGA and SVG, which is why those three come from the helpers above.
        for (const char* format : {"png", "bmp", "jpeg", "webp", "ico", "tiff", "wbmp", "icns"}) {
            QTest::newRow(format) << encoded(picture, format) << picture.size();
        }
        QTest::newRow("gif") << gif_picture() << QSize(1, 1);
        QTest::newRow("tga") << tga_picture() << QSize(3, 2);
        QTest::newRow("svg") << svg_picture() << QSize(20, 10);
    }

    // Served as text under a misleading name: only the bytes tell the format.
    void decodes_by_content() {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, size);
        ScriptedServer server({.tls = ServerTls::Trusted});
        server.set_default("/avatar.txt", ScriptedReply::bytes(bytes, "text/plain"));
        const QImage image = zavlo::download_image(server.url("/avatar.txt"), QR);
        QVERIFY(!image.isNull());
        // Only the size is compared, because not every format keeps the colours: JPEG is lossy and
        // WBMP has just black and white.
        QCOMPARE(image.size(), size);
    }

    void null_image_data() {
        QTest::addColumn<ServerTls>("tls");
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<int>("timeout_ms");
        const QByteArray png = encoded(test_picture(), "png");
        const ScriptedReply picture = ScriptedReply::bytes(png, "image/png");
        // The body is a good picture, so only the status can make the result null.
        QTest::newRow("404 with a picture")
            << ServerTls::Trusted << ScriptedReply::bytes(png, "image/png", 404)
            << NORMAL_TIMEOUT_MS;
        // The bytes begin like a PNG signature and then break off into text, so a glance at the
        // start is not enough to accept them.
        QTest::newRow("garbage bytes")
            << ServerTls::Trusted
            << ScriptedReply::bytes("\x89PNG garbage, no picture", "image/png")
            << NORMAL_TIMEOUT_MS;
        QTest::newRow("empty body")
            << ServerTls::Trusted << ScriptedReply::bytes("", "image/png") << NORMAL_TIMEOUT_MS;
        // response() is the whole reply, head included. Taking half the picture's size off its end
        // removes only body bytes, while the head still announces the full length.
        QTest::newRow("body cut short")
            << ServerTls::Trusted
            << ScriptedReply::exact(picture.response().chopped(png.size() / 2))
            << NORMAL_TIMEOUT_MS;
        QTest::newRow("no answer")
            << ServerTls::Trusted << ScriptedReply::held() << STALL_TIMEOUT_MS;
        // The server would deliver a good picture, so the null image can only come from the
        // certificate check; the same holds for the wrong host name.
        QTest::newRow("untrusted certificate")
            << ServerTls::Untrusted << picture << NORMAL_TIMEOUT_MS;
        QTest::newRow("wrong host name") << ServerTls::WrongHost << picture << NORMAL_TIMEOUT_MS;
    }

    void null_image() {
        QFETCH(ServerTls, tls);
        QFETCH(ScriptedReply, reply);
        QFETCH(int, timeout_ms);
        // download_image takes no time-out of its own and uses the one of the service endpoint, so
        // it has to be set before the fetch.
        set_request_timeout(timeout_ms);
        ScriptedServer server({.tls = tls});
        server.set_default("/qr.png", reply);
        QVERIFY(zavlo::download_image(server.url("/qr.png"), QR).isNull());
    }

    // A good picture followed by filler, which the reader would never reach: past the size cap
    // it is cut off as it arrives, declared or not.
    void picture_size_cap_data() {
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<bool>("decoded");
        const QByteArray png = encoded(test_picture(), "png");
        const qint64 cap = zavlo::PICTURE_MAX_BYTES;
        // The generated filler comes on top of the picture, so its length is the cap less the
        // picture: with a PNG of 100 bytes, cap - 100 bytes follow. One more byte in the next row
        // has to fail.
        QTest::newRow("exactly the cap")
            << ScriptedReply::generated_body(cap - png.size(), "image/png", png) << true;
        QTest::newRow("one byte past the cap")
            << ScriptedReply::generated_body(cap - png.size() + 1, "image/png", png) << false;
        QTest::newRow("300 MB declared")
            << ScriptedReply::generated_body(300 * 1024 * 1024, "image/png", png) << false;
        QTest::newRow("endless") << ScriptedReply::generated_body(ScriptedReply::ENDLESS,
                                                                  "image/png", png)
                                 << false;
    }
    void picture_size_cap() {
        QFETCH(ScriptedReply, reply);
        QFETCH(bool, decoded);
        ScriptedServer server({.tls = ServerTls::Trusted});
        server.set_default("/qr.png", reply);
        // In the rows past the cap the picture at the front may have arrived complete. It still
        // must not be decoded, so the result depends on the length and not on the content.
        QCOMPARE(!zavlo::download_image(server.url("/qr.png"), QR).isNull(), decoded);
    }

    // A QR code only over https, except from the service origin itself on loopback; the rule
    // holds for every redirect too.
    void qr_code_over_plain_http_data() {
        // The column holds a word and not an address, because the servers' ports are known only
        // once the test has started them.
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("fetched");
        QTest::newRow("from the service origin") << QStringLiteral("service") << true;
        QTest::newRow("from another origin") << QStringLiteral("other") << false;
        QTest::newRow("redirected from the service to another origin")
            << QStringLiteral("redirect") << false;
    }
    void qr_code_over_plain_http() {
        QFETCH(QString, where);
        QFETCH(bool, fetched);
        const ScriptedReply png = ScriptedReply::bytes(encoded(test_picture(), "png"), "image/png");
        // Both servers run on loopback over plain http and differ only in their port. That is
        // enough to make them different origins.
        ScriptedServer service;
        ScriptedServer other;
        service.set_default("/qr.png", png);
        other.set_default("/qr.png", png);
        service.set_default("/moved.png",
                            ScriptedReply::bytes("moved", "text/html", 302,
                                                 {{"Location", other.url("/qr.png").toUtf8()}}));
        // Makes the first server the service origin. It can be done only now that the server has
        // its port, and it replaces the endpoint that init had set.
        zavlo::set_service_endpoint_for_tests(
            {service.url("/api"), std::chrono::milliseconds(NORMAL_TIMEOUT_MS)});
        const QString url = where == QLatin1String("service") ? service.url("/qr.png")
                            : where == QLatin1String("other") ? other.url("/qr.png")
                                                              : service.url("/moved.png");
        QCOMPARE(!zavlo::download_image(url, QR).isNull(), fetched);
        // Holds for all three rows: a forbidden address is turned down before a connection is
        // opened, not after its reply has come. Checking only for a null image would miss that
        // difference.
        QCOMPARE(other.connection_count(), 0);
    }

    // A checked name is connected to at the address that was checked, never looked up again;
    // the server still sees the name it was asked by.
    void connects_to_the_checked_address_data() {
        QTest::addColumn<ServerTls>("tls");
        QTest::newRow("http") << ServerTls::None;
        // The certificate names localhost: it is checked against the name, not the address.
        QTest::newRow("https") << ServerTls::Trusted;
    }
    void connects_to_the_checked_address() {
        QFETCH(ServerTls, tls);
        ScriptedServer server({.tls = tls});
        server.set_default("/a.png", ScriptedReply::bytes("picture", "image/png"));
        const QString scheme =
            tls == ServerTls::None ? QStringLiteral("http") : QStringLiteral("https");
        // Collects the addresses the callback is asked about. It is captured by reference and read
        // once the fetch has returned.
        QList<QHostAddress> asked;
        const auto body = zavlo::plain_get(zavlo::PlainGet{
            .url = QUrl(QStringLiteral("%1://localhost:%2/a.png").arg(scheme).arg(server.port())),
            .timeout = std::chrono::milliseconds(NORMAL_TIMEOUT_MS),
            .overall_limit = std::nullopt,
            .max_body_bytes = zavlo::PICTURE_MAX_BYTES,
            .may_connect =
                [&asked](const QUrl&, const QHostAddress& address) {
                    asked.append(address);
                    // The name localhost may also stand for the IPv6 address ::1. Only the IPv4
                    // one is allowed here, as the server listens there.
                    return address == QHostAddress(QHostAddress::LocalHost);
                },
        });
        // The result is an optional: it has to hold a value before the next line may read it. The
        // bytes come back undecoded, so the text "picture" will do as a body.
        QVERIFY(body);
        QCOMPARE(*body, QByteArray("picture"));
        // Asks for contains and not for equality, since the callback may have been asked about
        // other addresses of the name as well.
        QVERIFY(asked.contains(QHostAddress(QHostAddress::LocalHost)));
        // value(0) gives an empty record when nothing was received, so the comparison fails
        // cleanly where at(0) would stop the program.
        QCOMPARE(server.requests().value(0).header("Host"),
                 "localhost:" + QByteArray::number(server.port()));

        // Refused: nothing is sent.
        server.clear_requests();
        const auto refused = zavlo::plain_get(zavlo::PlainGet{
            .url = QUrl(QStringLiteral("%1://localhost:%2/a.png").arg(scheme).arg(server.port())),
            .timeout = std::chrono::milliseconds(NORMAL_TIMEOUT_MS),
            .overall_limit = std::nullopt,
            .max_body_bytes = zavlo::PICTURE_MAX_BYTES,
            .may_connect = [](const QUrl&, const QHostAddress&) { return false; },
        });
        QVERIFY(!refused);
        // Counts only from clear_requests on; without that call the first fetch would still be in
        // the record.
        QCOMPARE(server.count(), 0);
    }

    void only_http_and_https_are_fetched() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("local.png");
        QVERIFY(test_picture().save(path, "png"));
        // Shows that the file is a picture Qt can read. The null images below then come from the
        // refused address and not from a bad file.
        QVERIFY(!QImage(path).isNull());

        QVERIFY(zavlo::download_image(QUrl::fromLocalFile(path).toString(), QR).isNull());
        // A bare path has no scheme, and it is not taken for a local file either.
        QVERIFY(zavlo::download_image(path, QR).isNull());
        QVERIFY(zavlo::download_image(QStringLiteral("qrc:/local.png"), QR).isNull());
        QVERIFY(zavlo::download_image(QStringLiteral("ftp://127.0.0.1/local.png"), QR).isNull());
        QVERIFY(zavlo::download_image(QString(), QR).isNull());
        // The scheme is allowed, but there is no host to connect to.
        QVERIFY(zavlo::download_image(QStringLiteral("https://"), QR).isNull());

        // Nor does a redirect lead a fetch onto the local disk.
        ScriptedServer server({.tls = ServerTls::Trusted});
        // The first address is a good https one, so the scheme has to be checked again for the
        // redirect target. The file it names exists and would decode.
        server.set_default(
            "/avatar.png",
            ScriptedReply::bytes("moved", "text/html", 302,
                                 {{"Location", QUrl::fromLocalFile(path).toEncoded()}}));
        QVERIFY(zavlo::download_image(server.url("/avatar.png"), QR).isNull());
    }

    void follows_redirects() {
        ScriptedServer server({.tls = ServerTls::Trusted});
        server.set_default("/avatar.png", ScriptedReply::bytes("moved", "text/html", 301,
                                                               {{"Location", "/real.png"}}));
        server.set_default("/real.png",
                           ScriptedReply::bytes(encoded(test_picture(), "png"), "image/png"));
        QCOMPARE(zavlo::download_image(server.url("/avatar.png"), QR).size(),
                 test_picture().size());
        // One request for the old address and one for the new; the picture's size above already
        // shows that the second reply was the one decoded.
        QCOMPARE(server.requests().size(), 2);
        QVERIFY(server.requests().at(1).raw.startsWith("GET /real.png HTTP/1.1\r\n"));
    }

    void plain_get_sends_only_the_browser_agent() {
        ScriptedServer server({.tls = ServerTls::Trusted});
        // The length is given because the bytes contain zeros: without it the array would end
        // before the first one.
        const QByteArray font = QByteArray("\x00\x01\x00\x00font bytes\xff", 15);
        server.set_default("/UKIJBasma.ttf", ScriptedReply::bytes(font, "font/ttf"));
        const auto body = zavlo::plain_get(QUrl(server.url("/UKIJBasma.ttf")), 20s);
        QVERIFY(body);
        QCOMPARE(*body, font);

        QCOMPARE(server.requests().size(), 1);
        const zavlo::test::RecordedRequest request = server.requests().first();
        QVERIFY(request.raw.startsWith("GET /UKIJBasma.ttf HTTP/1.1\r\n"));
        // Differs from api_request, which names the application here and sends a JSON content type
        // even with a GET.
        QCOMPARE(request.header("User-Agent"), QByteArray("Mozilla/5.0"));
        QVERIFY(request.header("Content-Type").isNull());
        QVERIFY(request.header("Cookie").isNull());
        QVERIFY(request.body.isEmpty());
    }

    void plain_get_failures_data() {
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<int>("timeout_ms");
        // Four of the ten body bytes are missing, so 012345 arrives while the head announces more.
        // The two rows that use it differ only in whether the connection is closed or left open.
        const QByteArray cut_short =
            ScriptedReply::bytes("0123456789", "font/ttf").response().chopped(4);
        QTest::newRow("404") << ScriptedReply::bytes("gone", "text/html", 404) << NORMAL_TIMEOUT_MS;
        // The body looks like a good one, so the status alone has to make the fetch fail.
        QTest::newRow("500") << ScriptedReply::bytes("font", "font/ttf", 500) << NORMAL_TIMEOUT_MS;
        QTest::newRow("body cut short") << ScriptedReply::exact(cut_short) << NORMAL_TIMEOUT_MS;
        QTest::newRow("stalled mid-body")
            << ScriptedReply::exact_then_stall(cut_short) << STALL_TIMEOUT_MS;
        QTest::newRow("no answer within the caller's time-out")
            << ScriptedReply::held() << STALL_TIMEOUT_MS;
    }

    void plain_get_failures() {
        QFETCH(ScriptedReply, reply);
        QFETCH(int, timeout_ms);
        ScriptedServer server({.tls = ServerTls::Trusted});
        server.set_default("/UKIJBasma.ttf", reply);
        // The time-out is passed with the call; the endpoint keeps the 20 seconds that init gave
        // it.
        QVERIFY(!zavlo::plain_get(QUrl(server.url("/UKIJBasma.ttf")),
                                  std::chrono::milliseconds(timeout_ms)));
    }

    void plain_get_refuses_other_schemes() {
        QTemporaryDir dir;
        QFile file(dir.filePath("font.ttf"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("local");
        // Closing writes the buffered text to disk, so the file is there with its content when the
        // fetch is tried, and only its scheme can be the reason for the refusal.
        file.close();
        QVERIFY(!zavlo::plain_get(QUrl::fromLocalFile(file.fileName()), 20s));
        // The scheme is allowed here, but no one listens on the port: a refused connection gives
        // an empty result as well.
        QVERIFY(!zavlo::plain_get(
            QUrl(QStringLiteral("https://127.0.0.1:%1/f").arg(zavlo::test::unused_port())), 20s));
    }
};

ZAVLO_NETWORK_TEST_MAIN(HttpFetchTest)
#include "test_http_fetch.moc"
