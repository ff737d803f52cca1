// api_request against real sockets: a scripted HTTPS server on 127.0.0.1 answers, stalls,
// closes or sends exact bytes, and records the exact request bytes.
#include <QtTest>

#include "build_settings.h"
#include "scripted_server.h"
#include "service/api_client.h"
#include "service/body_limits.h"
#include "service/service_endpoint.h"
#include "support/json_in_tests.h"
#include "test_main.h"

using zavlo::Json;
using zavlo::test::ScriptedReply;
using zavlo::test::ScriptedServer;
using zavlo::test::ServerTls;
using namespace std::chrono_literals;

namespace {

// Runs api_request against scripted replies and compares the whole answer, dumped back to text,
// with the expected bytes. Each test starts a ScriptedServer, registers a reply under a path,
// points the shared service endpoint at it and only then makes the call, which returns when the
// exchange is over. Afterwards the server's record shows what was sent and how often. Slots ending
// in _data fill the table for the slot of the same name, which runs once per row. The endpoint
// outlives a test, so cleanup puts the built-in one back.
enum class Target { Server, Refused, Unresolved, Unusable };

// Long enough for a loaded machine; the stall rows use the short one.
constexpr int NORMAL_TIMEOUT_MS = 20000;
// Long enough for the TLS handshake and the reply head on a loaded machine.
constexpr int STALL_TIMEOUT_MS = 3000;
// The base URL that the tests set ends in /api and the calls pass wx_qr_login.php; joined by a
// slash they give this path. The scripted reply is registered under it, so a change to either part
// has to be made here too.
const QByteArray LOGIN_PATH = "/api/wx_qr_login.php";

// Builds the expected text with the same JSON type the requests use, which keeps members in the
// order they are added. As the comparison is byte for byte, success has to be set before message:
// failure("请求失败") gives {"success":false,"message":"请求失败"}.
QByteArray failure(const char* message) {
    Json reply = Json::object();
    reply["success"] = false;
    reply["message"] = message;
    return QByteArray::fromStdString(reply.dump());
}

// The body is sent as given, with its spaces or broken bytes, so a row can hold text that is not
// JSON at all. Headers in extra go out besides the content type.
ScriptedReply json_reply(int status, const QByteArray& body,
                         const ScriptedReply::Headers& extra = {}) {
    return ScriptedReply::bytes(body, "application/json", status, extra);
}

// A response head that promises more body bytes than follow.
QByteArray truncated_response(int status, const QByteArray& partial_body) {
    // Content-Length is fixed at 200, so partial_body has to stay shorter than that to count as
    // cut off: {"success": true} is 17 bytes and leaves 183 that never come. Whether the
    // connection then stays open or closes is chosen by the caller, with exact_then_stall or
    // exact.
    return "HTTP/1.1 " + QByteArray::number(status) +
           " Scripted\r\nContent-Type: application/json\r\nContent-Length: 200\r\n\r\n" +
           partial_body;
}

// Leaves out the endpoint's third member, the limit for the whole exchange, which so keeps its
// default. hostile_replies needs its own value there and sets the endpoint directly.
void point_client_at(const QString& api_base_url, int timeout_ms) {
    zavlo::set_service_endpoint_for_tests({api_base_url, std::chrono::milliseconds(timeout_ms)});
}

}  // namespace

// Lets the enum be a table column, since addColumn and QFETCH handle values through Qt's meta-type
// system. The macro has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Target)
Q_DECLARE_METATYPE(ServerTls)
class ApiRequestTest : public QObject {
    Q_OBJECT

  private slots:
    // QtTest runs this after every test function and every data row, failed ones included. Without
    // it a three-second time-out or the address of a server that is gone would carry over into the
    // next one.
    void cleanup() {
        zavlo::set_service_endpoint_for_tests(
            {QString::fromUtf8(zavlo::API_BASE_URL), zavlo::DEFAULT_REQUEST_TIMEOUT});
    }

    // The rows fix three kinds of answer. An object in the body is passed on whatever the status.
    // An error status without a usable object becomes "HTTP错误: " and the number. Everything else
    // ends in one of two fixed messages, which differ in whether a connection was ever
    // established.
    void outcome_data() {
        QTest::addColumn<Target>("target");
        QTest::addColumn<ServerTls>("tls");
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<int>("timeout_ms");
        QTest::addColumn<QByteArray>("expected");

        // The same object with and without spaces: the answer is parsed and dumped again, so the
        // spaces go. The member order has to survive, and so does the token 12345678901, which
        // does not fit into 32 bits.
        const QByteArray object =
            R"({"success": true, "message": "", "data": {"qr_token": 12345678901, "qr_image_url": "https://127.0.0.1/q.png"}})";
        const QByteArray object_compact =
            R"({"success":true,"message":"","data":{"qr_token":12345678901,"qr_image_url":"https://127.0.0.1/q.png"}})";
        // Expected where no usable connection came about: refused, unresolved, or given up during
        // the TLS handshake. request_failed covers what goes wrong later, and also an address that
        // cannot be used at all.
        const QByteArray not_delivered = failure("网络连接失败");
        const QByteArray request_failed = failure("请求失败");
        // The parameter types do some of the work: QtTest checks each streamed value against its
        // column's type, and the {} that some rows pass becomes a ScriptedReply only because the
        // parameter says so.
        const auto row = [](const char* name, Target target, ServerTls tls, ScriptedReply reply,
                            int timeout_ms, QByteArray expected) {
            QTest::newRow(name) << target << tls << reply << timeout_ms << expected;
        };

        row("200 with an object", Target::Server, ServerTls::Trusted, json_reply(200, object),
            NORMAL_TIMEOUT_MS, object_compact);
        // The declared charset must not decide how the body is decoded: read as latin-1, 中文 would
        // come back as six wrong characters. The number 1 also stays a number and is not turned
        // into true.
        row("200 with an object declared as latin-1 html", Target::Server, ServerTls::Trusted,
            ScriptedReply::bytes(R"({"success": 1, "message": "中文"})",
                                 "text/html; charset=iso-8859-1"),
            NORMAL_TIMEOUT_MS, R"({"success":1,"message":"中文"})");
        // The scheme comes from server.url, so outcome handles this row like the https ones.
        row("200 over plain http", Target::Server, ServerTls::None, json_reply(200, object),
            NORMAL_TIMEOUT_MS, object_compact);
        // The three bytes stand before an otherwise good object. With status 200 there is no HTTP
        // error to report, so the general message is expected.
        row("200 with a byte-order mark", Target::Server, ServerTls::Trusted,
            json_reply(200, "\xEF\xBB\xBF" + object), NORMAL_TIMEOUT_MS, request_failed);
        // Valid JSON around a good object still fails, because only an object at the top counts as
        // a reply. The same shape with status 500 is reported by its status further down.
        row("200 with an array", Target::Server, ServerTls::Trusted,
            json_reply(200, "[" + object + "]"), NORMAL_TIMEOUT_MS, request_failed);
        // In UTF-8 the byte E9 opens a three-byte sequence, but here a quote follows it. The text
        // is refused as a whole and not repaired with a replacement character.
        row("200 with invalid UTF-8", Target::Server, ServerTls::Trusted,
            json_reply(200, "{\"success\": true, \"message\": \"caf\xE9\"}"), NORMAL_TIMEOUT_MS,
            request_failed);
        row("200 with html", Target::Server, ServerTls::Trusted,
            ScriptedReply::bytes("<html>ok</html>", "text/html"), NORMAL_TIMEOUT_MS,
            request_failed);
        row("200 with an empty body", Target::Server, ServerTls::Trusted, json_reply(200, ""),
            NORMAL_TIMEOUT_MS, request_failed);
        row("404 with html", Target::Server, ServerTls::Trusted,
            ScriptedReply::bytes("<html>Not Found</html>", "text/html", 404), NORMAL_TIMEOUT_MS,
            failure("HTTP错误: 404"));
        // The header offers Basic authentication, which Qt treats as an authentication error of
        // its own. The service's object still has to come through as the answer.
        row("401 with an object", Target::Server, ServerTls::Trusted,
            json_reply(401, R"({"success": false, "message": "未授权"})",
                       {{"WWW-Authenticate", "Basic realm=\"zavlo\""}}),
            NORMAL_TIMEOUT_MS, R"({"success":false,"message":"未授权"})");
        // The status does not alter the object: success stays true even with a 500. A caller that
        // looks only at success therefore sees the service's word, not the status.
        row("500 with an object", Target::Server, ServerTls::Trusted,

            json_reply(500, R"({"success": true, "message": "服务器忙", "data": {}})"),
            NORMAL_TIMEOUT_MS, R"({"success":true,"message":"服务器忙","data":{}})");
        // An object without success is passed on as it is and no member is added, so callers have
        // to cope with its absence.
        row("502 with an object", Target::Server, ServerTls::Trusted,
            json_reply(502, R"({"message": "网关"})"), NORMAL_TIMEOUT_MS, R"({"message":"网关"})");
        row("500 with an array", Target::Server, ServerTls::Trusted,
            json_reply(500, R"([{"success": true}])"), NORMAL_TIMEOUT_MS, failure("HTTP错误: 500"));
        row("503 with invalid UTF-8", Target::Server, ServerTls::Trusted,
            json_reply(503, "{\"message\": \"\xFF\"}"), NORMAL_TIMEOUT_MS,
            failure("HTTP错误: 503"));
        // The 17 bytes that arrive would parse on their own, so the row proves that a body shorter
        // than its declared length is not used. Only the time-out ends the wait, hence the short
        // one.
        row("headers then stall mid-body", Target::Server, ServerTls::Trusted,
            ScriptedReply::exact_then_stall(truncated_response(200, R"({"success": true})")),
            STALL_TIMEOUT_MS, request_failed);
        // The same cut-off body, but the status had already arrived with the head, so it decides
        // the message.
        row("error status then stall mid-body", Target::Server, ServerTls::Trusted,
            ScriptedReply::exact_then_stall(truncated_response(500, R"({"success": true})")),
            STALL_TIMEOUT_MS, failure("HTTP错误: 500"));
        // Here the server closes the connection, which ends the transfer at once; the long
        // time-out is never waited for.
        row("connection dropped mid-body", Target::Server, ServerTls::Trusted,
            ScriptedReply::exact(truncated_response(200, R"({"success": true})")),
            NORMAL_TIMEOUT_MS, request_failed);
        // The request did reach the server, so this is not reported as a failed connection,
        // although nothing came back.
        row("no answer after the request", Target::Server, ServerTls::Trusted,
            ScriptedReply::held(), STALL_TIMEOUT_MS, request_failed);
        row("no answer after the request over plain http", Target::Server, ServerTls::None,
            ScriptedReply::held(), STALL_TIMEOUT_MS, request_failed);
        row("closed after the request", Target::Server, ServerTls::Trusted,
            ScriptedReply::hang_up(), NORMAL_TIMEOUT_MS, request_failed);
        // The TCP connection opens, but without a finished handshake no request can be sent, so
        // the outcome is that of a failed connection.
        row("TLS handshake never answered", Target::Server, ServerTls::NeverHandshakes, {},
            STALL_TIMEOUT_MS, not_delivered);
        // The server holds a good reply ready. If the certificate were accepted, the row would get
        // that object instead of the failure.
        row("untrusted certificate", Target::Server, ServerTls::Untrusted, json_reply(200, object),
            NORMAL_TIMEOUT_MS, not_delivered);
        row("wrong host name", Target::Server, ServerTls::WrongHost, json_reply(200, object),
            NORMAL_TIMEOUT_MS, not_delivered);
        row("connection refused", Target::Refused, ServerTls::Trusted, {}, NORMAL_TIMEOUT_MS,
            not_delivered);
        row("name not resolved", Target::Unresolved, ServerTls::Trusted, {}, NORMAL_TIMEOUT_MS,
            not_delivered);
        // The target is a file URL, and no connection is even attempted for it, yet the message is
        // the general one and not that of a failed connection.
        row("address that cannot be used", Target::Unusable, ServerTls::Trusted, {},
            NORMAL_TIMEOUT_MS, request_failed);
    }

    // A server is started for every row, also when target sends the client elsewhere; tls and
    // reply then have no effect.
    void outcome() {
        QFETCH(Target, target);
        QFETCH(ServerTls, tls);
        QFETCH(ScriptedReply, reply);
        QFETCH(int, timeout_ms);
        QFETCH(QByteArray, expected);

        ScriptedServer server({.tls = tls});
        server.set_default(LOGIN_PATH, reply);
        switch (target) {
            case Target::Server:
                point_client_at(server.url("/api"), timeout_ms);
                break;
            case Target::Refused:
                // No one listens on the port, so loopback refuses the connection straight away and
                // the row does not have to run into its time-out.
                point_client_at(
                    QStringLiteral("https://127.0.0.1:%1/api").arg(zavlo::test::unused_port()),
                    timeout_ms);
                break;
            case Target::Unresolved:
                // The top-level domain .invalid is reserved and never given to a real host, so the
                // lookup fails on every machine.
                point_client_at(QStringLiteral("https://nonexistent.invalid/api"), timeout_ms);
                break;
            case Target::Unusable:
                point_client_at(QStringLiteral("file:///etc/api"), timeout_ms);
                break;
        }

        const Json data = Json::parse(R"({"action": "create"})");
        const zavlo::ServiceReply answer =
            zavlo::api_request(QStringLiteral("wx_qr_login.php"), data);
        QCOMPARE(QByteArray::fromStdString(answer.dump()), expected);
    }

    // Each redirect status, for a POST (the create request) and a GET (no data). A GET follows
    // them all; a POST follows 307 and 308 with its method and body, and takes 301, 302 and 303,
    // which would turn it into a GET without a body, as the final reply.
    void redirects_data() {
        // followed is worked out, not listed: true for every GET, and for a POST only with 307 and
        // 308. Five statuses with two methods make ten rows.
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("post");
        QTest::addColumn<bool>("followed");
        for (const int status : {301, 302, 303, 307, 308}) {
            const bool keeps_method = status == 307 || status == 308;
            QTest::addRow("POST %d", status) << status << true << keeps_method;
            QTest::addRow("GET %d", status) << status << false << true;
        }
    }

    void redirects() {
        QFETCH(int, status);
        QFETCH(bool, post);
        QFETCH(bool, followed);
        ScriptedServer server({.tls = ServerTls::Trusted});
        // The Location has no host, so it has to be resolved against the address of the request.
        // The html body matters when the redirect is not followed: it is no object, so the status
        // becomes the answer.
        server.set_default(LOGIN_PATH,
                           ScriptedReply::bytes("<html>moved</html>", "text/html", status,
                                                {{"Location", "/api/elsewhere.php"}}));
        server.set_default("/api/elsewhere.php", json_reply(200, R"({"success": true})"));
        point_client_at(server.url("/api"), NORMAL_TIMEOUT_MS);

        const Json data = post ? Json::parse(R"({"action": "create"})") : Json();
        const zavlo::ServiceReply reply =
            zavlo::api_request(QStringLiteral("wx_qr_login.php"), data);

        // For a POST with 302 this is the failure "HTTP错误: 302". The temporary string lives until
        // the end of the full expression, and by then failure has copied the text out of it.
        const QByteArray expected = followed
                                        ? QByteArray(R"({"success":true})")
                                        : failure(("HTTP错误: " + std::to_string(status)).c_str());
        QCOMPARE(QByteArray::fromStdString(reply.dump()), expected);
        const QList<zavlo::test::RecordedRequest> requests = server.requests();
        // The record is checked before it is indexed: QCOMPARE leaves the function on a mismatch,
        // and the return below covers the rows with a single request, so requests[1] exists
        // wherever it is read.
        QCOMPARE(requests.size(), followed ? 2 : 1);
        if (!followed) return;
        const QByteArray method = post ? "POST" : "GET";
        QVERIFY2(requests[1].raw.startsWith(method + " /api/elsewhere.php HTTP/1.1\r\n"),
                 requests[1].raw.constData());
        // For a POST both bodies are the JSON text; for a GET both are empty.
        QCOMPARE(requests[1].body, requests[0].body);
        QCOMPARE(requests[1].header("Content-Type"), QByteArray("application/json"));
    }

    // Redirects that are never followed: to plain http from https, and past the redirect limit.
    void redirects_that_end_the_exchange_data() {
        QTest::addColumn<QByteArray>("location");
        QTest::addColumn<int>("requests");
        // The one request is the one to the scripted server; the https exchange must not go on to
        // the plain address.
        QTest::newRow("from https to http") << QByteArray("http://127.0.0.1:9/api/x.php") << 1;
        // The path redirects to itself. The first request and 20 followed redirects make 21, and
        // the reply to the last one becomes the answer.
        QTest::newRow("round in a circle") << QByteArray("/api/wx_qr_login.php") << 21;
    }

    void redirects_that_end_the_exchange() {
        QFETCH(QByteArray, location);
        QFETCH(int, requests);
        ScriptedServer server({.tls = ServerTls::Trusted});
        // Status 307 is needed here because a POST follows it. With 302 the first reply would be
        // final anyway, and neither row would prove anything.
        server.set_default(
            LOGIN_PATH, ScriptedReply::bytes("moved", "text/html", 307, {{"Location", location}}));
        point_client_at(server.url("/api"), NORMAL_TIMEOUT_MS);
        const zavlo::ServiceReply reply = zavlo::api_request(
            QStringLiteral("wx_qr_login.php"), Json::parse(R"({"action": "create"})"));
        QCOMPARE(QByteArray::fromStdString(reply.dump()), failure("HTTP错误: 307"));
        QCOMPARE(server.requests().size(), requests);
    }

    void request_bytes_data() {
        QTest::addColumn<zavlo::JsonPayload>("data");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("body");
        // Null data and an empty object are treated alike: both go out as a GET without a body.
        QTest::newRow("absent data sends GET") << Json() << QByteArray("GET") << QByteArray();
        QTest::newRow("empty object sends GET")
            << Json::object() << QByteArray("GET") << QByteArray();
        // The body has a space after each colon and comma, unlike the compact text that answers
        // are dumped to. The server has to see these exact bytes.
        QTest::newRow("create request")
            << Json::parse(R"({"action": "create"})") << QByteArray("POST")
            << QByteArray(R"({"action": "create"})");
        QTest::newRow("check request with a numeric token")
            << Json::parse(R"({"action": "check", "qr_token": 987654321012})") << QByteArray("POST")
            << QByteArray(R"({"action": "check", "qr_token": 987654321012})");
        // Characters outside ASCII are escaped in lower-case hex: 中 is U+4E2D, and 😀, U+1F600,
        // lies past four digits and becomes the surrogate pair d83d and de00. The slash stays
        // unescaped and the members keep their order. The expected text is a raw literal, so its
        // backslashes are real ones.
        QTest::newRow("chinese and emoji")
            << Json::parse(R"({"name": "中", "mood": "😀", "path": "a/b"})") << QByteArray("POST")
            << QByteArray(R"({"name": "\u4e2d", "mood": "\ud83d\ude00", "path": "a/b"})");
    }

    void request_bytes() {
        QFETCH(zavlo::JsonPayload, data);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, body);

        ScriptedServer server({.tls = ServerTls::Trusted});
        server.set_default(LOGIN_PATH, json_reply(200, R"({"success": true})"));
        point_client_at(server.url("/api"), NORMAL_TIMEOUT_MS);

        const zavlo::ServiceReply reply =
            zavlo::api_request(QStringLiteral("wx_qr_login.php"), data.value);
        QCOMPARE(QByteArray::fromStdString(reply.dump()), QByteArray(R"({"success":true})"));

        // Exactly one request, so nothing was repeated; it also makes first() below valid, as that
        // needs a list that is not empty.
        QCOMPARE(server.requests().size(), 1);
        const zavlo::test::RecordedRequest request = server.requests().first();
        QVERIFY2(request.raw.startsWith(method + " /api/wx_qr_login.php HTTP/1.1\r\n"),
                 request.raw.constData());
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(request.header("User-Agent"), QByteArray("ZavloAudio/11.0 Pro"));
        QCOMPARE(request.header("Host"), "127.0.0.1:" + QByteArray::number(server.port()));
        QCOMPARE(request.body, body);
        // A GET may leave Content-Length out or send 0: a missing header converts to 0 as well.
        // With a body it has to be the exact number of bytes.
        if (body.isEmpty()) {
            QVERIFY(request.header("Content-Length").toInt() == 0);
        } else {
            QCOMPARE(request.header("Content-Length"), QByteArray::number(body.size()));
        }
        QVERIFY(request.header("Cookie").isNull());
        QVERIFY(request.header("Cache-Control").isNull());
    }

    // The endpoint is joined to the base as plain text, so its own folder and query survive: /api
    // and v2/wx_qr_login.php?x=1 give the path registered here, question mark included.
    void endpoint_is_appended_unchanged() {
        ScriptedServer server({.tls = ServerTls::Trusted});
        server.set_default("/api/v2/wx_qr_login.php?x=1", json_reply(200, R"({"success": true})"));
        point_client_at(server.url("/api"), NORMAL_TIMEOUT_MS);
        zavlo::api_request(QStringLiteral("v2/wx_qr_login.php?x=1"), Json());
        QCOMPARE(server.requests().size(), 1);
        QVERIFY(server.requests().first().raw.startsWith(
            "GET /api/v2/wx_qr_login.php?x=1 HTTP/1.1\r\n"));
    }

    void nothing_carries_over_between_requests() {
        ScriptedServer server({.tls = ServerTls::Trusted});
        // The reply sets a cookie and allows an hour of caching, which a client with a cookie
        // store or a cache would act on in the next request.
        server.set_default(LOGIN_PATH, json_reply(200, R"({"success": true})",
                                                  {{"Set-Cookie", "session=abc; Path=/"},
                                                   {"Cache-Control", "max-age=3600"}}));
        point_client_at(server.url("/api"), NORMAL_TIMEOUT_MS);
        const Json data = Json::parse(R"({"action": "check", "qr_token": 1})");
        zavlo::api_request(QStringLiteral("wx_qr_login.php"), data);
        zavlo::api_request(QStringLiteral("wx_qr_login.php"), data);
        zavlo::api_request(QStringLiteral("wx_qr_login.php"), Json());
        zavlo::api_request(QStringLiteral("wx_qr_login.php"), Json());
        // Two POSTs and two GETs. Were the second GET answered from a cache, the server would
        // count three.
        QCOMPARE(server.requests().size(), 4);
        // As many connections as requests: none is kept open and used again.
        QCOMPARE(server.connection_count(), 4);
        for (const zavlo::test::RecordedRequest& request : server.requests()) {
            QVERIFY(request.header("Cookie").isNull());
        }
    }

    // Replies no real service sends, each bounded in depth, size or time: they fail as a broken
    // transfer does, never crash the thread, exhaust memory or hold it for ever.
    void hostile_replies_data() {
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<int>("exchange_limit_ms");
        QTest::addColumn<QByteArray>("expected");
        // Puts depth arrays inside each other below data: nested(2) gives {"success": true,
        // "data": {"x": [[]]}}. The object and data add two levels of their own.
        const auto nested = [](int depth) {
            return ScriptedReply::json("{\"success\": true, \"data\": {\"x\": " +
                                       QByteArray(depth, '[') + QByteArray(depth, ']') + "}}");
        };
        // A reply of exactly `size` bytes: an object whose one text fills it.
        const auto sized = [](qint64 size) {
            // The frame is the object with an empty text, 28 bytes, so the filler is size - 28
            // long: 30 bytes would give a pad of "xx". A size below 28 would make the length
            // negative.
            const QByteArray frame = R"({"success": true, "pad": ""})";
            return ScriptedReply::json("{\"success\": true, \"pad\": \"" +
                                       QByteArray(size - frame.size(), 'x') + "\"}");
        };
        constexpr int LONG_MS = 600000;  // out of the way: only the size or depth decides
        const QByteArray request_failed = failure("请求失败");
        const QByteArray ok;  // the service's own object, `success` true
        // The top object is level 0, `data` 1, the outer bracket of `x` 2: 127 brackets reach the
        // cap exactly.
        QTest::newRow("nested to the cap")
            << nested(zavlo::SERVICE_REPLY_MAX_DEPTH - 1) << LONG_MS << ok;
        QTest::newRow("nested one past the cap")
            << nested(zavlo::SERVICE_REPLY_MAX_DEPTH) << LONG_MS << request_failed;
        // Deep enough to exhaust the stack of a parser that calls itself for each level, so the
        // cap has to act during parsing and not after it.
        QTest::newRow("nested 100000 deep") << nested(100000) << LONG_MS << request_failed;
        QTest::newRow("exactly the size cap")
            << sized(zavlo::SERVICE_REPLY_MAX_BYTES) << LONG_MS << ok;
        // With the row before it, this pins the cap as inclusive: the full size is still read, one
        // byte more is not.
        QTest::newRow("one byte past the size cap")
            << sized(zavlo::SERVICE_REPLY_MAX_BYTES + 1) << LONG_MS << request_failed;
        // A good object followed by spaces, which would parse if it were read whole.
        const QByteArray good = R"({"success": true})";
        QTest::newRow("200 MB declared")
            << ScriptedReply::generated_body(200 * 1024 * 1024, "application/json", good) << LONG_MS
            << request_failed;
        QTest::newRow("endless") << ScriptedReply::generated_body(ScriptedReply::ENDLESS,
                                                                  "application/json", good)
                                 << LONG_MS << request_failed;
        // The body is cut off here too, but the status from the head is known and decides the
        // message.
        QTest::newRow("endless with an error status")
            << ScriptedReply{.status = 500, .generated = ScriptedReply::ENDLESS} << LONG_MS
            << failure("HTTP错误: 500");
        // Qt stops reading a head past its own limits; the exchange's limit then ends the wait.
        QByteArray flood = "HTTP/1.1 200 OK\r\n";
        // A million lines of 29 bytes make about 29 MB. No blank line follows, so the head never
        // ends and there is no status to report.
        for (int i = 0; i < 1000000; ++i) flood += "X-Flood: header without end\r\n";
        QTest::newRow("headers without end")
            << ScriptedReply::exact_then_stall(flood) << 3000 << request_failed;
        // Every byte comes well within the per-wait time-out; only the whole exchange's limit
        // ends it.
        QTest::newRow("dribbled past the exchange limit")
            << ScriptedReply::trickled(QByteArray(100000, ' ') + R"({"success": true})",
                                       "application/json", 20ms)
            << 1000 << request_failed;
    }

    void hostile_replies() {
        QFETCH(ScriptedReply, reply);
        QFETCH(int, exchange_limit_ms);
        QFETCH(QByteArray, expected);
        ScriptedServer server;
        server.set_default(LOGIN_PATH, reply);
        // The first duration bounds a single wait, the second the exchange as a whole. In the
        // dribbled row the 20-second wait never runs out, so only the limit of 1000 ms can end it.
        zavlo::set_service_endpoint_for_tests({server.url("/api"),
                                               std::chrono::milliseconds(NORMAL_TIMEOUT_MS),
                                               std::chrono::milliseconds(exchange_limit_ms)});
        const zavlo::ServiceReply answer = zavlo::api_request(
            QStringLiteral("wx_qr_login.php"), Json::parse(R"({"action": "create"})"));
        // An empty expectation marks the rows that must succeed. They are checked by their success
        // member, not by their whole text, which reaches the size cap in one of them.
        if (expected.isEmpty()) {
            QVERIFY(answer.is_object() && answer.value("success", false) == true);
        } else {
            QCOMPARE(QByteArray::fromStdString(answer.dump()), expected);
        }
    }

    // Sending a POST again could carry out its action twice, such as creating two codes. The
    // single recorded request shows that a connection closed without an answer is reported and not
    // retried.
    void close_after_request_is_not_resent() {
        ScriptedServer server({.tls = ServerTls::Trusted});
        server.set_default(LOGIN_PATH, ScriptedReply::hang_up());
        point_client_at(server.url("/api"), NORMAL_TIMEOUT_MS);
        const zavlo::ServiceReply reply = zavlo::api_request(
            QStringLiteral("wx_qr_login.php"), Json::parse(R"({"action": "create"})"));
        QCOMPARE(QByteArray::fromStdString(reply.dump()), failure("请求失败"));
        QCOMPARE(server.requests().size(), 1);
    }
};

// Supplies main for this test class. The moc output is included after it because a class with
// Q_OBJECT that is defined in a .cpp file needs its meta-object code in the same file.
ZAVLO_NETWORK_TEST_MAIN(ApiRequestTest)
#include "test_api_request.moc"
