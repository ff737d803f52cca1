// Enumeration on the virtual audio rig: the rig's devices with their exact channel counts and
// default rates, and a machine with no device at all.
#include <unistd.h>
#include <QTemporaryFile>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

#include "audio/audio_engine.h"
#include "audio/audio_stream.h"
#include "audio/device_enumeration.h"
#include "audio/portaudio_session.h"
#include "audio_rig.h"

using zavlo::audio::DeviceEnumeration;
using zavlo::audio::enumerate_devices;
using zavlo::audio::PortAudioSession;
using zavlo::test::AudioRig;

namespace {

const char* const LONG_NAME = "🎤 Zavlo 测试麦克风 ئۈنئالغۇ with a very long name";

struct Expected {
    const char* name;
    int in;
    int out;
};

const Expected RIG_DEVICES[] = {
    {"zavlo_mic", 2, 0},      {"zavlo_speaker", 0, 2},      {"zavlo_mic_mono", 1, 0},
    {"zavlo_mic_quad", 4, 0}, {"zavlo_speaker_mono", 0, 1}, {"zavlo_duplex", 2, 2},
    {LONG_NAME, 2, 0},
};

// Runs `work` with this process's stderr (file descriptor 2) going to a file; returns its text.
QByteArray stderr_of(const std::function<void()>& work) {
    QTemporaryFile file;
    if (!file.open()) return "cannot capture stderr";
    std::fflush(stderr);
    const int saved = dup(2);
    dup2(file.handle(), 2);
    work();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    file.seek(0);
    return file.readAll();
}

}  // namespace

class DeviceEnumerationTest : public QObject {
    Q_OBJECT

  private slots:
    void without_a_session_enumeration_reports_an_error() {
        const DeviceEnumeration result = enumerate_devices();
        QVERIFY(result.devices.empty());
        QVERIFY(result.error.has_value());
        QVERIFY(!result.error->empty());
    }

    // ALSA and JACK print while PortAudio probes devices (playback-only PCMs asked for capture,
    // a missing server); the first session silences them for good. Runs before any session.
    void audio_library_diagnostics_are_silenced_data() {
        QTest::addColumn<bool>("empty");
        QTest::newRow("rig with devices") << false;
        QTest::newRow("no JACK server at all") << true;
    }
    void audio_library_diagnostics_are_silenced() {
        QFETCH(bool, empty);
        AudioRig rig({.empty = empty});
        QVERIFY2(rig.ok(), qPrintable(rig.error()));
        bool opened = empty;
        const QByteArray noise = stderr_of([&] {
            PortAudioSession session;
            enumerate_devices();
            if (empty) return;
            zavlo::audio::AudioEngine engine;
            auto opening = zavlo::audio::AudioStream::open(
                engine, zavlo::audio::StreamRole::preview,
                {AudioRig::device_index("zavlo_mic").value_or(-1), 2, 48000});
            if (!opening.stream || opening.stream->start()) return;
            engine.mic_level = -1;
            opened = QTest::qWaitFor([&] { return engine.mic_level >= 0; }, 30000);
        });
        QVERIFY(opened);
        QCOMPARE(noise, QByteArray());
    }

    void rig_devices_are_found_exactly_data() {
        QTest::addColumn<int>("rate");
        QTest::newRow("48000 Hz") << 48000;
        QTest::newRow("44100 Hz") << 44100;
        QTest::newRow("96000 Hz") << 96000;
    }
    void rig_devices_are_found_exactly() {
        QFETCH(int, rate);
        AudioRig rig({.rate = rate});
        QVERIFY2(rig.ok(), qPrintable(rig.error()));
        PortAudioSession session;
        QVERIFY2(session.ok(), session.error().c_str());

        const DeviceEnumeration result = enumerate_devices();
        QVERIFY(!result.error.has_value());
        for (std::size_t i = 0; i < result.devices.size(); ++i) {
            QCOMPARE(result.devices[i].index, static_cast<int>(i));  // ascending index order
        }
        for (const Expected& expected : RIG_DEVICES) {
            const auto found =
                std::find_if(result.devices.begin(), result.devices.end(),
                             [&](const auto& device) { return device.name == expected.name; });
            QVERIFY2(found != result.devices.end(), expected.name);
            QCOMPARE(found->max_input_channels, expected.in);
            QCOMPARE(found->max_output_channels, expected.out);
            QCOMPARE(found->default_sample_rate, static_cast<double>(rate));
        }
    }

    // Names are PortAudio's bytes, UTF-8, never shortened; equal names (no longer on the rig) are
    // kept apart in audio_device_key_test and catalogue_rows_test.
    void names_are_whole_and_equal_names_are_kept() {
        AudioRig rig;
        QVERIFY2(rig.ok(), qPrintable(rig.error()));
        PortAudioSession session;
        const DeviceEnumeration result = enumerate_devices();
        QVERIFY(!result.error.has_value());

        const auto long_name = std::find_if(result.devices.begin(), result.devices.end(),
                                            [](const auto& d) { return d.name == LONG_NAME; });
        QVERIFY(long_name != result.devices.end());
        QCOMPARE(QString::fromUtf8(long_name->name.c_str()).toUcs4().size(), qsizetype{44});

        // ALSA's devices alone: the rig's "system" device once, and none of the JACK host API's
        // own clients ("system", "loopback"), whose streams cannot end once their server has died.
        int systems = 0;
        for (const auto& device : result.devices) {
            systems += device.name == "system" ? 1 : 0;
            QVERIFY2(device.name != "loopback", "a JACK host API device is listed");
            QCOMPARE(QString::fromStdString(device.host_api), QStringLiteral("ALSA"));
        }
        QCOMPARE(systems, 1);
    }

    void sessions_nest_and_keep_portaudio_alive() {
        AudioRig rig;
        QVERIFY2(rig.ok(), qPrintable(rig.error()));
        auto outer = std::make_unique<PortAudioSession>();
        {
            PortAudioSession inner;
            QVERIFY(inner.ok());
        }
        // The inner session's end does not terminate PortAudio under the outer one.
        QVERIFY(!enumerate_devices().error.has_value());
        outer.reset();
        QVERIFY(enumerate_devices().error.has_value());
    }

    void no_devices_is_an_empty_list_without_error() {
        AudioRig rig({.empty = true});
        QVERIFY2(rig.ok(), qPrintable(rig.error()));
        PortAudioSession session;
        QVERIFY2(session.ok(), session.error().c_str());
        const DeviceEnumeration result = enumerate_devices();
        QVERIFY(!result.error.has_value());
        QCOMPARE(result.devices.size(), std::size_t{0});
    }
};

QTEST_GUILESS_MAIN(DeviceEnumerationTest)
#include "device_enumeration_test.moc"
