// The life of the streams without any window: the watchdog, the waiting and the healing on the
// virtual audio rig, whose JACK server stops under the open streams and starts again under the
// same names, and a stop while waiting that ends the waiting for good.
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "audio/audio_engine.h"
#include "audio/stream_life.h"
#include "audio_rig.h"
#include "float_wav.h"

using zavlo::audio::AudioEngine;
using zavlo::audio::StreamLife;
using zavlo::audio::StreamLifeEvent;
using zavlo::audio::WantedDevice;
using zavlo::test::AudioRig;
using Kind = StreamLifeEvent::Kind;

namespace {

constexpr int SAFETY_MS = 60000;

// Under AddressSanitizer, PortAudio's ALSA thread of a stream whose PulseAudio server was killed
// loops on a failed poll, printing an error each time, and never takes the cancellation that
// Pa_AbortStream waits for: the control thread would wait for good (in the normal build the
// thread ends and the abort returns at once). Those cases run in the normal build only.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool PULSE_ABORT_HANGS = true;
#else
constexpr bool PULSE_ABORT_HANGS = false;
#endif

// The events of one StreamLife, as a window would take them.
class News {
  public:
    explicit News(StreamLife& life) : life_(life) {}

    // Waits for the next event of `kind`; the events before it are kept in seen().
    std::optional<StreamLifeEvent> next(Kind kind) {
        std::optional<StreamLifeEvent> found;
        // An event that never comes leaves `found` empty, which the caller reports.
        (void)QTest::qWaitFor(
            [&] {
                for (auto& event : life_.take_events()) pending_.push_back(std::move(event));
                while (!found && !pending_.empty()) {
                    StreamLifeEvent event = std::move(pending_.front());
                    pending_.erase(pending_.begin());
                    if (event.kind == kind) found = event;
                    seen_.push_back(std::move(event));
                }
                return found.has_value();
            },
            SAFETY_MS);
        return found;
    }
    const std::vector<StreamLifeEvent>& seen() const { return seen_; }

  private:
    StreamLife& life_;
    std::vector<StreamLifeEvent> pending_;
    std::vector<StreamLifeEvent> seen_;
};

WantedDevice wanted(const StreamLifeEvent& catalogue, const std::string& name) {
    for (const auto& device : catalogue.devices.devices) {
        if (device.name == name)
            return {catalogue.generation, device.index, name, device.host_api, 0};
    }
    return {catalogue.generation, -1, name, {}, 0};
}

bool names_rig_device(const std::string& text) {
    return text.find("zavlo_mic") != std::string::npos ||
           text.find("zavlo_speaker") != std::string::npos;
}

// Asks for the devices, then starts the engine on the rig's microphone and speaker; the start's
// command number, or 0 when the catalogue never came.
std::uint64_t start_on_rig(StreamLife& life, News& news) {
    life.scan();
    const auto catalogue = news.next(Kind::catalogue);
    if (!catalogue) return 0;
    return life.start_engine(wanted(*catalogue, "zavlo_mic"), wanted(*catalogue, "zavlo_speaker"));
}

}  // namespace

class StreamLifeTest : public QObject {
    Q_OBJECT

    AudioRig rig;

  private slots:
    void initTestCase() { QVERIFY2(rig.ok(), qPrintable(rig.error())); }
    // Each case begins with the streams of the last one closed and PortAudio ended.
    void cleanup() {
        QVERIFY(StreamLife::wait_for_control_threads(std::chrono::milliseconds(SAFETY_MS)));
    }

    void engine_waits_for_its_devices_and_heals() {
        const auto shared_engine = std::make_shared<AudioEngine>();
        AudioEngine& engine = *shared_engine;
        StreamLife life(shared_engine);
        News news(life);
        life.scan();
        const auto catalogue = news.next(Kind::catalogue);
        QVERIFY(catalogue);
        QCOMPARE(life.state(), StreamLife::State::idle);

        const auto start =
            life.start_engine(wanted(*catalogue, "zavlo_mic"), wanted(*catalogue, "zavlo_speaker"));
        const auto started = news.next(Kind::engine_started);
        QVERIFY(started);
        QCOMPARE(started->command, start);
        QCOMPARE(started->sample_rate, 48000);
        QCOMPARE(life.state(), StreamLife::State::running);

        QVERIFY2(rig.stop(), qPrintable(rig.error()));
        const auto lost = news.next(Kind::engine_waiting);
        QVERIFY(lost);
        QVERIFY2(names_rig_device(lost->text), lost->text.c_str());
        QCOMPARE(lost->command, start);
        // The server took both sides at once: one loss of both, told together, one outage.
        QVERIFY(lost->capture_lost && lost->output_lost);
        QCOMPARE(engine.health.counts().outages, std::uint64_t(1));
        QTRY_COMPARE_WITH_TIMEOUT(life.state(), StreamLife::State::waiting, SAFETY_MS);
        QVERIFY(!life.open_streams().capture && !life.open_streams().output);
        QCOMPARE(engine.mic_level.load(), 0);
        QCOMPARE(engine.out_level.load(), 0);

        QVERIFY2(rig.restart(), qPrintable(rig.error()));
        const auto back = news.next(Kind::engine_flowing);
        QVERIFY(back);
        QCOMPARE(back->sample_rate, 48000);
        QCOMPARE(back->command, start);
        QTRY_COMPARE_WITH_TIMEOUT(life.state(), StreamLife::State::running, SAFETY_MS);
        QVERIFY(life.open_streams().capture && life.open_streams().output);
        QTRY_VERIFY_WITH_TIMEOUT(engine.out_level.load() > 0, SAFETY_MS);
        // The searches reported each fresh start of PortAudio, under a new generation.
        std::uint64_t generations = 0;
        for (const auto& event : news.seen()) generations += event.kind == Kind::catalogue ? 1 : 0;
        QVERIFY(generations >= 2);
    }

    // A scan ends PortAudio and starts it anew, which closes the preview; the scan has settled
    // only once the preview delivers again on its device.
    void a_settled_scan_has_reopened_the_preview() {
        const auto shared_engine = std::make_shared<AudioEngine>();
        StreamLife life(shared_engine);
        News news(life);
        life.scan();
        const auto catalogue = news.next(Kind::catalogue);
        QVERIFY(catalogue);
        life.start_preview(wanted(*catalogue, "zavlo_mic"));
        QVERIFY(news.next(Kind::preview_started));
        for (int round = 0; round < 3; ++round) {
            life.scan();
            QVERIFY(QTest::qWaitFor([&] { return life.settled(); }, SAFETY_MS));
            QVERIFY2(life.open_streams().preview, qPrintable(QString::number(round)));
            QCOMPARE(life.state(), StreamLife::State::previewing);
        }
    }

    // The speaker comes back with one channel where the engine needs two: listed, but it does
    // not open. The wait says why in the audio library's words, and goes on until it opens.
    void a_device_back_but_unopenable_says_why() {
        const auto shared_engine = std::make_shared<AudioEngine>();
        AudioEngine& engine = *shared_engine;
        StreamLife life(shared_engine);
        News news(life);
        QVERIFY(start_on_rig(life, news) > 0);
        QVERIFY(news.next(Kind::engine_started));
        QVERIFY2(rig.stop(), qPrintable(rig.error()));
        const auto lost = news.next(Kind::engine_waiting);
        QVERIFY(lost);
        QVERIFY(lost->reason.empty());  // not listed while the server is away

        QVERIFY(rig.unplug(QStringLiteral("zavlo_speaker")));
        QVERIFY(rig.plug(QStringLiteral("zavlo_speaker"), 1));
        QVERIFY2(rig.restart(), qPrintable(rig.error()));
        std::optional<StreamLifeEvent> refused;
        while (!refused || refused->reason.empty()) {
            refused = news.next(Kind::engine_waiting);
            QVERIFY(refused);
        }
        QVERIFY2(refused->reason == "Invalid number of channels", refused->reason.c_str());
        QVERIFY2(refused->text.find("zavlo_speaker") != std::string::npos, refused->text.c_str());
        QCOMPARE(life.state(), StreamLife::State::waiting);

        QVERIFY(rig.unplug(QStringLiteral("zavlo_speaker")));
        QVERIFY(rig.plug(QStringLiteral("zavlo_speaker")));
        const auto back = news.next(Kind::engine_flowing);
        QVERIFY(back);
        QTRY_VERIFY_WITH_TIMEOUT(engine.out_level.load() > 0, SAFETY_MS);
        life.stop_engine();
        QVERIFY(QTest::qWaitFor([&] { return life.settled(); }, SAFETY_MS));
    }

    // Only the microphone's server goes (the rig's second server, PulseAudio; the JACK side goes
    // through ALSA's rate converter, since the two servers' devices differ in default rate): the
    // output plays on, carrier and offset without voice, PortAudio is not started anew, and only
    // the microphone is reopened once its server is back. The recording of the output spans the
    // loss and the return: an output closed or reopened meanwhile would leave silence or a
    // fade-in in it, where every frame must hold L - R = 0.18 (no voice: the monitor of an
    // empty sink is silent).
    void a_lost_microphone_leaves_the_output_playing() {
        if (PULSE_ABORT_HANGS) QSKIP("PortAudio's ALSA thread ignores the abort under ASan");
        QVERIFY2(rig.pulse(true), qPrintable(rig.error()));
        const auto shared_engine = std::make_shared<AudioEngine>();
        AudioEngine& engine = *shared_engine;
        StreamLife life(shared_engine);
        News news(life);
        life.scan();
        const auto catalogue = news.next(Kind::catalogue);
        QVERIFY(catalogue);
        life.start_engine(wanted(*catalogue, "zavlo_pulse_mic"),
                          wanted(*catalogue, "zavlo_speaker_any_rate"));
        const auto started = news.next(Kind::engine_started);
        QVERIFY(started);
        QTRY_VERIFY_WITH_TIMEOUT(engine.out_level.load() > 0, SAFETY_MS);
        // Lost while the voice plays (the monitor's silence is voice too).
        QTRY_VERIFY_WITH_TIMEOUT(engine.voice_on.load(), SAFETY_MS);
        const std::uint64_t searches = life.searches();

        const QString recording = rig.file(QStringLiteral("mic_lost.wav"));
        QVERIFY(rig.start_recording(recording, 8.0));
        // (The PulseAudio microphone's first bursts may have made the voice jump already.)
        const std::uint64_t breaks_before = engine.health.counts().breaks();
        QVERIFY2(rig.pulse(false), qPrintable(rig.error()));
        const auto lost = news.next(Kind::engine_waiting);
        QVERIFY(lost);
        QVERIFY(lost->capture_lost && !lost->output_lost);
        QCOMPARE(lost->text, std::string("zavlo_pulse_mic"));
        QVERIFY(!life.open_streams().capture && life.open_streams().output);
        QVERIFY2(rig.pulse(true), qPrintable(rig.error()));
        QVERIFY(news.next(Kind::engine_flowing));
        QVERIFY(life.open_streams().capture && life.open_streams().output);
        QCOMPARE(life.searches(), searches);
        // The output played on without voice for the whole wait, and the voice opened again:
        // one outage, no break more.
        QTRY_VERIFY_WITH_TIMEOUT(engine.voice_on.load(), SAFETY_MS);
        const auto health = engine.health.counts();
        QVERIFY2(health.outages == 1 && health.breaks() == breaks_before,
                 qPrintable(QStringLiteral("outages %1, breaks %2: silent blocks %3, jumps %4, "
                                           "xruns %5 %6 %7 %8, stalls %9 %10")
                                .arg(health.outages)
                                .arg(health.breaks())
                                .arg(health.silent_blocks)
                                .arg(health.jumps)
                                .arg(health.input_underflows)
                                .arg(health.input_overflows)
                                .arg(health.output_underflows)
                                .arg(health.output_overflows)
                                .arg(health.input_stalls)
                                .arg(health.output_stalls)));
        QVERIFY(rig.finish_recording());
        life.stop_engine();
        QVERIFY(QTest::qWaitFor([&] { return life.settled(); }, SAFETY_MS));
        QVERIFY2(rig.pulse(false), qPrintable(rig.error()));

        const auto recorded = zavlo::test::read_float_wav(recording);
        QVERIFY(recorded);
        const auto left = recorded->channel(0);
        const auto right = recorded->channel(1);
        QVERIFY(left.size() > std::size_t(started->sample_rate));
        // An output that stopped, even for a moment, leaves L-R at 0 instead of the offset 0.18.
        // The bound is wider than the engine's precision: on the way to the recorder (the rate
        // converter of this output, the rig) one channel alone is now and then bent by about
        // 0.01 for a few frames, which nothing of the engine can do (the voice moves both
        // channels, the fade scales both).
        float low = 1.0f, high = -1.0f;
        for (std::size_t n = 0; n < left.size(); ++n) {
            QVERIFY2(std::abs(left[n] - right[n] - 0.18f) < 0.05f,
                     qPrintable(QStringLiteral("L-R %1 at %2").arg(left[n] - right[n]).arg(n)));
            low = std::min(low, right[n]);
            high = std::max(high, right[n]);
        }
        QVERIFY(high - low > 0.05f);  // the carrier moved on
    }

    // Only the output's server goes: the microphone keeps capturing (its level moves on),
    // and only the output is reopened once its server is back.
    void a_lost_output_leaves_the_microphone_running() {
        if (PULSE_ABORT_HANGS) QSKIP("PortAudio's ALSA thread ignores the abort under ASan");
        QVERIFY2(rig.pulse(true), qPrintable(rig.error()));
        const auto shared_engine = std::make_shared<AudioEngine>();
        AudioEngine& engine = *shared_engine;
        StreamLife life(shared_engine);
        News news(life);
        life.scan();
        const auto catalogue = news.next(Kind::catalogue);
        QVERIFY(catalogue);
        QVERIFY(rig.start_feed({QStringLiteral("-n"), QStringLiteral("synth"), QStringLiteral("60"),
                                QStringLiteral("sine"), QStringLiteral("440")}));
        life.start_engine(wanted(*catalogue, "zavlo_mic_any_rate"),
                          wanted(*catalogue, "zavlo_pulse_speaker"));
        QVERIFY(news.next(Kind::engine_started));
        QTRY_VERIFY_WITH_TIMEOUT(engine.mic_level.load() > 0, SAFETY_MS);
        const std::uint64_t searches = life.searches();

        QVERIFY2(rig.pulse(false), qPrintable(rig.error()));
        const auto lost = news.next(Kind::engine_waiting);
        QVERIFY(lost);
        QVERIFY(!lost->capture_lost && lost->output_lost);
        QCOMPARE(lost->text, std::string("zavlo_pulse_speaker"));
        QVERIFY(life.open_streams().capture && !life.open_streams().output);
        engine.mic_level.store(0);
        QTRY_VERIFY_WITH_TIMEOUT(engine.mic_level.load() > 0, SAFETY_MS);  // the meter moves on
        QVERIFY2(rig.pulse(true), qPrintable(rig.error()));
        QVERIFY(news.next(Kind::engine_flowing));
        QVERIFY(life.open_streams().capture && life.open_streams().output);
        QCOMPARE(life.searches(), searches);
        life.stop_engine();
        QVERIFY(QTest::qWaitFor([&] { return life.settled(); }, SAFETY_MS));
        rig.stop_feed();
        QVERIFY2(rig.pulse(false), qPrintable(rig.error()));
    }

    // A microphone fixed at 48 kHz beside an output whose default is 44.1 kHz: the rate rule
    // gives 44100, which the microphone refuses, so it opens at its own 48000 and the voice is
    // resampled between the two; the engine reports the output's rate. The tone fed into the
    // microphone comes out of the output (through PulseAudio, recorded at 48 kHz again) at its
    // own pitch: a voice left at the ratio 1 would be 8.8 % off.
    void a_microphone_and_an_output_at_different_rates() {
        if (PULSE_ABORT_HANGS) QSKIP("PortAudio's ALSA thread ignores the abort under ASan");
        QVERIFY2(rig.pulse(true), qPrintable(rig.error()));
        const auto shared_engine = std::make_shared<AudioEngine>();
        AudioEngine& engine = *shared_engine;
        StreamLife life(shared_engine);
        News news(life);
        life.scan();
        const auto catalogue = news.next(Kind::catalogue);
        QVERIFY(catalogue);
        constexpr double TONE_HZ = 1000.0;
        QVERIFY(rig.start_feed({QStringLiteral("-n"), QStringLiteral("synth"), QStringLiteral("60"),
                                QStringLiteral("sine"), QString::number(TONE_HZ),
                                QStringLiteral("vol"), QStringLiteral("0.25")}));
        life.start_engine(wanted(*catalogue, "zavlo_mic"),
                          wanted(*catalogue, "zavlo_pulse_speaker"));
        const auto started = news.next(Kind::engine_started);
        QVERIFY(started);
        QCOMPARE(started->sample_rate, 44100);
        QTRY_VERIFY_WITH_TIMEOUT(engine.voice_on.load(), SAFETY_MS);

        const QString recording = rig.file(QStringLiteral("two_rates.wav"));
        QVERIFY(rig.pulse_record(recording, 3.0));
        life.stop_engine();
        QVERIFY(QTest::qWaitFor([&] { return life.settled(); }, SAFETY_MS));
        rig.stop_feed();
        QVERIFY2(rig.pulse(false), qPrintable(rig.error()));

        const auto recorded = zavlo::test::read_float_wav(recording);
        QVERIFY(recorded);
        const auto left = recorded->channel(0);
        const auto right = recorded->channel(1);
        // The voice, L - R = 0.18 - 1.64 v, over the last two seconds: its rising zero crossings
        // count the tone's periods.
        const std::size_t rate = static_cast<std::size_t>(recorded->sample_rate);
        QVERIFY(left.size() >= 3 * rate - rate / 4);
        const std::size_t from = left.size() - 2 * rate;
        int crossings = 0;
        double peak = 0.0;
        double last = 0.0;
        for (std::size_t n = from; n < left.size(); ++n) {
            const double voice = (0.18 - (double(left[n]) - double(right[n]))) / 1.64;
            if (n > from && last < 0.0 && voice >= 0.0) ++crossings;
            peak = std::max(peak, std::fabs(voice));
            last = voice;
        }
        QVERIFY2(peak > 0.1, qPrintable(QString::number(peak)));
        QVERIFY2(std::abs(crossings - 2 * int(TONE_HZ)) <= 4,
                 qPrintable(QString::number(crossings)));
    }

    void stop_while_waiting_ends_the_waiting() {
        const auto shared_engine = std::make_shared<AudioEngine>();
        StreamLife life(shared_engine);
        News news(life);
        QVERIFY(start_on_rig(life, news) > 0);
        QVERIFY(news.next(Kind::engine_started));
        QVERIFY2(rig.stop(), qPrintable(rig.error()));
        QVERIFY(news.next(Kind::engine_waiting));

        life.stop_engine();
        QVERIFY(QTest::qWaitFor([&] { return life.settled(); }, SAFETY_MS));
        QCOMPARE(life.state(), StreamLife::State::idle);
        QVERIFY2(rig.restart(), qPrintable(rig.error()));
        // A fresh start of PortAudio sees the devices again; nothing is reopened on them.
        life.scan();
        QVERIFY(news.next(Kind::catalogue));
        QVERIFY(QTest::qWaitFor([&] { return life.settled(); }, SAFETY_MS));
        QCOMPARE(life.state(), StreamLife::State::idle);
        QCOMPARE(AudioRig::stream_ports(), QStringList{});
        for (const auto& event : life.take_events()) {
            QVERIFY(event.kind != Kind::engine_started && event.kind != Kind::engine_flowing &&
                    event.kind != Kind::preview_started);
        }
    }
};

QTEST_GUILESS_MAIN(StreamLifeTest)
#include "stream_life_test.moc"
