// Icon lookup beside the executable: the test copies itself into a scratch directory, lays out
// the icon files there and runs the copy, which reports what it found.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <cstdio>

#include "shell/icon_path.h"

namespace {

// Tells main() to act as the probe instead of running the tests.
const char PROBE_FLAG[] = "--report-icon";

// Run inside the copied executable: the looked-up path and whether a window took an icon.
int report_icon() {
    QWidget window;
    zavlo::set_window_icon_if_present(&window);
    // The report has two lines, the path and then "icon" or "no icon"; the test reads them by
    // position, so both sides must change together.
    const QByteArray line = zavlo::get_icon_path().toUtf8() + '\n' +
                            (window.windowIcon().isNull() ? "no icon" : "icon") + '\n';
    std::fputs(line.constData(), stdout);
    return 0;
}

// Creates the parent directory first, because saving an image does not create _internal.
bool write_icon(const QString& path) {
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::magenta);
    return QDir().mkpath(QFileInfo(path).absolutePath()) && image.save(path, "ICO");
}

}  // namespace

class IconPathTest : public QObject {
    Q_OBJECT

  private slots:
    void lookup_beside_the_executable_data();
    void lookup_beside_the_executable();
};

// The file beside the executable wins over _internal. With neither present the path beside it is
// still returned, though nothing is there and the window stays without an icon.
void IconPathTest::lookup_beside_the_executable_data() {
    QTest::addColumn<bool>("beside");
    QTest::addColumn<bool>("internal");
    QTest::addColumn<QString>("expected");  // relative to the executable's directory
    QTest::addColumn<bool>("window_icon");
    QTest::newRow("neither") << false << false << QStringLiteral("logo.ico") << false;
    QTest::newRow("only _internal")
        << false << true << QStringLiteral("_internal/logo.ico") << true;
    QTest::newRow("only beside") << true << false << QStringLiteral("logo.ico") << true;
    QTest::newRow("both: beside wins") << true << true << QStringLiteral("logo.ico") << true;
}

// The lookup depends on where the running program lies, so each row runs a copy from a fresh
// directory holding just that row's icons.
void IconPathTest::lookup_beside_the_executable() {
    QFETCH(bool, beside);
    QFETCH(bool, internal);
    QFETCH(QString, expected);
    QFETCH(bool, window_icon);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString program = dir.filePath(QStringLiteral("probe"));
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), program));
    if (beside) QVERIFY(write_icon(dir.filePath(QStringLiteral("logo.ico"))));
    if (internal) QVERIFY(write_icon(dir.filePath(QStringLiteral("_internal/logo.ico"))));

    QProcess probe;
    probe.start(program, {QString::fromLatin1(PROBE_FLAG)});
    QVERIFY(probe.waitForFinished(60000));
    // An exit code means something only after a normal exit, so a crash is ruled out first.
    QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
    QCOMPARE(probe.exitCode(), 0);
    // value() returns an empty string for a missing line, so a short report fails the comparison
    // instead of reading out of range.
    const QStringList lines = QString::fromUtf8(probe.readAllStandardOutput()).split(u'\n');
    // The temporary directory may be reached through a symbolic link, so the expected path is
    // resolved before comparing.
    QCOMPARE(lines.value(0), QDir(QFileInfo(program).canonicalPath()).filePath(expected));
    QCOMPARE(lines.value(1), window_icon ? QStringLiteral("icon") : QStringLiteral("no icon"));

    // The same lookup below a given directory.
    QCOMPARE(zavlo::icon_path_in(dir.path()), dir.filePath(expected));
}

// A hand-written main lets the flag be caught before Qt Test parses the arguments. The
// QApplication comes first because the probe creates a widget.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == PROBE_FLAG) return report_icon();
    IconPathTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "icon_path_test.moc"
