// The Windows build's engine under Wine on the virtual audio rig, on whichever host API the lists
// show (ZAVLO_AUDIO_API picks DirectSound or WASAPI): started by a click in the real window, it
// is measured for
//   delay  capture to output: the microphone's port and the speaker's ports recorded together
//          while a voice-like signal plays, the voice found in L-R some frames later;
//   CPU    the process's own CPU time (every thread, Wine's audio code within it) over the tone;
//   breaks in a continuous sine fed into the microphone for SECONDS, counted in the voice of the
//          output, and beside them in the microphone's own port (breaks of the rig's feeder,
//          starved on a loaded machine, which are not the program's).
// Writes one line, `api=... rate=... delay_ms=... cpu_percent=... breaks=... feeder_breaks=...
// seconds=...`, to RESULT_FILE (its standard output does not come through Wine).
//
// Usage (under tests/windows/run_under_wine.sh --rig): wine_audio_bench RESULT_FILE [SECONDS]
// See measure_wine_audio.sh, which runs it for both host APIs.
#include <windows.h>

#include <QApplication>
#include <QFile>
#include <QTest>
#include <cstdio>

#include "audio/audio_engine.h"
#include "engine_signal_analysis.h"
#include "engine_window_driver.h"
#include "float_wav.h"
#include "recording_prompter.h"
#include "rig_requests.h"
#include "ui/device_entry.h"
#include "ui/window_parts.h"

using namespace zavlo;
using namespace zavlo::test;

namespace {

constexpr double TONE_HZ = 997.0;  // a dropped or repeated block moves its phase visibly
constexpr double TONE_AMPLITUDE = 0.25;
constexpr double DELAY_RECORDING_S = 6.0;
constexpr double MAX_DELAY_S = 2.0;
constexpr int SAFETY_MS = 60000;
const QString MIC = QStringLiteral("In: wine_mic");
const QString SPEAKER = QStringLiteral("Out: wine_speaker");

double process_cpu_seconds() {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    const auto seconds = [](const FILETIME& t) {
        return double((std::uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) * 1e-7;
    };
    return seconds(kernel) + seconds(user);
}

FloatAudio stereo(const std::vector<float>& mono, int rate) {
    FloatAudio audio{.sample_rate = rate, .channels = 2, .samples = {}};
    audio.samples.reserve(2 * mono.size());
    for (const float v : mono) audio.samples.insert(audio.samples.end(), {v, v});
    return audio;
}

std::vector<float> sine(int rate, double seconds) {
    std::vector<float> x(static_cast<std::size_t>(seconds * rate));
    for (std::size_t n = 0; n < x.size(); ++n)
        x[n] = float(TONE_AMPLITUDE * std::sin(2.0 * M_PI * TONE_HZ * double(n) / rate));
    return x;
}

// Plays `fed` into the microphone and records the microphone and speaker for `seconds`.
std::optional<FloatAudio> feed_and_record(RigRequests& rig, const QString& name,
                                          const FloatAudio& fed, double seconds) {
    if (!write_float_wav(rig.file(name + QStringLiteral("_fed.wav")), fed) ||
        !rig.start_feed(name + QStringLiteral("_fed.wav")) ||
        !rig.start_recording_mic_and_speaker(name + QStringLiteral(".wav"), seconds))
        return std::nullopt;
    QTest::qWait(static_cast<int>(seconds * 1000));  // the recording's own length
    if (!rig.finish_recording() || !rig.stop_feed()) return std::nullopt;
    return read_float_wav(rig.file(name + QStringLiteral(".wav")));
}

int fail(const char* what, const QString& detail = {}) {
    std::fprintf(stderr, "wine_audio_bench: %s %s\n", what, qUtf8Printable(detail));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) return fail("usage: wine_audio_bench RESULT_FILE [SECONDS]");
    const QString result_file = QString::fromLocal8Bit(argv[1]);
    const double tone_seconds = argc > 2 ? std::atof(argv[2]) : 180.0;
    RigRequests rig;
    if (!rig.ok()) return fail("no rig:", rig.error());

    auto window = open_main_window();
    if (!window || !choose_device(zavlo::input_list(*window), MIC) ||
        !choose_device(zavlo::output_list(*window), SPEAKER))
        return fail("the rig's devices are not listed");
    const QString api = current_entry(zavlo::input_list(*window))->host_api;
    RecordingPrompter answerer(*window);
    click_run_button(*window);
    if (!window->streams().engine_on()) return fail("the engine did not start");
    const int rate = window->streams().rate;
    if (!QTest::qWaitFor([&] { return zavlo::output_meter(*window)->value() > 0; }, SAFETY_MS))
        return fail("no output");

    // Delay: a voice-like signal, which matches itself at one offset only.
    const VoiceSignal voice{.sample_rate = rate};
    const auto voice_take =
        feed_and_record(rig, QStringLiteral("delay"),
                        stereo(voice.samples(std::size_t(20 * rate)), rate), DELAY_RECORDING_S);
    if (!voice_take || voice_take->channels != 3) return fail("no delay recording", rig.error());
    const std::vector<float> mic = voice_take->channel(0);
    const std::vector<float> out = voice_of(voice_take->channel(1), voice_take->channel(2));
    const auto max_offset = std::size_t(MAX_DELAY_S * rate);
    const std::vector<float> observed(mic.begin(), mic.end() - std::ptrdiff_t(max_offset));
    const std::size_t delay = best_offset(observed, out, max_offset);

    // CPU and breaks over a continuous tone.
    const double cpu_before = process_cpu_seconds();
    const auto tone_take = feed_and_record(
        rig, QStringLiteral("tone"), stereo(sine(rate, tone_seconds + 20.0), rate), tone_seconds);
    const double cpu_seconds = process_cpu_seconds() - cpu_before;
    if (!tone_take || tone_take->channels != 3) return fail("no tone recording", rig.error());
    const auto breaks = voice_breaks(voice_of(tone_take->channel(1), tone_take->channel(2)), rate,
                                     TONE_HZ, TONE_AMPLITUDE);
    const auto feeder_breaks = voice_breaks(tone_take->channel(0), rate, TONE_HZ, TONE_AMPLITUDE);
    click_run_button(*window);

    QFile result(result_file);
    if (!result.open(QIODevice::WriteOnly)) return fail("cannot write", result_file);
    result.write(QStringLiteral("api=%1 rate=%2 delay_ms=%3 cpu_percent=%4 breaks=%5 "
                                "feeder_breaks=%6 seconds=%7 boxes=%8\n")
                     .arg(QString(api).replace(QLatin1Char(' '), QLatin1Char('_')))
                     .arg(rate)
                     .arg(1000.0 * double(delay) / rate, 0, 'f', 1)
                     .arg(100.0 * cpu_seconds / tone_seconds, 0, 'f', 1)
                     .arg(breaks.size())
                     .arg(feeder_breaks.size())
                     .arg(tone_seconds)
                     .arg(answerer.boxes.size())
                     .toUtf8());
    return 0;
}
