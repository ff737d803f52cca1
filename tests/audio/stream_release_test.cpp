// Letting streams go: never on the window's thread, never under a callback. A window's streams
// are closed by their control thread on its own, so that destroying them returns while a start of
// PortAudio still hangs; the next window's streams then wait their turn. A stream cut off from the
// engine lets its cutter go only once no callback is inside, however long one takes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <memory>
#include <thread>

#include "audio/audio_engine.h"
#include "audio/engine_gate.h"
#include "audio/stream_life.h"

using std::chrono::milliseconds;
using zavlo::audio::AudioEngine;
using zavlo::audio::EngineGate;
using zavlo::audio::StreamLife;
using zavlo::audio::StreamLifeEvent;

namespace {

constexpr int SAFETY_MS = 60000;

// Opens the FIFO for writing and closes it again, each time a reader opens it, until stopped:
// each start of PortAudio that reads the FIFO waits for it, then reads an end at once.
class FifoFeeder {
  public:
    explicit FifoFeeder(QByteArray path) : path_(std::move(path)) {}
    ~FifoFeeder() { stop(); }

    void start() {
        thread_ = std::thread([this] {
            while (!stopping_.load()) {
                const int fd = ::open(path_.constData(), O_WRONLY | O_CLOEXEC);
                if (fd >= 0) ::close(fd);
            }
        });
    }
    void stop() {
        if (!thread_.joinable()) return;
        stopping_.store(true);
        // A reader of our own lets the feeder's waiting open return.
        const int fd = ::open(path_.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        thread_.join();
        if (fd >= 0) ::close(fd);
    }

  private:
    const QByteArray path_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace

class StreamReleaseTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QByteArray fifo;

  private slots:
    void initTestCase() {
        // The only device's capture side reads a FIFO, so that a start of PortAudio (which opens
        // every device to learn what it can do) waits until something writes to it; no JACK
        // server answers.
        QVERIFY(dir.isValid());
        fifo = QFile::encodeName(dir.filePath(QStringLiteral("capture")));
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        QFile config(dir.filePath(QStringLiteral("asound.conf")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(
            "pcm.!default { type file slave.pcm { type null } file \"/dev/null\" infile \"" + fifo +
            "\" }\n");
        config.close();
        qputenv("ALSA_CONFIG_PATH", QFile::encodeName(config.fileName()));
        qputenv("JACK_DEFAULT_SERVER", "zavlo_no_server");
        qputenv("JACK_NO_START_SERVER", "1");
    }

    void closing_never_waits_for_portaudio() {
        auto life = std::make_unique<StreamLife>(std::make_shared<AudioEngine>());
        life->scan();  // the control thread starts PortAudio, which waits for the FIFO
        QTRY_VERIFY_WITH_TIMEOUT(life->searches() >= 1, SAFETY_MS);

        // As a window goes: on a thread of its own here, so that a destruction that waited for
        // PortAudio shows as a failure rather than a hang.
        std::atomic<bool> gone{false};
        std::thread closer([&] {
            life.reset();
            gone.store(true);
        });
        FifoFeeder feeder(fifo);
        const bool returned_while_hanging = QTest::qWaitFor([&] { return gone.load(); }, SAFETY_MS);
        if (!returned_while_hanging) feeder.start();  // let it end, to fail cleanly
        closer.join();
        QVERIFY2(returned_while_hanging, "destroying the streams waited for PortAudio");
        // The start still hangs: nothing has written to the FIFO yet.
        QVERIFY(!StreamLife::wait_for_control_threads(milliseconds(0)));

        // The next window's streams: their control thread waits until the old one has ended
        // PortAudio, then starts it anew and reports the devices.
        StreamLife next(std::make_shared<AudioEngine>());
        next.scan();
        feeder.start();
        QVERIFY(QTest::qWaitFor([&] { return next.settled(); }, SAFETY_MS));
        bool catalogue = false;
        for (const StreamLifeEvent& event : next.take_events())
            catalogue = catalogue || event.kind == StreamLifeEvent::Kind::catalogue;
        QVERIFY(catalogue);
    }

    // A callback held up inside the gate (a busy machine preempting the audio thread) keeps the
    // cutter waiting for as long as it takes; afterwards no callback reaches the engine.
    void a_cut_waits_for_the_callback_inside() {
        AudioEngine engine;
        EngineGate gate(&engine);
        std::atomic<bool> inside{false};
        std::atomic<bool> cutting{false};
        std::atomic<bool> left{false};
        std::thread callback([&] {
            gate.pass([&](AudioEngine&) {
                inside.store(true);
                while (!cutting.load()) std::this_thread::yield();
                // Far longer than any wait with a bound of a given number of yields.
                for (int i = 0; i < 2000000; ++i) std::this_thread::yield();
                left.store(true);
            });
        });
        QVERIFY(QTest::qWaitFor([&] { return inside.load(); }, SAFETY_MS));
        cutting.store(true);
        gate.cut_off();
        const bool left_before_cut_returned = left.load();
        callback.join();
        QVERIFY(left_before_cut_returned);

        bool reached = false;
        QVERIFY(!gate.pass([&](AudioEngine&) { reached = true; }));
        QVERIFY(!reached);
    }
};

QTEST_GUILESS_MAIN(StreamReleaseTest)
#include "stream_release_test.moc"
