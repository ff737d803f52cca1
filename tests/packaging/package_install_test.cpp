// The Linux package as a host meets it: built by CPack, unpacked into a scratch root, its files,
// dependencies, desktop entry and metadata checked, and the unpacked program run as an ordinary
// user on a private X server against the local service, with the virtual audio rig's devices.
// That user cannot write the install folder, so a microphone chosen in one run must come back in
// the next from the per-user place.
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "audio_rig.h"
#include "build_settings.h"
#include "program_windows.h"
#include "service/json.h"
#include "service_process.h"
#include "ui/device_preferences.h"
#include "ui/main_window.h"
#include "ui/window_parts.h"
#include "x_display.h"

using zavlo::test::AudioRig;
using zavlo::test::PrivateXServer;
using zavlo::test::XDisplay;

namespace {

constexpr int SAFETY_MS = 90000;
const QString APP_ID = QStringLiteral(ZAVLO_APP_ID);
// nobody: an ordinary user with no folder of its own anywhere on the machine.
constexpr uid_t USER_ID = 65534;
constexpr xcb_keysym_t DOWN_KEY = 0xff54;
constexpr xcb_keysym_t RETURN_KEY = 0xff0d;

struct Run {
    int status = -1;
    QString output;  // stdout and stderr
};

Run run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    Run result;
    if (!process.waitForFinished(SAFETY_MS) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        result.output = QStringLiteral("did not finish: ") + program;
        return result;
    }
    result.status = process.exitCode();
    result.output = QString::fromUtf8(process.readAll());
    return result;
}

// Where the input list is in a main window laid out here with the program's style: the real
// program's window has the same fixed size, fonts and style.
QPoint input_list_centre() {
    QApplication::setStyle(QStringLiteral("Fusion"));
    QFile::remove(zavlo::get_config_path());  // no remembered device opens a stream here
    zavlo::MainWindow window(zavlo::Json::parse(R"({"nickname": "主播"})"));
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return {};
    return zavlo::input_list(window)->mapTo(&window, zavlo::input_list(window)->rect().center());
}

QByteArray read_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return "<missing>";
    return file.readAll();
}

}  // namespace

class PackageInstallTest : public QObject {
    Q_OBJECT

    QTemporaryDir scratch;
    QString package;
    QString root;  // the unpacked package

    QString in_root(const QString& path) const { return root + QLatin1Char('/') + path; }

  private slots:
    void initTestCase() {
        QVERIFY(scratch.isValid());
        // The ordinary user reaches the unpacked program and its home through here.
        QVERIFY(QFile::setPermissions(scratch.path(), QFile::permissions(scratch.path()) |
                                                          QFile::ReadOther | QFile::ExeOther));
        const QString out = scratch.filePath("out");
        const Run cpack = run(QStringLiteral(ZAVLO_CPACK),
                              {"-G", "DEB", "--config", ZAVLO_CPACK_CONFIG, "-B", out});
        QVERIFY2(cpack.status == 0, qPrintable(cpack.output));
        const QStringList debs = QDir(out).entryList({"*.deb"}, QDir::Files);
        QCOMPARE(debs.size(), 1);
        package = QDir(out).filePath(debs.first());
        root = scratch.filePath("root");
        const Run unpack = run("dpkg-deb", {"-x", package, root});
        QVERIFY2(unpack.status == 0, qPrintable(unpack.output));
    }

    // The program, its desktop entry, metadata and icons: nothing of the tests, benchmarks or
    // the local service.
    void file_list() {
        const Run listing = run("dpkg-deb", {"-c", package});
        QCOMPARE(listing.status, 0);
        QStringList files;
        for (const QString& line : listing.output.split('\n', Qt::SkipEmptyParts)) {
            if (!line.startsWith('d')) files << line.section(' ', -1);
        }
        files.sort();
        QStringList expected = {
            "./usr/bin/zavlo",
            "./usr/share/applications/" + APP_ID + ".desktop",
            "./usr/share/metainfo/" + APP_ID + ".metainfo.xml",
            "./usr/share/icons/hicolor/scalable/apps/" + APP_ID + ".svg",
        };
        for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
            expected << QStringLiteral("./usr/share/icons/hicolor/%1x%1/apps/").arg(size) + APP_ID +
                            ".png";
        }
        expected.sort();
        QCOMPARE(files, expected);
    }

    // What the program links and loads (Qt's xcb, image and TLS plugins come with libqt6gui6 and
    // libqt6network6), a font for its Chinese text, and nothing that only building or testing
    // needs.
    void dependencies() {
        const Run depends = run("dpkg-deb", {"-f", package, "Depends"});
        QCOMPARE(depends.status, 0);
        QStringList names;
        for (const QString& item : depends.output.trimmed().split(QStringLiteral(", "))) {
            for (const QString& alternative : item.split(QStringLiteral(" | "))) {
                names << alternative.section(' ', 0, 0);
            }
        }
        for (const char* needed :
             {"libqt6core6", "libqt6gui6", "libqt6widgets6", "libqt6network6", "libportaudio2",
              "libasound2", "libstdc++6", "libc6", "fonts-noto-cjk"}) {
            QVERIFY2(names.contains(needed), qPrintable(needed + (": " + depends.output)));
        }
        for (const QString& name : names) {
            QVERIFY2(!name.endsWith("-dev") && !name.contains("test") && !name.contains("svg") &&
                         !name.contains("httpserver") && !name.contains("benchmark") &&
                         !name.contains("qrencode"),
                     qPrintable(name));
        }
    }

    void desktop_entry_and_metadata_validate() {
        const QString entry = in_root("usr/share/applications/" + APP_ID + ".desktop");
        const Run desktop = run("desktop-file-validate", {entry});
        QVERIFY2(desktop.status == 0 && desktop.output.trimmed().isEmpty(),
                 qPrintable(desktop.output));
        const Run metainfo =
            run("appstreamcli", {"validate", "--no-net", "--pedantic",
                                 in_root("usr/share/metainfo/" + APP_ID + ".metainfo.xml")});
        QVERIFY2(metainfo.status == 0, qPrintable(metainfo.output));
        // The entry starts the installed program and names an installed icon.
        const QByteArray text = read_file(entry);
        QVERIFY(text.contains("\nExec=zavlo\n"));
        QVERIFY(text.contains("\nIcon=" + APP_ID.toUtf8() + "\n"));
        QVERIFY(QFileInfo(in_root("usr/bin/zavlo")).isExecutable());
    }

    // The Windows icon the same build makes: every size, as Qt reads it beside the executable.
    void windows_icon_holds_every_size() {
        QImageReader reader(QStringLiteral(ZAVLO_ICO));
        QCOMPARE(reader.imageCount(), 7);
        QList<int> sizes;
        for (int i = 0; i < reader.imageCount(); ++i) {
            QVERIFY(reader.jumpToImage(i));
            const QImage image = reader.read();
            QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
            QCOMPARE(image.width(), image.height());
            sizes << image.width();
        }
        QCOMPARE(sizes, (QList<int>{16, 24, 32, 48, 64, 128, 256}));
    }

    void installed_program_remembers_the_microphone_per_user();
};

void PackageInstallTest::installed_program_remembers_the_microphone_per_user() {
    if (QLatin1String(zavlo::SERVICE_ORIGIN) != QLatin1String("http://127.0.0.1:47801"))
        QSKIP("built for another service origin");
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        QSKIP("Xvfb is not installed");
    const bool as_root = ::geteuid() == 0;
    const group* audio = ::getgrnam("audio");
    QVERIFY(!as_root || audio);
    // Root's JACK server lets members of "audio" in, as a desktop user is.
    qputenv("JACK_PROMISCUOUS_SERVER", "audio");
    AudioRig rig;
    QVERIFY2(rig.ok(), qPrintable(rig.error()));
    QVERIFY(QFile::setPermissions(
        rig.dir(), QFile::permissions(rig.dir()) | QFile::ReadOther | QFile::ExeOther));
    const QPoint input_list_at = input_list_centre();
    QVERIFY(!input_list_at.isNull());

    // The user's home, and an install folder that is not the user's to write.
    const QString home = scratch.filePath("home");
    QVERIFY(QDir().mkpath(home));
    const QString bin = in_root("usr/bin");
    if (as_root) {
        QCOMPARE(::chown(QFile::encodeName(home).constData(), USER_ID, audio->gr_gid), 0);
    } else {
        QVERIFY(QFile::setPermissions(
            bin, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
    }
    const QString per_user_file = home + "/.config/Zavlo/config.json";

    PrivateXServer x_server;
    QVERIFY2(x_server.start(SAFETY_MS), qPrintable(x_server.error()));
    XDisplay x(x_server.display());
    QVERIFY(x.ok());
    zavlo::test::ServiceProcess service;
    QString error;
    QVERIFY2(service.start(ZAVLO_LOCAL_SERVICE_PATH,
                           {"--port", ZAVLO_SERVICE_PORT, "--auto-confirm", "--scan-delay-ms",
                            "300", "--confirm-delay-ms", "300"},
                           &error),
             qPrintable(error));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("DISPLAY", QString::fromLatin1(x_server.display()));
    env.insert("HOME", home);
    env.remove("XDG_CONFIG_HOME");
    env.remove("XDG_RUNTIME_DIR");
    const QString program = bin + "/zavlo";
    const auto start = [&](QProcess& process) {
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(home);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (as_root) {
            process.start("setpriv", {"--reuid=" + QString::number(USER_ID),
                                      "--regid=" + QString::number(audio->gr_gid),
                                      "--groups=" + QString::number(audio->gr_gid), "--", program});
        } else {
            process.start(program, {});
        }
        return process.waitForStarted(SAFETY_MS);
    };
    const QString main_title = zavlo::test::main_window_title();

    // First start: no device is remembered, none previews; the host picks the first microphone.
    {
        QProcess first;
        QVERIFY(start(first));
        QTRY_VERIFY_WITH_TIMEOUT(x.shown_window(main_title), SAFETY_MS);
        QVERIFY(AudioRig::stream_ports().isEmpty());
        const auto window = x.shown_window(main_title);
        QVERIFY(window);
        const auto origin = x.screen_position(*window);
        QVERIFY(origin);
        // The lists can be opened once the first look at the devices has filled them, which
        // writes the file (nothing chosen yet).
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(per_user_file), SAFETY_MS);
        x.click(*origin + input_list_at);  // opens the list on its placeholder row
        QVERIFY(x.press_key(*window, DOWN_KEY));
        QVERIFY(x.press_key(*window, RETURN_KEY));
        QTRY_VERIFY_WITH_TIMEOUT(read_file(per_user_file).contains("\"last_mic_device\""),
                                 SAFETY_MS);
        QVERIFY(AudioRig::await_stream_ports(2, SAFETY_MS));  // its preview
        x.request_close(*window);
        QVERIFY(first.waitForFinished(SAFETY_MS));
        QCOMPARE(first.exitCode(), 0);
    }
    const QByteArray remembered = "{\n  \"last_mic_device\": \"zavlo_mic\"\n}";
    QCOMPARE(read_file(per_user_file), remembered);
    QCOMPARE(QDir(bin).entryList(QDir::Files | QDir::Hidden), QStringList{"zavlo"});

    // Second start: the microphone comes back from the per-user place and previews at once.
    QProcess second;
    QVERIFY(start(second));
    QTRY_VERIFY_WITH_TIMEOUT(x.shown_window(main_title), SAFETY_MS);
    QVERIFY(AudioRig::await_stream_ports(2, SAFETY_MS));
    x.request_close(*x.shown_window(main_title));
    QVERIFY(second.waitForFinished(SAFETY_MS));
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(read_file(per_user_file), remembered);
    QCOMPARE(QDir(bin).entryList(QDir::Files | QDir::Hidden), QStringList{"zavlo"});

    if (!as_root) QVERIFY(QFile::setPermissions(bin, QFile::permissions(bin) | QFile::WriteOwner));
}

QTEST_MAIN(PackageInstallTest)
#include "package_install_test.moc"
