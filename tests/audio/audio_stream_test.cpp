// Real PortAudio streams on the virtual audio rig: opening and its errors, the engine's
// callbacks driven by real devices, the composed signal as a listener records it, and release.
#include <sched.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "audio/audio_engine.h"
#include "audio/audio_stream.h"
#include "audio/portaudio_session.h"
#include "audio_rig.h"
#include "float_wav.h"

using zavlo::audio::AudioEngine;
using zavlo::audio::AudioStream;
using zavlo::audio::PortAudioSession;
using zavlo::audio::StreamOpening;
using zavlo::audio::StreamParameters;
using zavlo::audio::StreamRole;
using zavlo::test::AudioRig;

namespace {

constexpr int WAIT_MS = 30000;  // a safety net only

int device(const char* name) {
    return AudioRig::device_index(name).value_or(-1);
}

StreamOpening open_on(AudioEngine& engine, StreamRole role, const char* name, int channels,
                      int rate = 48000) {
    return AudioStream::open(engine, role, StreamParameters{device(name), channels, rate});
}

// Waits until the callback behind `level` has delivered at least `blocks` more blocks.
bool blocks_pass(std::atomic<int>& level, int blocks) {
    for (int i = 0; i < blocks; ++i) {
        level = -1;
        if (!QTest::qWaitFor([&] { return level.load() >= 0; }, WAIT_MS)) return false;
    }
    return true;
}

// Whether this process may run threads under the real-time FIFO policy: a child has the same
// rights (the test also runs with that right taken away).
bool fifo_permitted() {
    return QProcess::execute(QStringLiteral("chrt"), {QStringLiteral("-f"), QStringLiteral("1"),
                                                      QStringLiteral("true")}) == 0;
}

// This process's threads under the FIFO policy at the lowest real-time priority, read from
// /proc: the fields after the command's closing parenthesis start at the state (field 3), so
// rt_priority (field 40) and policy (field 41) are the 38th and 39th.
std::set<QString> lowest_fifo_threads() {
    std::set<QString> found;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(task) + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).trimmed().split(' ');
        if (fields.size() < 39) continue;
        if (fields[38].toInt() == SCHED_FIFO &&
            fields[37].toInt() == sched_get_priority_min(SCHED_FIFO))
            found.insert(task);
    }
    return found;
}

}  // namespace

class AudioStreamTest : public QObject {
    Q_OBJECT

    std::unique_ptr<AudioRig> rig_;

  private slots:
    void initTestCase() {
        rig_ = std::make_unique<AudioRig>();
        QVERIFY2(rig_->ok(), qPrintable(rig_->error()));
    }
    void cleanupTestCase() { rig_.reset(); }
    void cleanup() { rig_->stop_feed(); }

    void refused_openings_report_portaudio_text_data() {
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("rate");
        const int capture = static_cast<int>(StreamRole::capture);
        const int output = static_cast<int>(StreamRole::output);
        QTest::newRow("no such device") << capture << "gone" << 2 << 48000;
        QTest::newRow("stereo on a mono output") << output << "zavlo_speaker_mono" << 2 << 48000;
        QTest::newRow("more channels than the input has") << capture << "zavlo_mic" << 3 << 48000;
        QTest::newRow("output on an input-only device") << output << "zavlo_mic" << 2 << 48000;
        QTest::newRow("rate the device cannot run") << capture << "zavlo_mic" << 2 << 12345;
    }
    void refused_openings_report_portaudio_text() {
        QFETCH(int, role);
        QFETCH(QString, name);
        QFETCH(int, channels);
        QFETCH(int, rate);
        PortAudioSession session;
        AudioEngine engine;
        const StreamOpening opening = open_on(engine, static_cast<StreamRole>(role),
                                              name.toUtf8().constData(), channels, rate);
        QVERIFY(!opening.stream.has_value());
        QVERIFY(!opening.error.empty());
    }

    void input_streams_of_every_width_drive_the_level_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("role");
        QTest::newRow("mono capture")
            << "zavlo_mic_mono" << 1 << static_cast<int>(StreamRole::capture);
        QTest::newRow("quad capture")
            << "zavlo_mic_quad" << 4 << static_cast<int>(StreamRole::capture);
        QTest::newRow("stereo preview")
            << "zavlo_mic" << 2 << static_cast<int>(StreamRole::preview);
    }
    void input_streams_of_every_width_drive_the_level() {
        QFETCH(QString, name);
        QFETCH(int, channels);
        QFETCH(int, role);
        PortAudioSession session;
        AudioEngine engine;
        engine.mic_vol = 200;
        QVERIFY(rig_->start_feed({"-n", "synth", "60", "square", "220", "vol", "0.25"}));
        StreamOpening opening =
            open_on(engine, static_cast<StreamRole>(role), name.toUtf8().constData(), channels);
        QVERIFY2(opening.stream, opening.error.c_str());
        QCOMPARE(opening.stream->start(), std::nullopt);
        // A quarter-scale square wave at gain 200: level 50 (a bit less where the wave's edges
        // are shaped).
        QTRY_VERIFY_WITH_TIMEOUT(engine.mic_level >= 45 && engine.mic_level <= 50, WAIT_MS);
        const bool queues = static_cast<StreamRole>(role) == StreamRole::capture;
        QTRY_COMPARE_WITH_TIMEOUT(engine.audio_queue.size() > 0, queues, WAIT_MS);
    }

    // On a busy machine an ordinary thread now and then wakes a block late, and the device plays a
    // block of silence: where the user may, the callbacks run under the real-time FIFO policy.
    // Where not, the stream starts and runs all the same (ctest also runs this without the
    // right).
    void callbacks_run_ahead_of_ordinary_threads_where_permitted() {
        const bool permitted = fifo_permitted();
        qInfo("real-time scheduling %s here", permitted ? "permitted" : "not permitted");
        PortAudioSession session;
        AudioEngine engine;
        const std::set<QString> before = lowest_fifo_threads();
        StreamOpening opening = open_on(engine, StreamRole::capture, "zavlo_mic", 2);
        QVERIFY2(opening.stream, opening.error.c_str());
        QCOMPARE(opening.stream->start(), std::nullopt);
        QVERIFY(blocks_pass(engine.mic_level, 3));
        std::set<QString> started;
        for (const QString& thread : lowest_fifo_threads())
            if (before.count(thread) == 0) started.insert(thread);
        QCOMPARE(started.size(), permitted ? std::size_t(1) : std::size_t(0));
    }

    // The whole engine on real devices: a tone into the microphone, the composed stereo out of
    // the speaker. A listener's mono sum holds no tone; the difference holds it with the offset.
    void composed_output_reaches_the_speaker() {
        PortAudioSession session;
        AudioEngine engine;
        QVERIFY(rig_->start_feed({"-n", "synth", "60", "sine", "440", "vol", "0.5"}));
        StreamOpening mic = open_on(engine, StreamRole::capture, "zavlo_mic", 2);
        StreamOpening out = open_on(engine, StreamRole::output, "zavlo_speaker", 2);
        QVERIFY2(mic.stream, mic.error.c_str());
        QVERIFY2(out.stream, out.error.c_str());
        QCOMPARE(out.stream->actual_sample_rate(), 48000.0);
        QCOMPARE(mic.stream->start(), std::nullopt);
        QCOMPARE(out.stream->start(), std::nullopt);
        QTRY_VERIFY_WITH_TIMEOUT(engine.mic_level >= 45 && engine.mic_level <= 50, WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(engine.out_level > 0, WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(engine.voice_on, WAIT_MS);

        QTemporaryDir dir;
        const QString wav = dir.filePath("speaker.wav");
        QVERIFY(rig_->record(wav, 1.0));
        const auto recorded = zavlo::test::read_float_wav(wav);
        QVERIFY(recorded && recorded->channels == 2 && recorded->samples.size() > 40000);
        const std::vector<float>& samples = recorded->samples;

        // The signal region: the left channel carries a constant offset, so exact zeros on both
        // channels are no signal (the recording starts at no fixed point).
        std::size_t first = 0, last = samples.size() / 2;
        while (first < last && samples[2 * first] == 0.0f && samples[2 * first + 1] == 0.0f)
            ++first;
        while (last > first && samples[2 * last - 2] == 0.0f && samples[2 * last - 1] == 0.0f)
            --last;
        QVERIFY(last - first > 24000);

        std::vector<double> differences;
        differences.reserve(last - first);
        double difference_sum = 0;
        std::size_t rough_sum_steps = 0, rough_difference_steps = 0;
        for (std::size_t n = first; n < last; ++n) {
            const double left = samples[2 * n], right = samples[2 * n + 1];
            const double difference = left - right;
            differences.push_back(difference);
            difference_sum += difference;
            if (n > first) {
                const double previous_left = samples[2 * n - 2];
                const double previous_right = samples[2 * n - 1];
                // The carrier moves less than 4e-5 per sample; a 440 Hz tone much more.
                if (std::fabs(left + right - previous_left - previous_right) > 0.01)
                    ++rough_sum_steps;
                if (std::fabs(difference - (previous_left - previous_right)) > 0.01) {
                    ++rough_difference_steps;
                }
            }
        }
        const double frames = static_cast<double>(last - first);
        // L - R = 0.18 - 1.64 v with v a half-scale sine: from -0.64 to 1.0, around 0.18. The
        // extremes are read a few hundred samples in from each end: where the rig's feed breaks,
        // the voice's band-limited resampling rings a few per cent past the sine for a few
        // samples, as any band-limited path would, while a wrong gain or sign moves them all.
        std::sort(differences.begin(), differences.end());
        const std::size_t inset = differences.size() / 200;
        const double min_difference = differences[inset];
        const double max_difference = differences[differences.size() - 1 - inset];
        QVERIFY2(max_difference > 0.95 && max_difference < 1.01,
                 qPrintable(QString::number(max_difference)));
        QVERIFY2(min_difference > -0.65 && min_difference < -0.59,
                 qPrintable(QString::number(min_difference)));
        QVERIFY(std::fabs(difference_sum / frames - 0.18) < 0.02);
        QVERIFY(static_cast<double>(rough_difference_steps) > 0.5 * frames);
        // A gap in the device's delivery may add a step or two; the tone would add thousands.
        QVERIFY2(static_cast<double>(rough_sum_steps) < 0.01 * frames,
                 qPrintable(QString::number(rough_sum_steps)));
    }

    // Moving an open stream keeps its callback target; release stops the callbacks for good.
    void moved_stream_runs_and_release_stops_callbacks() {
        AudioEngine engine;
        AudioEngine witness;
        std::unique_ptr<AudioStream> held;
        std::optional<AudioStream> witness_stream;
        {
            PortAudioSession session;  // the streams keep PortAudio alive after this ends
            StreamOpening opening = open_on(engine, StreamRole::preview, "zavlo_mic", 2);
            QVERIFY2(opening.stream, opening.error.c_str());
            held = std::make_unique<AudioStream>(std::move(*opening.stream));
            StreamOpening other = open_on(witness, StreamRole::preview, "zavlo_mic_mono", 1);
            QVERIFY2(other.stream, other.error.c_str());
            witness_stream = std::move(*other.stream);
        }
        QCOMPARE(held->start(), std::nullopt);
        QCOMPARE(witness_stream->start(), std::nullopt);
        QVERIFY(blocks_pass(engine.mic_level, 2));

        held.reset();
        engine.mic_level = -7;
        QVERIFY(blocks_pass(witness.mic_level, 3));
        QCOMPARE(engine.mic_level.load(), -7);
        witness_stream.reset();
    }

    void stream_that_failed_to_start_can_still_be_released() {
        PortAudioSession session;
        AudioEngine engine;
        StreamOpening opening = open_on(engine, StreamRole::preview, "zavlo_mic", 2);
        QVERIFY2(opening.stream, opening.error.c_str());
        QCOMPARE(opening.stream->start(), std::nullopt);
        // Starting a running stream is refused with PortAudio's text; release still works.
        const auto again = opening.stream->start();
        QVERIFY(again.has_value() && !again->empty());
        opening.stream->release();
        opening.stream->release();
        QVERIFY(opening.stream->start().has_value());
    }
};

QTEST_GUILESS_MAIN(AudioStreamTest)
#include "audio_stream_test.moc"
