/*
 * Starts Chromium with a fresh profile, reads the DevTools port from its standard error, looks up
 * the first page target over HTTP and talks to that page through a WebSocket. Commands go through
 * call(), which numbers them and waits for the reply with the same number, while on_message()
 * queues replies and counts page loads. The waits run the Qt event loop, which is what lets socket
 * messages arrive at all, so the methods block their caller but not the rest of the thread's
 * events. start() must succeed before the other methods are of use.
 */
#include "headless_browser.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

#include "http_probe.h"

namespace zavlo::test {
namespace {

// Safety nets only: a browser may start slowly on a loaded machine.
constexpr int START_TIMEOUT_MS = 90000;
// Applies to one wait, not to a whole method: click() makes three calls and may wait this long for
// each.
constexpr int STEP_TIMEOUT_MS = 60000;

// The text as a JavaScript string literal (JSON's string syntax is a subset of it).
QString js_string(const QString& text) {
    // QJsonDocument holds an array or an object, not a bare string, so the text is wrapped in an
    // array and the two brackets are cut off again: ["#confirm"] becomes "#confirm" with its
    // quotes.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

}  // namespace

HeadlessBrowser::HeadlessBrowser() {
    QObject::connect(&socket, &QWebSocket::textMessageReceived,
                     [this](const QString& text) { on_message(text); });
}

// The process has to be gone before the members are destroyed, since the profile directory it
// writes to is removed with them. It is asked to end first and killed only if it does not.
HeadlessBrowser::~HeadlessBrowser() {
    socket.close();
    if (process.state() != QProcess::NotRunning) {
        process.terminate();
        if (!process.waitForFinished(STEP_TIMEOUT_MS)) {
            process.kill();
            process.waitForFinished(STEP_TIMEOUT_MS);
        }
    }
}

bool HeadlessBrowser::start(QString* error) {
    const QString chromium = QStandardPaths::findExecutable("chromium");
    if (chromium.isEmpty()) {
        *error = "chromium is missing (tools/setup.sh installs it)";
        return false;
    }
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // Port 0 lets the browser pick a free port, so parallel runs don't collide; the number has to
    // be read back from its output.
    process.start(
        chromium,
        {"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync",
         "--no-proxy-server", "--user-data-dir=" + profile.path(),
         "--remote-debugging-address=127.0.0.1", "--remote-debugging-port=0", "about:blank"});
    // The browser names its DevTools port on standard error once it listens.
    static const QRegularExpression listening("DevTools listening on ws://127\\.0\\.0\\.1:(\\d+)/");
    // Collects the output across polls, because the announcement may arrive in pieces, and serves
    // as the failure text.
    QByteArray err;
    QRegularExpressionMatch match;
    // The wait also ends when the process exits early, so a true result alone does not mean that a
    // port was found; the match is tested again below.
    const bool announced = QTest::qWaitFor(
        [&] {
            err += process.readAllStandardError();
            match = listening.match(QString::fromUtf8(err));
            return match.hasMatch() || process.state() == QProcess::NotRunning;
        },
        START_TIMEOUT_MS);
    if (!announced || !match.hasMatch()) {
        *error = "chromium did not open its DevTools port: " + QString::fromUtf8(err);
        return false;
    }

    HttpProbe probe;
    const QUrl list_url("http://127.0.0.1:" + match.captured(1) + "/json/list");
    QUrl page_socket;
    // The browser can list other kinds of targets; only one of type "page" takes the Page commands
    // used here.
    for (const QJsonValue& target : QJsonDocument::fromJson(probe.get(list_url).body).array()) {
        if (target["type"].toString() == "page") {
            page_socket = QUrl(target["webSocketDebuggerUrl"].toString());
            break;
        }
    }
    if (page_socket.isEmpty()) {
        *error = "chromium lists no page";
        return false;
    }
    socket.open(page_socket);
    if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; },
                         STEP_TIMEOUT_MS)) {
        *error = "cannot connect to the page: " + socket.errorString();
        return false;
    }
    // Without this the browser sends no Page.loadEventFired, and open() and wait_for_load() would
    // run into their timeouts.
    if (!call("Page.enable")) {
        *error = "Page.enable failed";
        return false;
    }
    return true;
}

bool HeadlessBrowser::open(const QUrl& url) {
    // Taken before the command, because the load event may be handled while call() is still
    // waiting for the reply.
    const int loads_before = loads_seen;
    if (!call("Page.navigate", {{"url", url.toString()}})) return false;
    return QTest::qWaitFor([&] { return loads_seen > loads_before; }, STEP_TIMEOUT_MS);
}

QJsonValue HeadlessBrowser::evaluate(const QString& expression) {
    const auto result =
        call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}});
    // Undefined stands for a failed call, whereas a JavaScript null comes back as a JSON null.
    if (!result) return QJsonValue::Undefined;
    return (*result)["result"].toObject()["value"];
}

// Finds the centre in viewport coordinates, so x 100 and width 40 give 120. The page is not
// scrolled, so the element must be in view. A missing element yields null, which turns into an
// empty object.
bool HeadlessBrowser::click(const QString& css_selector) {
    const QJsonObject box =
        evaluate(
            QStringLiteral("(() => { const e = document.querySelector(%1); if (!e) return null;"
                           " const r = e.getBoundingClientRect();"
                           " return {x: r.x + r.width / 2, y: r.y + r.height / 2}; })()")
                .arg(js_string(css_selector)))
            .toObject();
    if (box.isEmpty()) return false;
    for (const char* type : {"mousePressed", "mouseReleased"}) {
        if (!call("Input.dispatchMouseEvent", {{"type", type},
                                               {"x", box["x"]},
                                               {"y", box["y"]},
                                               {"button", "left"},
                                               {"clickCount", 1}}))
            return false;
    }
    return true;
}

bool HeadlessBrowser::wait_for_load() {
    // Counts only loads handled from here on, so call it directly after the action that causes
    // one.
    const int loads_before = loads_seen;
    return QTest::qWaitFor([&] { return loads_seen > loads_before; }, STEP_TIMEOUT_MS);
}

std::optional<QJsonObject> HeadlessBrowser::call(const QString& method, const QJsonObject& params) {
    const int id = next_id++;
    socket.sendTextMessage(QString::fromUtf8(
        QJsonDocument(QJsonObject{{"id", id}, {"method", method}, {"params", params}})
            .toJson(QJsonDocument::Compact)));
    std::optional<QJsonObject> reply;
    (void)QTest::qWaitFor(
        [&] {
            // Replies are matched by number rather than by order; one that belongs to another call
            // stays in the queue.
            for (qsizetype i = 0; i < responses.size(); ++i) {
                if (responses[i]["id"].toInt() != id) continue;
                reply = responses.takeAt(i);
                return true;
            }
            return false;
        },
        STEP_TIMEOUT_MS);
    // A timeout and an error reply look the same to the caller.
    if (!reply || reply->contains("error")) return std::nullopt;
    return (*reply)["result"].toObject();
}

void HeadlessBrowser::on_message(const QString& text) {
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    // Replies carry the id of their command and events carry none; events other than the load
    // event are dropped.
    if (message.contains("id"))
        responses.append(message);
    else if (message["method"].toString() == "Page.loadEventFired")
        ++loads_seen;
}

}  // namespace zavlo::test
