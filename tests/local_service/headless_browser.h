// A headless Chromium driven over its DevTools protocol: open a page, read it, press on it.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QWebSocket>
#include <optional>

namespace zavlo::test {

class HeadlessBrowser {
  public:
    HeadlessBrowser();
    ~HeadlessBrowser();
    HeadlessBrowser(const HeadlessBrowser&) = delete;
    HeadlessBrowser& operator=(const HeadlessBrowser&) = delete;

    // Starts the browser and attaches to its first tab; false with a reason on failure.
    bool start(QString* error);

    // Navigates and waits for the page's load event.
    bool open(const QUrl& url);
    // The value of a JavaScript expression evaluated in the page.
    QJsonValue evaluate(const QString& expression);
    // Presses and releases the left mouse button over the element's centre, as a person would;
    // false when the element is missing.
    bool click(const QString& css_selector);
    // Waits for the next page load (for instance after a form was sent).
    bool wait_for_load();

  private:
    std::optional<QJsonObject> call(const QString& method, const QJsonObject& params = {});
    void on_message(const QString& text);

    QTemporaryDir profile;
    QProcess process;
    QWebSocket socket;
    int next_id = 1;
    QList<QJsonObject> responses;
    int loads_seen = 0;
};

}  // namespace zavlo::test
