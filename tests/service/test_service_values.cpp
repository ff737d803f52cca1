// The values of the service client that need no network: the reading rules of replies, the
// wire form of request objects, and how a reply body is accepted as the service's object.
#include <QtTest>

#include "service/api_client.h"
#include "service/picture_source.h"
#include "service/reply_body.h"
#include "service/service_reply.h"
#include "support/json_in_tests.h"

using zavlo::Json;

namespace {

// Takes NUL-terminated text, so this helper can't carry a JSON text with a NUL byte inside; the
// reply rows that need raw bytes build a QByteArray instead.
Json parse(const char* text) {
    return Json::parse(text);
}

}  // namespace

// Qt Test runs each slot named X once for every row that X_data adds, and QFETCH finds a column by
// its name and type. Renaming a slot or a column in only one of the two places breaks the pair at
// run time, not at compile time. The slots share no fields, so they don't depend on each other's
// order.
class ServiceValuesTest : public QObject {
    Q_OBJECT

  private slots:
    // Which connections an avatar may not make: this machine and the networks around it, in
    // every spelling, while public addresses stay open.
    void local_network_addresses_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("local");
        // The address serves both as the row's name and as its value, so a failure names the
        // address that was judged wrongly.
        const auto row = [](const char* address, bool local) {
            QTest::newRow(address) << QString::fromLatin1(address) << local;
        };
        row("127.0.0.1", true);
        row("127.255.0.9", true);
        row("10.1.2.3", true);
        row("172.16.0.1", true);
        row("172.31.255.255", true);
        row("172.32.0.1", false);
        row("192.168.1.20", true);
        row("169.254.169.254", true);  // link-local, where cloud machines answer for themselves
        row("100.64.0.1", true);
        row("0.0.0.0", true);
        row("224.0.0.1", true);
        row("255.255.255.255", true);
        row("8.8.8.8", false);
        row("203.0.114.7", false);
        row("::1", true);
        row("::", true);
        row("fe80::1", true);
        // Unique local addresses are fc00::/7. Only the first seven bits count, so a first byte of
        // fc or fd matches, and the next row covers the second half.
        row("fc00::1", true);
        row("fd12:3456::1", true);
        row("::ffff:127.0.0.1", true);
        row("::ffff:192.168.0.1", true);
        row("::ffff:8.8.8.8", false);
        row("2001:4860:4860::8888", false);
    }
    void local_network_addresses() {
        QFETCH(QString, address);
        QFETCH(bool, local);
        const QHostAddress parsed(address);
        // Text that QHostAddress can't read gives a null address. Without this check a mistyped
        // row would test that null address instead of the one it names.
        QVERIFY(!parsed.isNull());
        QCOMPARE(zavlo::is_local_network_address(parsed), local);
    }

    // Null, false, zero, empty text and empty containers don't hold a value; everything else here
    // does. Only the emptiness of text or a container counts, not its content, so "false" as text,
    // [0] and {"a": null} all hold.
    void holds_value_data() {
        QTest::addColumn<QByteArray>("member");
        QTest::addColumn<bool>("holds");
        QTest::newRow("null") << QByteArray("null") << false;
        QTest::newRow("false") << QByteArray("false") << false;
        QTest::newRow("true") << QByteArray("true") << true;
        QTest::newRow("zero") << QByteArray("0") << false;
        QTest::newRow("zero float") << QByteArray("0.0") << false;
        QTest::newRow("negative zero") << QByteArray("-0.0") << false;
        QTest::newRow("one") << QByteArray("1") << true;
        QTest::newRow("negative") << QByteArray("-3") << true;
        QTest::newRow("fraction") << QByteArray("0.5") << true;
        // This is 2^64 - 1, which doesn't fit a signed 64-bit integer, so the row covers numbers
        // that are stored as unsigned.
        QTest::newRow("big unsigned") << QByteArray("18446744073709551615") << true;
        QTest::newRow("empty text") << QByteArray("\"\"") << false;
        QTest::newRow("text") << QByteArray("\"ok\"") << true;
        QTest::newRow("text false") << QByteArray("\"false\"") << true;
        QTest::newRow("empty array") << QByteArray("[]") << false;
        QTest::newRow("array of zero") << QByteArray("[0]") << true;
        QTest::newRow("empty object") << QByteArray("{}") << false;
        QTest::newRow("object of null") << QByteArray("{\"a\": null}") << true;
    }

    void holds_value() {
        QFETCH(QByteArray, member);
        QFETCH(bool, holds);
        const Json value = Json::parse(member.toStdString());
        QCOMPARE(zavlo::holds_value(value), holds);
        // The same value is tried again as a member, so the overload that takes a name must agree
        // with the one that takes the bare value.
        Json reply = Json::object();
        reply["success"] = value;
        QCOMPARE(zavlo::holds_value(reply, "success"), holds);
    }

    void holds_value_of_missing_member_or_non_object() {
        // A missing member and a reply that isn't an object both count as holding nothing. The
        // last case is a text equal to the member's name, which must not be mistaken for a member.
        QVERIFY(!zavlo::holds_value(parse(R"({"other": 1})"), "success"));
        QVERIFY(!zavlo::holds_value(parse(R"([1, 2])"), "success"));
        QVERIFY(!zavlo::holds_value(Json(), "success"));
        QVERIFY(!zavlo::holds_value(Json("success"), "success"));
    }

    // The fallback stands in for everything but text. Numbers aren't converted, so 404 gives the
    // fallback and not "404", while an empty text is a real answer and is kept.
    void text_member_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("expected");
        QTest::newRow("text") << QByteArray(R"({"message": "二维码已过期"})") << u"二维码已过期"_qs;
        QTest::newRow("empty text is used") << QByteArray(R"({"message": ""})") << QString("");
        QTest::newRow("number") << QByteArray(R"({"message": 404})") << u"默认"_qs;
        QTest::newRow("null") << QByteArray(R"({"message": null})") << u"默认"_qs;
        QTest::newRow("object") << QByteArray(R"({"message": {"a": 1}})") << u"默认"_qs;
        QTest::newRow("missing") << QByteArray(R"({"success": false})") << u"默认"_qs;
        QTest::newRow("reply not an object") << QByteArray(R"(["message"])") << u"默认"_qs;
    }

    void text_member() {
        QFETCH(QByteArray, reply);
        QFETCH(QString, expected);
        const QString text =
            zavlo::text_member(Json::parse(reply.toStdString()), "message", u"默认"_qs);
        QCOMPARE(text, expected);
        // QString compares a null and an empty string as equal, so the line above can't tell them
        // apart. This one requires an empty message to come back as empty but not null.
        QCOMPARE(text.isNull(), expected.isNull());
    }

    // Whatever the reply holds, the result is an object: the member itself when it is one,
    // otherwise an empty object. Callers can thus look up members without testing the type first.
    void object_member_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("object") << QByteArray(R"({"data": {"qr_token": 7, "a": null}})")
                                << QByteArray(R"({"qr_token":7,"a":null})");
        QTest::newRow("empty object") << QByteArray(R"({"data": {}})") << QByteArray("{}");
        QTest::newRow("array") << QByteArray(R"({"data": [1]})") << QByteArray("{}");
        QTest::newRow("text") << QByteArray(R"({"data": "x"})") << QByteArray("{}");
        QTest::newRow("null") << QByteArray(R"({"data": null})") << QByteArray("{}");
        QTest::newRow("missing") << QByteArray(R"({"success": true})") << QByteArray("{}");
        QTest::newRow("reply not an object") << QByteArray("3") << QByteArray("{}");
    }

    void object_member() {
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, expected);
        const Json data = zavlo::object_member(Json::parse(reply.toStdString()), "data");
        QVERIFY(data.is_object());
        QCOMPARE(QByteArray::fromStdString(data.dump()), expected);
    }

    void request_body_data() {
        QTest::addColumn<zavlo::JsonPayload>("data");
        QTest::addColumn<QByteArray>("wire");
        QTest::newRow("create request")
            << parse(R"({"action": "create"})") << QByteArray(R"({"action": "create"})");
        QTest::newRow("caller's member order")
            << parse(R"({"qr_token": 12345678901, "action": "check"})")
            << QByteArray(R"({"qr_token": 12345678901, "action": "check"})");
        QTest::newRow("token as text")
            << parse(R"({"action": "check", "qr_token": "a/b+c="})")
            << QByteArray(R"({"action": "check", "qr_token": "a/b+c="})");
        QTest::newRow("chinese") << parse(R"({"name": "中"})")
                                 << QByteArray(R"({"name": "\u4e2d"})");
        QTest::newRow("chinese key") << parse(R"({"键": 1})") << QByteArray(R"({"\u952e": 1})");
        // U+1F600 lies above U+FFFF and needs two escapes. Less 0x10000 it is 0xF600; the upper
        // ten bits, 0x3D, give d83d and the lower ten, 0x200, give de00.
        QTest::newRow("emoji as surrogate pair")
            << parse(R"({"e": "😀"})") << QByteArray(R"({"e": "\ud83d\ude00"})");
        QTest::newRow("uyghur and latin-1")
            << parse(R"({"t": "ئé"})") << QByteArray(R"({"t": "\u0626\u00e9"})");
        // Plain literals here: moc loses its place in a raw string that holds \".
        QTest::newRow("escapes")
            << parse("{\"s\": \"q\\\"b\\\\n\\nt\\tr\\rb\\bf\\fc\\u0001d\\u007f\"}")
            << QByteArray("{\"s\": \"q\\\"b\\\\n\\nt\\tr\\rb\\bf\\fc\\u0001d\x7f\"}");
        // 1.0 must keep its fraction and 0 must not gain one, so floats and integers stay distinct
        // on the wire.
        QTest::newRow("literals and numbers")
            << parse(R"({"a": null, "b": true, "c": false, "d": -5, "e": 1.5, "f": 1.0, "g": 0})")
            << QByteArray(
                   R"({"a": null, "b": true, "c": false, "d": -5, "e": 1.5, "f": 1.0, "g": 0})");
        QTest::newRow("nested") << parse(R"({"a": [1, [], {}, {"b": [2, "x"]}], "c": {}})")
                                << QByteArray(R"({"a": [1, [], {}, {"b": [2, "x"]}], "c": {}})");
        QTest::newRow("empty object") << Json::object() << QByteArray("{}");
        // The byte 0xFF never occurs in UTF-8 and is replaced by U+FFFD instead of making the
        // encoding fail. The literal is split because b is a hex digit and would otherwise be read
        // as part of the \xff escape.
        QTest::newRow("invalid UTF-8 in text") << Json::object({{"s", std::string("a\xff"
                                                                                  "b")}})
                                               << QByteArray(R"({"s": "a\ufffdb"})");
    }

    void request_body() {
        QFETCH(zavlo::JsonPayload, data);
        QFETCH(QByteArray, wire);
        const QByteArray body = zavlo::encode_request_body(data.value);
        QCOMPARE(body, wire);
        // Where char is signed, bytes from 0x80 up are negative and would pass the comparison
        // without the cast. 0x7F is still ASCII and goes out unescaped, as the "escapes" row
        // expects.
        for (const char byte : body) QVERIFY(static_cast<unsigned char>(byte) < 0x80);
        // Whatever the form, the text means the same object again.
        if (!QByteArray(QTest::currentDataTag()).startsWith("invalid")) {
            // Rows whose name begins with "invalid" skip this, since U+FFFD doesn't turn back into
            // the bad byte. The row's name therefore decides whether the round trip is checked.
            QCOMPARE(Json::parse(body.toStdString()), data.value);
        }
    }

    void create_request_is_twenty_bytes() {
        // The two quoted words take 8 bytes each, and the braces, the colon and the space after it
        // take 4. Without that space the body would have 19.
        QCOMPARE(zavlo::encode_request_body(parse(R"({"action": "create"})")).size(), 20);
    }

    // The whole body must be one JSON object in valid UTF-8, with nothing but whitespace around
    // it. Valid JSON of another kind, such as 1 or null, is refused as well.
    void reply_body_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("object") << QByteArray(R"({"success": true})") << true;
        QTest::newRow("object with whitespace") << QByteArray(" \r\n{\"a\": 1}\n") << true;
        QTest::newRow("object with UTF-8 text") << QByteArray(R"({"m": "中😀"})") << true;
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF{\"success\": true}") << false;
        QTest::newRow("array") << QByteArray("[{\"success\": true}]") << false;
        QTest::newRow("number") << QByteArray("1") << false;
        QTest::newRow("null") << QByteArray("null") << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("html") << QByteArray("<html>404</html>") << false;
        QTest::newRow("trailing text") << QByteArray("{\"a\": 1} x") << false;
        QTest::newRow("latin-1 byte") << QByteArray("{\"m\": \"caf\xE9\"}") << false;
        // C0 AF is a two-byte spelling of 0x2F, the slash, which UTF-8 allows only as a single
        // byte.
        QTest::newRow("overlong slash") << QByteArray("{\"m\": \"\xC0\xAF\"}") << false;
        // ED A0 80 would decode to U+D800, half of a surrogate pair, which isn't a character by
        // itself.
        QTest::newRow("encoded surrogate") << QByteArray("{\"m\": \"\xED\xA0\x80\"}") << false;
        QTest::newRow("truncated sequence") << QByteArray("{\"m\": \"\xE4\xB8\"}") << false;
        // F4 90 80 80 would decode to U+110000, one past the last code point.
        QTest::newRow("above U+10FFFF") << QByteArray("{\"m\": \"\xF4\x90\x80\x80\"}") << false;
        // The length is given because the constructor would otherwise stop at the NUL and leave
        // the 8 bytes of a valid object. The ninth byte is the NUL under test.
        QTest::newRow("nul byte outside text") << QByteArray("{\"a\": 1}\0", 9) << false;
    }

    void reply_body() {
        QFETCH(QByteArray, body);
        QFETCH(bool, accepted);
        const auto object = zavlo::parse_reply_object(body);
        QCOMPARE(object.has_value(), accepted);
        if (object) QVERIFY(object->is_object());
    }

    void reply_keeps_member_order() {
        // The members are deliberately out of alphabetical order at both levels, so a container
        // that sorts its keys would dump a before z and b before y and fail.
        const auto object =
            zavlo::parse_reply_object(R"({"z": 1, "success": true, "a": {"y": 2, "b": 3}})");
        QVERIFY(object);
        QCOMPARE(QByteArray::fromStdString(object->dump()),
                 QByteArray(R"({"z":1,"success":true,"a":{"y":2,"b":3}})"));
    }
};

// The test gets a QCoreApplication without a GUI. The .moc include below is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(ServiceValuesTest)
#include "test_service_values.moc"
