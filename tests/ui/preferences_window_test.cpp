// The main window's remembered devices: what a start-up selects and writes, and what each change
// of a device list writes, on real PortAudio devices of the virtual audio rig.
//
// The preference file lives beside the executable. So that the real path rule is what runs, this
// test runs a copy of itself placed in a temporary directory of its own, and every case writes
// and reads the "config.json" beside that copy.
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <memory>

#include "audio/stream_life.h"
#include "audio_rig.h"
#include "ui/device_entry.h"
#include "ui/device_preferences.h"
#include "ui/main_window.h"
#include "ui/window_parts.h"

using zavlo::DeviceEntry;
using zavlo::Json;
using zavlo::MainWindow;

namespace {

const QString MIC = QStringLiteral("zavlo_mic");
const QString MIC_MONO = QStringLiteral("zavlo_mic_mono");
const QString SPEAKER = QStringLiteral("zavlo_speaker");
const QString SPEAKER_MONO = QStringLiteral("zavlo_speaker_mono");
// The JACK server's own client of this name is no longer listed (only ALSA's devices are, on
// Linux); the rig's ALSA device keeps it. Equal names are kept apart without a device in
// catalogue_rows_test.
const QString TWICE = QStringLiteral("system");
// 44 code points; the list shows the first 35.
const QString LONG_NAME = QStringLiteral("🎤 Zavlo 测试麦克风 ئۈنئالغۇ with a very long name");

const char* const COPY_MARK = "ZAVLO_PREFERENCES_TEST_COPY";

QByteArray read_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return "<missing>";
    return file.readAll();
}

void write_file(const QString& path, const QByteArray& bytes) {
    QFile::remove(path);
    if (bytes.isNull()) return;  // no file at all
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray utf8(const QString& text) {
    return text.toUtf8();
}

// Counts the saves of "config.json": each one puts a finished temporary file in its place, by a
// link (no file yet) or a rename. The moves away are watched too: the kernel merges equal
// events in a row, and these keep two renames onto the file apart.
class SaveCounter {
    static constexpr std::uint32_t WATCHED = IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM;

  public:
    explicit SaveCounter(const QString& dir) {
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0) ::inotify_add_watch(fd_, QFile::encodeName(dir).constData(), WATCHED);
    }
    ~SaveCounter() {
        if (fd_ >= 0) ::close(fd_);
    }
    SaveCounter(const SaveCounter&) = delete;
    SaveCounter& operator=(const SaveCounter&) = delete;

    bool ok() const { return fd_ >= 0; }

    // Saves since the last call.
    int take() {
        int saves = 0;
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got <= 0) return saves;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                const bool lands = (event->mask & (IN_MOVED_TO | IN_CREATE)) != 0;
                if (lands && event->len > 0 && QByteArray(event->name) == "config.json") ++saves;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

  private:
    int fd_ = -1;
};

int first_row_named(const QComboBox* list, const QString& name) {
    const std::vector<int> rows = zavlo::rows_named(list, name);
    return rows.empty() ? -1 : rows.front();
}

int count_named(const QComboBox* list, const QString& name) {
    return static_cast<int>(zavlo::rows_named(list, name).size());
}

QString current_name(const QComboBox* list) {
    const auto entry = zavlo::current_entry(list);
    return entry ? entry->name : QString();
}

// The user's choice: a device by name, or the placeholder row for an empty name.
void choose(QComboBox* list, const QString& name) {
    const int row = name.isEmpty() ? 0 : first_row_named(list, name);
    QVERIFY2(row >= 0, qPrintable(name));
    QVERIFY(row != list->currentIndex());
    list->setCurrentIndex(row);
    // The preview's stream opens on the window's audio thread; wait for its answer.
    if (auto* window = qobject_cast<zavlo::MainWindow*>(list->window()))
        QVERIFY(QTest::qWaitFor([&] { return window->streams_settled(); }, 60000));
}

// A user record as a login hands it over; none of it may reach the file.
Json user_record() {
    Json user;
    user["nickname"] = "主播小王";
    user["openid"] = "o6_bmjrPTlm6_2sgVt7hMZOPfL2M";
    user["token"] = "secret-login-token";
    return user;
}

}  // namespace

class PreferencesWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<zavlo::test::AudioRig> rig;
    QString config;

    // Once its lists are filled, the remembered devices chosen and their previews answered.
    std::unique_ptr<MainWindow> build_window() {
        auto window = std::make_unique<MainWindow>(user_record());
        if (!QTest::qWaitFor([&] { return window->streams_settled(); }, 60000)) return nullptr;
        return window;
    }

  private slots:
    void initTestCase() {
        rig = std::make_unique<zavlo::test::AudioRig>();
        QVERIFY2(rig->ok(), qPrintable(rig->error()));
        config = zavlo::get_config_path();
        QCOMPARE(QFileInfo(config).absolutePath(),
                 QFileInfo(QCoreApplication::applicationFilePath()).absolutePath());
        QVERIFY(qEnvironmentVariableIsSet(COPY_MARK));
    }

    void cleanupTestCase() { rig.reset(); }

    void rig_lists_what_the_cases_need() {
        QFile::remove(config);
        const auto window = build_window();
        for (const QString& name : {MIC, MIC_MONO, LONG_NAME})
            QCOMPARE(count_named(zavlo::input_list(*window), name), 1);
        for (const QString& name : {SPEAKER, SPEAKER_MONO})
            QCOMPARE(count_named(zavlo::output_list(*window), name), 1);
        QCOMPARE(count_named(zavlo::input_list(*window), TWICE), 1);
    }

    // What a new main window selects and previews, and what the file holds once it is built.
    void start_up_data() {
        QTest::addColumn<QByteArray>("file");      // null: no file
        QTest::addColumn<QByteArray>("expected");  // the file after start-up
        QTest::addColumn<QString>("mic");          // selected input, empty: placeholder row
        QTest::addColumn<QString>("out");
        QTest::addColumn<int>("saves");

        const QByteArray both =
            "{\n  \"last_mic_device\": \"zavlo_mic\",\n  \"last_out_device\": \"zavlo_speaker\"\n}";
        QTest::newRow("no file") << QByteArray() << QByteArray("{}") << ""
                                 << "" << 2;
        QTest::newRow("both devices present") << both << both << MIC << SPEAKER << 4;
        const QByteArray out_absent =
            "{\n  \"last_mic_device\": \"zavlo_mic\",\n  \"last_out_device\": \"Speakers (Gone "
            "USB)\"\n}";
        QTest::newRow("input present, output absent") << out_absent << out_absent << MIC << "" << 3;
        const QByteArray mic_absent =
            "{\n  \"last_out_device\": \"zavlo_speaker_mono\",\n  \"last_mic_device\": \"Gone "
            "Mic\"\n}";
        QTest::newRow("output present, input absent")
            << mic_absent << mic_absent << "" << SPEAKER_MONO << 3;
        const QByteArray long_name = "{\n  \"last_mic_device\": \"" + utf8(LONG_NAME) + "\"\n}";
        QTest::newRow("long name stored and matched in full")
            << long_name << long_name << LONG_NAME << "" << 3;
        const QByteArray cut_name =
            "{\n  \"last_mic_device\": \"" + utf8(LONG_NAME.left(36)) + "\"\n}";
        QTest::newRow("the shown, shortened name matches nothing") << cut_name << cut_name << ""
                                                                   << "" << 2;
        const QByteArray twice = "{\n  \"last_mic_device\": \"system\"\n}";
        QTest::newRow("equal names: the first row wins") << twice << twice << TWICE << "" << 3;
        const QByteArray other_case =
            "{\n  \"last_mic_device\": \"ZAVLO_MIC\",\n  \"last_out_device\": \"zavlo_speaker "
            "\"\n}";
        QTest::newRow("character for character") << other_case << other_case << ""
                                                 << "" << 2;
        const QByteArray not_names =
            "{\n  \"last_mic_device\": 5,\n  \"last_out_device\": \"\",\n  \"x\": null\n}";
        QTest::newRow("non-string and empty names select nothing, stay")
            << not_names << not_names << ""
            << "" << 2;
        QTest::newRow("compact file with members of its own")
            << QByteArray(
                   "{\"volume\":3,\"last_out_device\":\"zavlo_speaker\",\"ui\":{\"tabs\":[1,{}],"
                   "\"zh\":\"中文\"},"
                   "\"last_mic_device\":\"zavlo_mic_mono\"}")
            << QByteArray(
                   "{\n  \"volume\": 3,\n  \"last_out_device\": \"zavlo_speaker\",\n  \"ui\": {\n  "
                   "  \"tabs\": [\n"
                   "      1,\n      {}\n    ],\n    \"zh\": \"中文\"\n  },\n  \"last_mic_device\": "
                   "\"zavlo_mic_mono\"\n}")
            << MIC_MONO << SPEAKER << 4;
        QTest::newRow("an array") << QByteArray("[\"zavlo_mic\"]") << QByteArray("{}") << ""
                                  << "" << 2;
        QTest::newRow("a byte-order mark")
            << QByteArray("\xEF\xBB\xBF{\"last_mic_device\":\"zavlo_mic\"}") << QByteArray("{}")
            << ""
            << "" << 2;
        QTest::newRow("invalid JSON")
            << QByteArray("{\"last_mic_device\":\"zavlo_mic\"") << QByteArray("{}") << ""
            << "" << 2;
    }

    void start_up() {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, expected);
        QFETCH(QString, mic);
        QFETCH(QString, out);
        QFETCH(int, saves);
        write_file(config, file);
        const QString kept = config + QStringLiteral(".bad");
        QFile::remove(kept);  // what an earlier case kept
        SaveCounter counter(QFileInfo(config).absolutePath());
        QVERIFY(counter.ok());

        const auto window = build_window();

        QCOMPARE(counter.take(), saves);
        QCOMPARE(read_file(config), expected);
        // A file that does not parse starts afresh, but what it held is kept beside it.
        const bool unreadable = !file.isNull() && expected == "{}";
        QCOMPARE(read_file(kept), unreadable ? file : QByteArray("<missing>"));
        QCOMPARE(current_name(zavlo::input_list(*window)), mic);
        QCOMPARE(current_name(zavlo::output_list(*window)), out);
        if (!mic.isEmpty())
            QCOMPARE(zavlo::input_list(*window)->currentIndex(),
                     first_row_named(zavlo::input_list(*window), mic));
        if (!out.isEmpty())
            QCOMPARE(zavlo::output_list(*window)->currentIndex(),
                     first_row_named(zavlo::output_list(*window), out));
        // The remembered input is previewed before the window is ever shown.
        QVERIFY(!window->isVisible());
        QCOMPARE(window->streams().previewing(), !mic.isEmpty());
        QVERIFY(window->stream_life().open_streams().preview || mic.isEmpty());
    }

    // At start-up with a remembered input, the input meter moves as soon as the window shows.
    void remembered_input_meter_moves_at_once() {
        write_file(config, "{\"last_mic_device\":\"zavlo_mic\"}");
        QVERIFY(rig->start_feed({"-n", "synth", "30", "sine", "440", "gain", "-6"}));
        const auto window = build_window();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTRY_VERIFY_WITH_TIMEOUT(zavlo::input_meter(*window)->value() > 20, 10000);
        rig->stop_feed();
    }

    // What each choice of the user writes, starting from a window built on `file`.
    void choices_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("choices");  // "mic:NAME" / "out:NAME"; no NAME: placeholder
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<bool>("previewing");

        const QByteArray both =
            "{\n  \"last_mic_device\": \"zavlo_mic\",\n  \"last_out_device\": \"zavlo_speaker\"\n}";
        QTest::newRow("input placeholder keeps last_mic_device")
            << both << QStringList{"mic:"} << both << false;
        QTest::newRow("output placeholder keeps last_out_device")
            << both << QStringList{"out:"} << both << true;
        QTest::newRow("both placeholders keep both")
            << both << QStringList{"out:", "mic:"} << both << false;
        const QByteArray old_mic = "{\n  \"last_mic_device\": \"Gone Mic\"\n}";
        QTest::newRow("output with the input on its placeholder sets only last_out_device")
            << old_mic << QStringList{"out:zavlo_speaker_mono"}
            << QByteArray(
                   "{\n  \"last_mic_device\": \"Gone Mic\",\n  \"last_out_device\": "
                   "\"zavlo_speaker_mono\"\n}")
            << false;
        QTest::newRow("an output choice also records the input shown")
            << QByteArray() << QStringList{"mic:zavlo_mic_mono", "out:zavlo_speaker"}
            << QByteArray(
                   "{\n  \"last_mic_device\": \"zavlo_mic_mono\",\n  \"last_out_device\": "
                   "\"zavlo_speaker\"\n}")
            << true;
        QTest::newRow("changes replace values in place")
            << both << QStringList{"out:zavlo_speaker_mono", "mic:" + LONG_NAME}
            << QByteArray("{\n  \"last_mic_device\": \"" + utf8(LONG_NAME) +
                          "\",\n  \"last_out_device\": \"zavlo_speaker_mono\"\n}")
            << true;
        QTest::newRow("members of its own kept, new member last")
            << QByteArray("{\"theme\":\"dark\",\"last_out_device\":\"Gone\",\"n\":[1,2]}")
            << QStringList{"mic:zavlo_mic"}
            << QByteArray(
                   "{\n  \"theme\": \"dark\",\n  \"last_out_device\": \"Gone\",\n  \"n\": [\n    "
                   "1,\n    2\n  ],\n"
                   "  \"last_mic_device\": \"zavlo_mic\"\n}")
            << true;
    }

    void choices() {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, choices);
        QFETCH(QByteArray, expected);
        QFETCH(bool, previewing);
        write_file(config, file);
        const auto window = build_window();
        SaveCounter counter(QFileInfo(config).absolutePath());
        QVERIFY(counter.ok());

        for (const QString& choice : choices) {
            const QString name = choice.section(':', 1);
            choose(choice.startsWith("mic:") ? zavlo::input_list(*window)
                                             : zavlo::output_list(*window),
                   name);
            QCOMPARE(counter.take(), 1);  // every change saves, also when nothing changed
        }
        QCOMPARE(read_file(config), expected);
        QCOMPARE(window->streams().previewing(), previewing);
    }

    // Another program's edit between two changes survives: every save reads the file first.
    void every_save_reads_the_file_first() {
        QFile::remove(config);
        const auto window = build_window();
        choose(zavlo::input_list(*window), MIC);
        write_file(config, read_file(config).replace("}", ",\n  \"added\": true\n}"));
        choose(zavlo::output_list(*window), SPEAKER);
        QCOMPARE(read_file(config),
                 QByteArray("{\n  \"last_mic_device\": \"zavlo_mic\",\n  \"added\": true,\n"
                            "  \"last_out_device\": \"zavlo_speaker\"\n}"));
    }

    // Restoring reads the file once: the save set off by selecting the input must not change
    // which output is looked for, even when the file changed on disk in between.
    void both_names_come_from_one_read() {
        write_file(config,
                   "{\"last_mic_device\":\"zavlo_mic\",\"last_out_device\":\"zavlo_speaker\"}");
        auto window = build_window();
        QCOMPARE(current_name(zavlo::output_list(*window)), SPEAKER);
        // The file now names another output; a restore re-reading between the lists would pick it.
        zavlo::input_list(*window)->setCurrentIndex(0);
        zavlo::output_list(*window)->setCurrentIndex(0);
        write_file(config,
                   "{\"last_mic_device\":\"zavlo_mic\",\"last_out_device\":\"zavlo_speaker\"}");
        QObject::connect(
            zavlo::input_list(*window), &QComboBox::currentIndexChanged, window.get(),
            [this] { write_file(config, "{\"last_out_device\":\"zavlo_speaker_mono\"}"); });
        window->restore_device_selection();
        QCOMPARE(current_name(zavlo::input_list(*window)), MIC);
        QCOMPARE(current_name(zavlo::output_list(*window)), SPEAKER);
    }

    // Where nothing can be written the window works all the same and remembers nothing. Root
    // ignores permission bits, so a directory takes the file's place to make every save fail.
    void unwritable_place_remembers_nothing() {
        QFile::remove(config);
        QVERIFY(QDir().mkdir(config));
        {
            const auto window = build_window();
            QCOMPARE(zavlo::input_list(*window)->currentIndex(), 0);
            choose(zavlo::input_list(*window), MIC);
            choose(zavlo::output_list(*window), SPEAKER);
            QVERIFY(window->streams().previewing());
        }
        QVERIFY(QFileInfo(config).isDir());
        QVERIFY(QDir(config).isEmpty());
        QVERIFY(QDir().rmdir(config));
        const auto window = build_window();
        QCOMPARE(zavlo::input_list(*window)->currentIndex(), 0);
        QCOMPARE(read_file(config), QByteArray("{}"));
    }

    // Nothing of the login reaches the file, however the window is used.
    void nothing_of_the_login_is_written() {
        QFile::remove(config);
        const auto window = build_window();
        choose(zavlo::input_list(*window), MIC);
        choose(zavlo::output_list(*window), SPEAKER);
        const Json written = zavlo::load_config();
        QCOMPARE(written.size(), std::size_t(2));
        const QByteArray bytes = read_file(config);
        for (const char* secret :
             {"主播小王", "o6_bmjrPTlm6_2sgVt7hMZOPfL2M", "secret-login-token", "nickname"}) {
            QVERIFY2(!bytes.contains(secret), secret);
        }
    }
};

namespace {

// Runs a copy of this executable from a fresh directory and hands back its exit status.
int run_private_copy(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid()) return 1;
    const QString copy =
        dir.filePath(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    if (!QFile::copy(QCoreApplication::applicationFilePath(), copy)) return 1;
    QProcess child;
    child.setProgram(copy);
    child.setArguments(QCoreApplication::arguments().mid(1));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(COPY_MARK, "1");
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    // The copy goes when this process goes (a test time-out), and takes its rig with it.
    child.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    child.start();
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit) return 1;
    return child.exitCode();
}

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet(COPY_MARK)) return run_private_copy(argc, argv);
    QApplication app(argc, argv);
    PreferencesWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "preferences_window_test.moc"
