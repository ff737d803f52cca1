// The hand-over between the window's thread and the streams' control thread, without any device:
// commands given while the control thread searches for a device that never comes, news taken
// meanwhile, and the object destroyed in the middle of a search. Built for ThreadSanitizer too,
// so it starts no child process (the rig would).
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <memory>

#include "audio/audio_engine.h"
#include "audio/portaudio_session.h"
#include "audio/stream_life.h"

using zavlo::audio::AudioEngine;
using zavlo::audio::StreamLife;
using zavlo::audio::StreamLifeEvent;
using zavlo::audio::WantedDevice;
using Kind = StreamLifeEvent::Kind;

namespace {

constexpr int SAFETY_MS = 60000;
using std::chrono::milliseconds;
// Searches every 20 ms, for ever.
const StreamLife::Timing QUICK{milliseconds(10), milliseconds(100),     milliseconds(300),
                               milliseconds(20), milliseconds(3600000), milliseconds(20)};

// Whether the last catalogue reported lists a device of that name.
bool last_catalogue_lists(const std::vector<StreamLifeEvent>& events, const std::string& name) {
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
        if (it->kind != Kind::catalogue) continue;
        for (const auto& device : it->devices.devices)
            if (device.name == name) return true;
        return false;
    }
    return false;
}

int count_of(const std::vector<StreamLifeEvent>& events, Kind kind) {
    int count = 0;
    for (const auto& event : events) count += event.kind == kind ? 1 : 0;
    return count;
}

}  // namespace

class StreamLifeThreadsTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

  private slots:
    void initTestCase() {
        // No device at all: ALSA's only PCM is on a card that does not exist, and no JACK server
        // answers to this name.
        QVERIFY(dir.isValid());
        QFile config(dir.filePath(QStringLiteral("asound.conf")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write("pcm.!default { type hw card 99 }\n");
        config.close();
        qputenv("ALSA_CONFIG_PATH", config.fileName().toUtf8());
        qputenv("JACK_DEFAULT_SERVER", "zavlo_no_server");
        qputenv("JACK_NO_START_SERVER", "1");
    }

    void commands_meet_searches() {
        const auto engine = std::make_shared<AudioEngine>();
        std::vector<StreamLifeEvent> events;
        std::atomic<int> notices{0};
        {
            StreamLife life(engine, QUICK);
            life.set_notify([&] { notices.fetch_add(1); });
            const WantedDevice gone{0, -1, "zavlo_gone", {}, 0};
            constexpr int ROUNDS = 10;
            for (int round = 0; round < ROUNDS; ++round) {
                life.start_preview(gone);  // not there: the control thread starts searching
                life.start_engine(gone, gone);
                life.stop_engine();
                life.scan();
                events_from(life, events);
            }
            QVERIFY(QTest::qWaitFor([&] { return life.settled(); }, SAFETY_MS));
            QCOMPARE(life.state(), StreamLife::State::waiting);  // the last preview still waits
            // Let a few searches run, then let the object go in the middle of one.
            const std::uint64_t before = life.searches();
            QVERIFY(QTest::qWaitFor(
                [&] {
                    events_from(life, events);
                    return life.searches() >= before + 3;
                },
                SAFETY_MS));
            life.stop_preview();
            life.start_preview(gone);
        }
        // The object went at once; its control thread ends on its own, telling nobody.
        const int notices_before_end = notices.load();
        QVERIFY(StreamLife::wait_for_control_threads(milliseconds(SAFETY_MS)));
        QCOMPARE(notices.load(), notices_before_end);
        QCOMPARE(count_of(events, Kind::engine_failed), 10);
        QVERIFY(count_of(events, Kind::preview_waiting) >= 10);
        QCOMPARE(count_of(events, Kind::engine_started) + count_of(events, Kind::preview_started),
                 0);
        QVERIFY(notices.load() > 0);
        QCOMPARE(engine->mic_level.load(), 0);
    }

    // A device that stays away is looked for often at first, then seldom: never again sooner
    // than the slow period once the wait is older than its first stretch.
    void searches_back_off() {
        using Clock = std::chrono::steady_clock;
        const StreamLife::Timing timing{milliseconds(10), milliseconds(100), milliseconds(300),
                                        milliseconds(20), milliseconds(300), milliseconds(400)};
        const auto shared_engine = std::make_shared<AudioEngine>();
        StreamLife life(shared_engine, timing);
        life.start_preview({0, -1, "zavlo_gone", {}, 0});
        const Clock::time_point began = Clock::now();  // the wait begins after this
        std::vector<Clock::time_point> seen;
        std::uint64_t searches = life.searches();
        QVERIFY(QTest::qWaitFor(
            [&] {
                if (life.searches() != searches) {
                    searches = life.searches();
                    seen.push_back(Clock::now());
                }
                return Clock::now() - began > milliseconds(2000);
            },
            SAFETY_MS));
        int quick = 0;
        for (std::size_t i = 1; i < seen.size(); ++i) {
            const auto gap = seen[i] - seen[i - 1];
            if (seen[i - 1] - began < timing.slow_after) {
                quick += gap < timing.rescan_slow ? 1 : 0;
                continue;
            }
            // The last quick search may be seen a little after the first stretch has ended.
            if (seen[i - 1] - began < timing.slow_after + timing.rescan + milliseconds(50))
                continue;
            // Each search is seen up to a poll late, never early: this holds on any machine.
            QVERIFY2(
                gap > timing.rescan_slow - milliseconds(50),
                qPrintable(QString::number(std::chrono::duration_cast<milliseconds>(gap).count())));
        }
        QVERIFY(quick >= 1);  // the first stretch looked more often
    }

    // The control thread of a window that has gone may still hold PortAudio when the next
    // window's begins: the next one's listing comes from PortAudio started anew all the same, so
    // a device plugged in or pulled out in between is seen. Which of the two threads makes its
    // PortAudio calls first is not fixed, so the hand-over is gone through a few times.
    void next_thread_lists_devices_anew() {
        const QString path = dir.filePath(QStringLiteral("pulled_out.conf"));
        const QByteArray before = qgetenv("ALSA_CONFIG_PATH");
        qputenv("ALSA_CONFIG_PATH", path.toUtf8());
        const std::string name = "zavlo_pulled_out";
        const QByteArray no_card = "pcm.!default { type hw card 99 }\n";
        const QByteArray device = "pcm.zavlo_pulled_out { type null }\n";
        constexpr int ROUNDS = 10;
        std::unique_ptr<StreamLife> life;
        for (int round = 0; round < ROUNDS; ++round) {
            const bool plugged = round % 2 == 0;
            {
                // Neither thread makes a PortAudio call until both are there: the next window's
                // (begun first, so it is often first to make one) and the gone one's.
                const std::lock_guard calls(zavlo::audio::portaudio_calls());
                auto next = std::make_unique<StreamLife>(std::make_shared<AudioEngine>(), QUICK);
                next->scan();
                life = std::move(next);
                write_file(path, plugged ? no_card + device : no_card);
            }
            QVERIFY(QTest::qWaitFor([&] { return life->settled(); }, SAFETY_MS));
            std::vector<StreamLifeEvent> events;
            events_from(*life, events);
            QCOMPARE(count_of(events, Kind::catalogue), 1);
            QVERIFY2(last_catalogue_lists(events, name) == plugged,
                     qPrintable(QStringLiteral("round %1").arg(round)));
        }
        life.reset();
        qputenv("ALSA_CONFIG_PATH", before);
    }

  private:
    static void write_file(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), bytes.size());
    }
    static void events_from(StreamLife& life, std::vector<StreamLifeEvent>& events) {
        for (auto& event : life.take_events()) events.push_back(std::move(event));
    }
};

QTEST_GUILESS_MAIN(StreamLifeThreadsTest)
#include "stream_life_threads_test.moc"
