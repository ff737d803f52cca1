// The confirm page in a real browser: opening it scans the code, pressing its button logs in.
#include <QtTest>

#include "headless_browser.h"
#include "http_probe.h"
#include "in_process_service.h"

using namespace zavlo;

// One browser serves all the tests, while each test builds its own service, so no login code
// carries over from one test to the next.
class ConfirmInBrowserTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void pressing_confirm_completes_the_login();
    void unknown_code_page_offers_no_button();

  private:
    test::HttpProbe probe;
    std::unique_ptr<test::HeadlessBrowser> browser;
};

void ConfirmInBrowserTest::initTestCase() {
    browser = std::make_unique<test::HeadlessBrowser>();
    QString error;
    QVERIFY2(browser->start(&error), qPrintable(error));
}

// Follows one code through waiting, scanned and done, using the page for the user's steps and the
// HTTP probe for what the polling program would see.
void ConfirmInBrowserTest::pressing_confirm_completes_the_login() {
    local_service::ServiceOptions options;
    options.nickname = "浏览器主播";
    test::InProcessService service(options);
    QVERIFY2(service.started(), qPrintable(service.error()));
    const QString origin = service.origin();
    const QString token =
        test::create_code(probe, origin)["data"].toObject()["qr_token"].toString();

    // The page request itself marks the code as scanned; nothing has been pressed when the status
    // is read.
    QVERIFY(browser->open(QUrl(origin + "/confirm/" + token)));
    QCOMPARE(test::check_status(probe, origin, token), QString("scanned"));
    QCOMPARE(browser->evaluate("document.querySelector('.name').textContent").toString(),
             options.nickname);

    // The press sends the page's form, so the result page arrives as a new load that must be
    // awaited before reading it.
    QVERIFY(browser->click("#confirm"));
    QVERIFY(browser->wait_for_load());
    QCOMPARE(test::check_status(probe, origin, token), QString("done"));
    QVERIFY(browser->evaluate("document.getElementById('done') !== null").toBool());
}

void ConfirmInBrowserTest::unknown_code_page_offers_no_button() {
    test::InProcessService service;
    QVERIFY2(service.started(), qPrintable(service.error()));
    const QString origin = service.origin();
    const QString token =
        test::create_code(probe, origin)["data"].toObject()["qr_token"].toString();
    // Keeps the length and changes the first four digits; a token already starting with ffff gets
    // 0000, so the result differs either way.
    const QString unknown =
        QString(token).replace(0, 4, token.startsWith("ffff") ? "0000" : "ffff");

    QVERIFY(browser->open(QUrl(origin + "/confirm/" + unknown)));
    QVERIFY(browser->evaluate("document.getElementById('invalid') !== null").toBool());
    // click() returns false because the selector matches nothing, which is how the missing button
    // shows.
    QVERIFY(!browser->click("#confirm"));
    QCOMPARE(test::check_status(probe, origin, token), QString("waiting"));
}

QTEST_GUILESS_MAIN(ConfirmInBrowserTest)
#include "confirm_in_browser_test.moc"
