// The kept Uyghur font against the real local service: a start with a kept copy never waits for
// the network, and the background refresh keeps the copy current without ever losing it.
#ifdef __linux__
#include <sys/stat.h>
#endif

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "local_service/in_process_service.h"
#include "service/workers.h"
#include "shell/uyghur_font.h"
#include "shell/uyghur_font_cache.h"
#include "shell/uyghur_font_limits.h"
#include "shell/uyghur_font_refresh.h"

using zavlo::CachedFont;
using zavlo::FontRefresh;
using zavlo::local_service::ServiceOptions;
using zavlo::test::InProcessService;

Q_DECLARE_METATYPE(FontRefresh)

namespace {

const QString FONT_DIR = QStringLiteral("/usr/share/fonts/truetype/fonts-ukij-uyghur/");
const QString SERVED_FONT = FONT_DIR + QStringLiteral("UKIJBasma.ttf");
const QString SERVED_FAMILY = QStringLiteral("UKIJ Basma");
// A font other than the served one, as an older copy would be.
const QString OTHER_FONT = FONT_DIR + QStringLiteral("UKIJTuz.ttf");
const QString OTHER_FAMILY = QStringLiteral("UKIJ Tuz");
constexpr std::chrono::milliseconds LIMIT{60000};  // a safety net; no case here waits for it
constexpr int SAFETY_MS = 60000;

QByteArray file_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QUrl font_url(const InProcessService& service) {
    return QUrl(service.origin() + QStringLiteral("/UKIJBasma.ttf"));
}

// A port with nothing listening.
QUrl refused_font_url() {
    const InProcessService probe;
    return font_url(probe);
}

int log_lines_with(const InProcessService& service, const QString& text) {
    int count = 0;
    for (const QString& line : service.log()) count += line.contains(text) ? 1 : 0;
    return count;
}

// What the kept copy holds before a case runs.
enum class Kept { Nothing, ServedFont, ServedFontNoValidators, OtherFont, Damaged };

}  // namespace

class UyghurFontCacheTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();

    void start_data();
    void start();
    void start_with_a_hanging_font_server_uses_the_kept_copy_at_once();
    void start_with_no_plain_file_kept_data();
    void start_with_no_plain_file_kept();
    void refresh_data();
    void refresh();

  private:
    // Fills the cache as a fetch from `service` does, then replaces the font as `kept` says.
    void prepare_cache(Kept kept);

    std::unique_ptr<QTemporaryDir> cache_;
};

void UyghurFontCacheTest::initTestCase() {
    if (file_bytes(SERVED_FONT).isEmpty() || file_bytes(OTHER_FONT).isEmpty())
        QSKIP("fonts-ukij-uyghur is not installed");
    qRegisterMetaType<FontRefresh>();
}

void UyghurFontCacheTest::init() {
    zavlo::UYGHUR_FONT = QString::fromLatin1(zavlo::DEFAULT_UYGHUR_FONT);
    cache_ = std::make_unique<QTemporaryDir>();
    QVERIFY(cache_->isValid());
}

void UyghurFontCacheTest::prepare_cache(Kept kept) {
    if (kept == Kept::Nothing) return;
    InProcessService service;
    QVERIFY(service.started());
    // A first start: fetched and kept, with the service's validators.
    zavlo::load_uyghur_font(font_url(service), LIMIT, cache_->path());
    auto copy = zavlo::read_cached_font(cache_->path());
    QVERIFY(copy);
    QCOMPARE(copy->bytes, file_bytes(SERVED_FONT));
    QVERIFY(!copy->etag.isEmpty());
    QVERIFY(!copy->last_modified.isEmpty());
    if (kept == Kept::ServedFontNoValidators) copy->etag = copy->last_modified = {};
    if (kept == Kept::OtherFont) {
        // An older version, with the validators the service sent with it back then.
        *copy = {file_bytes(OTHER_FONT), "\"an-older-version\"", "Mon, 01 Jan 2018 00:00:00 GMT"};
    }
    // Cut short, as a full disk could leave it: the head of a font without its tables.
    if (kept == Kept::Damaged) copy->bytes = copy->bytes.left(64);
    QVERIFY(zavlo::write_cached_font(cache_->path(), *copy));
}

// What a start leaves: the family of the pass, and the kept copy afterwards.
void UyghurFontCacheTest::start_data() {
    QTest::addColumn<int>("kept");
    QTest::addColumn<bool>("service_up");
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("copy_after");  // a font file's bytes, or "" for no copy

    // A first start waits for the font as it always did, and keeps it.
    QTest::newRow("first start") << int(Kept::Nothing) << true << SERVED_FAMILY << SERVED_FONT;
    QTest::newRow("first start, no service")
        << int(Kept::Nothing) << false << QString::fromLatin1(zavlo::DEFAULT_UYGHUR_FONT)
        << QString();
    // A kept copy serves the pass whatever the network does.
    QTest::newRow("kept copy, no service")
        << int(Kept::OtherFont) << false << OTHER_FAMILY << OTHER_FONT;
    // A damaged copy is passed over: fetched again as on a first start, and replaced.
    QTest::newRow("damaged copy") << int(Kept::Damaged) << true << SERVED_FAMILY << SERVED_FONT;
}

void UyghurFontCacheTest::start() {
    QFETCH(int, kept);
    QFETCH(bool, service_up);
    QFETCH(QString, family);
    QFETCH(QString, copy_after);
    prepare_cache(Kept(kept));
    if (QTest::currentTestFailed()) return;
    zavlo::UYGHUR_FONT = QString::fromLatin1(zavlo::DEFAULT_UYGHUR_FONT);

    InProcessService service;
    QVERIFY(service.started());
    zavlo::load_uyghur_font(service_up ? font_url(service) : refused_font_url(), LIMIT,
                            cache_->path());
    QCOMPARE(zavlo::UYGHUR_FONT, family);
    zavlo::shutdown_workers();  // the pass ends; a refresh still under way is cut off

    const auto copy = zavlo::read_cached_font(cache_->path());
    if (copy_after.isEmpty()) {
        QVERIFY(!copy);
    } else {
        QVERIFY(copy);
        QVERIFY(copy->bytes == file_bytes(copy_after));
    }
}

// The font server takes the request and never answers: the pass has the kept family at once,
// the refresh hangs in the background until the pass ends, and the copy survives it.
void UyghurFontCacheTest::start_with_a_hanging_font_server_uses_the_kept_copy_at_once() {
    prepare_cache(Kept::ServedFont);
    if (QTest::currentTestFailed()) return;
    const QByteArray kept = zavlo::read_cached_font(cache_->path())->bytes;
    ServiceOptions options;
    options.hold_font = true;
    InProcessService service(options);
    QVERIFY(service.started());

    // Had it waited, the fetch would have ended at the limit as a failure, with the default.
    zavlo::load_uyghur_font(font_url(service), LIMIT, cache_->path());
    QCOMPARE(zavlo::UYGHUR_FONT, SERVED_FAMILY);
    // The refresh reached the server, which holds it.
    QTRY_COMPARE_WITH_TIMEOUT(log_lines_with(service, QStringLiteral("held, never answered")), 1,
                              SAFETY_MS);
    zavlo::shutdown_workers();
    QCOMPARE(zavlo::read_cached_font(cache_->path())->bytes, kept);
}

// Whatever stands in the kept font's place that is not a plain file of a font's size is neither
// read (a FIFO would hang the start for good, a device would read without end) nor written
// through: the start fetches the font as a first start does and keeps it as a plain file, and
// what a link pointed at stays as it was.
void UyghurFontCacheTest::start_with_no_plain_file_kept_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("link to a file of the host's") << "link";
    QTest::newRow("link to an endless device") << "device";
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("a file bigger than any font") << "big";
}

void UyghurFontCacheTest::start_with_no_plain_file_kept() {
#ifndef __linux__
    QSKIP("links, FIFOs and devices in a folder are a Unix matter");
#else
    QFETCH(QString, kind);
    const QString kept = cache_->filePath(QStringLiteral("UKIJBasma.ttf"));
    const QString victim = cache_->filePath(QStringLiteral("passwd"));
    const QByteArray victim_bytes = "root:x:0:0:root:/root:/bin/bash\n";
    {
        QFile file(victim);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(victim_bytes), victim_bytes.size());
    }
    if (kind == "link") QVERIFY(QFile::link(victim, kept));
    if (kind == "device") QVERIFY(QFile::link(QStringLiteral("/dev/zero"), kept));
    if (kind == "fifo") QCOMPARE(::mkfifo(QFile::encodeName(kept).constData(), 0600), 0);
    if (kind == "big") {
        // Sparse: the size is what counts, not the disk it takes.
        QFile file(kept);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(file_bytes(SERVED_FONT)), QFileInfo(SERVED_FONT).size());
        QVERIFY(file.resize(zavlo::UYGHUR_FONT_MAX_BYTES + 1));
    }
    QVERIFY(!zavlo::read_cached_font(cache_->path()));

    InProcessService service;
    QVERIFY(service.started());
    zavlo::load_uyghur_font(font_url(service), LIMIT, cache_->path());
    QCOMPARE(zavlo::UYGHUR_FONT, SERVED_FAMILY);
    zavlo::shutdown_workers();

    const QFileInfo after(kept);
    QVERIFY(!after.isSymLink());
    QVERIFY(after.isFile());
    QCOMPARE(zavlo::read_cached_font(cache_->path())->bytes, file_bytes(SERVED_FONT));
    QCOMPARE(file_bytes(victim), victim_bytes);
    // Nothing is left of the temporary file of the replacement.
    QCOMPARE(QDir(cache_->path()).entryList(QDir::Files | QDir::System | QDir::Hidden),
             (QStringList{"passwd", "UKIJBasma.ttf", "UKIJBasma.ttf.validators"}));
#endif
}

// The background refresh with each kept copy and each answer of the service.
void UyghurFontCacheTest::refresh_data() {
    QTest::addColumn<int>("kept");
    QTest::addColumn<QString>("served");  // the service's font file; "" for none (404)
    QTest::addColumn<bool>("service_up");
    QTest::addColumn<FontRefresh>("outcome");
    QTest::addColumn<QString>("copy_after");
    QTest::addColumn<QString>("logged");  // the service's log line of the refresh

    QTest::newRow("current copy: 304")
        << int(Kept::ServedFont) << SERVED_FONT << true << FontRefresh::Unchanged << SERVED_FONT
        << "GET /UKIJBasma.ttf 304";
    QTest::newRow("older copy: replaced")
        << int(Kept::OtherFont) << SERVED_FONT << true << FontRefresh::Replaced << SERVED_FONT
        << "GET /UKIJBasma.ttf 200";
    QTest::newRow("copy without validators: fetched whole")
        << int(Kept::ServedFontNoValidators) << SERVED_FONT << true << FontRefresh::Replaced
        << SERVED_FONT << "GET /UKIJBasma.ttf 200";
    QTest::newRow("font gone from the service: kept")
        << int(Kept::OtherFont) << QString() << true << FontRefresh::Failed << OTHER_FONT
        << "GET /UKIJBasma.ttf 404";
    QTest::newRow("service down: kept") << int(Kept::OtherFont) << SERVED_FONT << false
                                        << FontRefresh::Failed << OTHER_FONT << QString();
}

void UyghurFontCacheTest::refresh() {
    QFETCH(int, kept);
    QFETCH(QString, served);
    QFETCH(bool, service_up);
    QFETCH(FontRefresh, outcome);
    QFETCH(QString, copy_after);
    QFETCH(QString, logged);
    prepare_cache(Kept(kept));
    if (QTest::currentTestFailed()) return;

    ServiceOptions options;
    options.font_file = served.isEmpty() ? cache_->filePath(QStringLiteral("missing.ttf")) : served;
    InProcessService service(options);
    QVERIFY(service.started());
    // The worker, as a start with a kept copy runs it.
    QPointer<zavlo::FontRefreshWorker> worker = new zavlo::FontRefreshWorker(
        service_up ? font_url(service) : refused_font_url(), LIMIT, cache_->path());
    QSignalSpy finished(worker.data(), &zavlo::FontRefreshWorker::finished);
    worker->start();
    QVERIFY(finished.wait(SAFETY_MS));
    QCOMPARE(finished.first().first().value<FontRefresh>(), outcome);

    QCOMPARE(zavlo::read_cached_font(cache_->path())->bytes, file_bytes(copy_after));
    if (!logged.isEmpty()) QCOMPARE(log_lines_with(service, logged), 1);
    // A replaced copy comes with the validators of what the service has now.
    if (outcome == FontRefresh::Replaced)
        QVERIFY(!zavlo::read_cached_font(cache_->path())->etag.isEmpty());
}

QTEST_MAIN(UyghurFontCacheTest)
#include "uyghur_font_cache_test.moc"
