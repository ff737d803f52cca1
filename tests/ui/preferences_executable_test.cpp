// The real program, copied into a directory of its own with a "config.json" beside it, logs in
// against a scripted service on the baked-in port and starts with the remembered devices of the
// virtual audio rig: the file is rewritten in the program's form with its own members kept, and
// the remembered microphone is previewed (its capture stream open) before anything is clicked.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "audio_rig.h"
#include "build_settings.h"
#include "scripted_server.h"

using zavlo::test::ScriptedReply;
using zavlo::test::ScriptedServer;

namespace {

constexpr int SAFETY_MS = 90000;

QByteArray read_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

}  // namespace

class PreferencesExecutableTest : public QObject {
    Q_OBJECT

  private slots:
    void remembered_devices_at_start() {
        if (QLatin1String(zavlo::SERVICE_ORIGIN) != QLatin1String("http://127.0.0.1:47801"))
            QSKIP("built for another service origin");
        zavlo::test::AudioRig rig;  // its environment reaches the program and jack_lsp
        QVERIFY2(rig.ok(), qPrintable(rig.error()));
        ScriptedServer service({.port = 47801});
        QVERIFY(service.listening());
        service.set_default("/UKIJBasma.ttf", ScriptedReply::bytes("gone", "text/plain", 404));
        service.set_default(
            "/api/wx_qr_login.php#create",
            ScriptedReply::json("{\"success\": true, \"data\": {\"qr_token\": \"p\"}}"));
        service.set_default(
            "/api/wx_qr_login.php#check",
            ScriptedReply::json("{\"success\": true, \"data\": {\"status\": \"done\", "
                                "\"user\": {\"nickname\": \"主播\", \"openid\": \"o-1\"}}}"));

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString program_path = dir.filePath("zavlo");
        QVERIFY(QFile::copy(QStringLiteral(ZAVLO_EXECUTABLE), program_path));
        const QString config = dir.filePath("config.json");
        {
            QFile file(config);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(
                "{\"last_out_device\":\"zavlo_speaker\",\"window\":{\"x\":[1,2]},"
                "\"last_mic_device\":\"zavlo_mic\"}");
        }

        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(program_path, {});
        QVERIFY(program.waitForStarted(SAFETY_MS));

        const QByteArray expected =
            "{\n  \"last_out_device\": \"zavlo_speaker\",\n  \"window\": {\n    \"x\": [\n      "
            "1,\n"
            "      2\n    ]\n  },\n  \"last_mic_device\": \"zavlo_mic\"\n}";
        QTRY_COMPARE_WITH_TIMEOUT(read_file(config), expected, SAFETY_MS);
        // The preview of the 2-channel microphone is the only stream: nothing has been started.
        QVERIFY(zavlo::test::AudioRig::await_stream_ports(2, SAFETY_MS));
        QCOMPARE(program.state(), QProcess::Running);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), (QStringList{"config.json", "zavlo"}));

        program.kill();
        QVERIFY(program.waitForFinished(SAFETY_MS));
    }
};

QTEST_GUILESS_MAIN(PreferencesExecutableTest)
#include "preferences_executable_test.moc"
