// The engine between two sound servers whose clocks disagree, as a microphone's crystal and an
// output's do: the microphone on the rig's JACK server, running a few hundred parts per million
// fast or slow, the output on its PulseAudio server, on the machine's clock. A steady tone fed
// into the microphone must come out whole, at the pitch the microphone's clock gave it.
#include <QProcess>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <optional>

#include "audio/audio_engine.h"
#include "audio_rig.h"
#include "engine_signal_analysis.h"
#include "engine_window_driver.h"
#include "float_wav.h"
#include "jack_server_log.h"
#include "recording_prompter.h"
#include "two_clock_rig.h"
#include "ui/voice_health_line.h"
#include "ui/window_parts.h"

using namespace zavlo;
using namespace zavlo::test;
using namespace zavlo::test::two_clocks;

namespace {

constexpr double RECORDED_S = 8.0;
// The microphone's recording runs on past the output's, which lags it by the engine's delay.
constexpr double MIC_SPARE_S = 2.0;

// The tone's frequency in `x`, to a hundredth of a hertz, searched near `expected_hz`.
double tone_frequency(const std::vector<float>& x, double expected_hz) {
    double best_hz = expected_hz, best = -1.0;
    for (double step = 0.5, span = 4.0; step >= 0.01; span = 2 * step, step /= 5) {
        const double centre = best_hz;
        for (double f = centre - span; f <= centre + span; f += step) {
            const double amplitude = tone_amplitude(x, RATE, f);
            if (amplitude > best) {
                best = amplitude;
                best_hz = f;
            }
        }
    }
    return best_hz;
}

}  // namespace

class EngineTwoClocksTest : public QObject {
    Q_OBJECT

  private slots:
    void tone_crosses_two_clocks_whole_data();
    void tone_crosses_two_clocks_whole();
};

void EngineTwoClocksTest::tone_crosses_two_clocks_whole_data() {
    QTest::addColumn<double>("mic_ppm");
    QTest::newRow("microphone 300 ppm fast") << 300.0;
    QTest::newRow("microphone 300 ppm slow") << -300.0;
}

void EngineTwoClocksTest::tone_crosses_two_clocks_whole() {
    QFETCH(double, mic_ppm);
    AudioRig rig({.rate = RATE, .clock_ppm = mic_ppm});
    QVERIFY2(rig.ok(), qPrintable(rig.error()));
    QVERIFY2(rig.pulse(true), qPrintable(rig.error()));

    auto window = open_main_window();
    QVERIFY(window);
    QVERIFY(choose_device(zavlo::input_list(*window), MIC));
    QVERIFY(choose_device(zavlo::output_list(*window), SPEAKER));
    QVERIFY(rig.start_feed({QStringLiteral("-n"), QStringLiteral("synth"), QStringLiteral("120"),
                            QStringLiteral("sine"), QString::number(TONE_HZ), QStringLiteral("vol"),
                            QString::number(TONE_AMPLITUDE)}));

    RecordingPrompter answerer(*window);
    click_run_button(*window);
    QVERIFY(answerer.boxes.empty());
    QVERIFY(window->streams().engine_on());
    QTRY_VERIFY_WITH_TIMEOUT(window->engine().voice_on, 20000);
    // The microphone's port is recorded beside the output, so that a break of the fed tone (the
    // rig's own fault) is told from one of the program's.
    const QString recorded_path = rig.file(QStringLiteral("sink.wav"));
    const QString mic_path = rig.file(QStringLiteral("mic.wav"));
    const int stalls_before = rig.server_stalls();
    QProcess mic_recorder;
    rig.start_recording_mic_and_speaker(mic_recorder, mic_path, RECORDED_S + MIC_SPARE_S);
    QVERIFY2(rig.pulse_record(recorded_path, RECORDED_S), qPrintable(rig.error()));
    QVERIFY(mic_recorder.waitForFinished(60000) && mic_recorder.exitCode() == 0);
    const audio::VoiceHealthCounts counted = window->engine().health.counts();
    // A stall of the JACK server stops the microphone's clock, which a real crystal never does:
    // the output, on another clock, plays on and the voice runs dry. Such a break is the rig's,
    // and is said so on a line of its own, whatever else is checked.
    const int stalls = rig.server_stalls() - stalls_before;
    if (stalls > 0) qWarning().noquote() << describe_jack_server_stalls(stalls);
    click_run_button(*window);
    rig.stop_feed();
    const auto mic = read_float_wav(mic_path);
    QVERIFY(mic);
    const auto fed_breaks = voice_breaks(mic->channel(0), RATE, TONE_HZ, TONE_AMPLITUDE);
    QVERIFY2(
        fed_breaks.empty(),
        qPrintable(QStringLiteral("the rig broke the fed tone %1 times").arg(fed_breaks.size())));
    const auto recorded = read_float_wav(recorded_path);
    QVERIFY(recorded);
    QCOMPARE(recorded->channels, 2);
    QVERIFY(recorded->frames() >= std::size_t(0.9 * RECORDED_S * RATE));
    const std::vector<float> left = recorded->channel(0), right = recorded->channel(1);
    const std::vector<float> voice = voice_of(left, right);

    // The tone was made at the microphone's nominal rate, which its server plays faster or
    // slower in real time; the output runs near real time (the rig's null sink some 40 ppm
    // fast, which the benchmark measures), so a voice that follows both clocks plays the tone
    // with about the microphone's error. Loose enough for a loop still settling and for the
    // sink's own error, tight enough to catch a rate taken for another (44100 for 48000 is
    // 8.8 %).
    const double expected_hz = TONE_HZ * (1.0 + mic_ppm * 1e-6);
    const double heard_hz = tone_frequency(voice, expected_hz);
    QVERIFY2(std::abs(heard_hz / expected_hz - 1.0) < 1e-3,
             qPrintable(QStringLiteral("tone at %1 Hz").arg(heard_hz, 0, 'f', 2)));
    // Second by second, as the voice's pitch may wander a little while its loop settles: the
    // mono sum never holds the tone (both channels went through the same resamplers), and the
    // tone has its size in L - R in the median second (a second with a break holds less).
    std::vector<double> in_voice;
    for (std::size_t second = 0; (second + 1) * RATE <= voice.size(); ++second) {
        const auto at = [&](const std::vector<float>& x) {
            return std::vector<float>(x.begin() + std::ptrdiff_t(second * RATE),
                                      x.begin() + std::ptrdiff_t((second + 1) * RATE));
        };
        std::vector<float> sum = at(left);
        const std::vector<float> right_part = at(right);
        for (std::size_t n = 0; n < sum.size(); ++n) sum[n] += right_part[n];
        const double in_sum = tone_amplitude(sum, RATE, heard_hz);
        QVERIFY2(in_sum < 1.64 * TONE_AMPLITUDE * 1e-2,
                 qPrintable(QStringLiteral("second %1: %2 in the sum").arg(second).arg(in_sum)));
        in_voice.push_back(tone_amplitude(at(voice), RATE, heard_hz));
    }
    std::nth_element(in_voice.begin(), in_voice.begin() + std::ptrdiff_t(in_voice.size() / 2),
                     in_voice.end());
    const double median_tone = in_voice[in_voice.size() / 2];
    QVERIFY2(std::abs(median_tone - TONE_AMPLITUDE) < 0.1 * TONE_AMPLITUDE,
             qPrintable(QStringLiteral("tone of %1 in the median second").arg(median_tone)));

    // The voice never breaks, though its clocks disagree and the machine is busy.
    const auto breaks = voice_breaks(voice, RATE, expected_hz, TONE_AMPLITUDE);
    // What the engine counted itself (over the whole run so far) goes beside them: breaks in the
    // recording with none counted are ones the engine's callbacks never saw.
    const QString report = QStringLiteral("%1 breaks in %2 s, the first at frame %3; counted: %4")
                               .arg(breaks.size())
                               .arg(RECORDED_S)
                               .arg(breaks.empty() ? 0 : breaks.front())
                               .arg(zavlo::voice_health_tooltip(counted));
    QVERIFY2(breaks.empty(), qPrintable(stalls == 0 ? report
                                                    : report + QLatin1Char('\n') +
                                                          describe_jack_server_stalls(stalls)));
}

QTEST_MAIN(EngineTwoClocksTest)
#include "engine_two_clocks_test.moc"
