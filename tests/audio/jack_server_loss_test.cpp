// Streams on JACK-backed ALSA devices whose server dies, then a device opened while it is still
// gone: the fault the watchdog meets when one side of the engine is found dead before the other
// and the lost side is tried again at once. libjack frees every JACK client of the process at the
// first client opening after it has seen a server die, including those the ALSA plugin and
// PortAudio still hold; their later close then runs on freed memory (a segfault in libjack, seen
// by AddressSanitizer as a use after free). The streams must close cleanly and the devices work
// again once the server is back.
#include <jack/jack.h>

#include <QTest>
#include <atomic>
#include <optional>

#include "audio/audio_engine.h"
#include "audio/audio_stream.h"
#include "audio/portaudio_session.h"
#include "audio_rig.h"

using zavlo::audio::AudioEngine;
using zavlo::audio::AudioStream;
using zavlo::audio::PortAudioSession;
using zavlo::audio::StreamOpening;
using zavlo::audio::StreamParameters;
using zavlo::audio::StreamRole;
using zavlo::test::AudioRig;

namespace {

constexpr int WAIT_MS = 30000;  // a safety net only

struct EngineStreams {
    std::optional<AudioStream> capture;
    std::optional<AudioStream> output;
};

// Opens and starts the microphone and the speaker, and waits until both deliver.
bool open_and_run(AudioEngine& engine, EngineStreams& streams, int mic, int speaker) {
    StreamOpening capture = AudioStream::open(engine, StreamRole::capture, {mic, 2, 48000});
    StreamOpening output = AudioStream::open(engine, StreamRole::output, {speaker, 2, 48000});
    if (!capture.stream || !output.stream) return false;
    streams.capture = std::move(capture.stream);
    streams.output = std::move(output.stream);
    if (streams.capture->start() || streams.output->start()) return false;
    const std::uint64_t capture_seen = streams.capture->callback_count();
    const std::uint64_t output_seen = streams.output->callback_count();
    return QTest::qWaitFor(
        [&] {
            return streams.capture->callback_count() > capture_seen + 2 &&
                   streams.output->callback_count() > output_seen + 2;
        },
        WAIT_MS);
}

// A JACK client of the test's own that tells when libjack has seen the server go: by then libjack
// has marked the server gone for every client of the process.
class DeathWitness {
  public:
    DeathWitness() {
        client_ = jack_client_open("zavlo-witness", JackNoStartServer, nullptr);
        if (client_ != nullptr) jack_on_shutdown(client_, &DeathWitness::on_shutdown, this);
    }
    ~DeathWitness() {
        if (client_ != nullptr) jack_client_close(client_);
    }
    DeathWitness(const DeathWitness&) = delete;
    DeathWitness& operator=(const DeathWitness&) = delete;

    bool ok() const { return client_ != nullptr; }
    bool wait() const {
        return QTest::qWaitFor([this] { return seen_.load(); }, WAIT_MS);
    }

  private:
    static void on_shutdown(void* self) { static_cast<DeathWitness*>(self)->seen_ = true; }

    jack_client_t* client_ = nullptr;
    std::atomic<bool> seen_{false};
};

}  // namespace

class JackServerLossTest : public QObject {
    Q_OBJECT

  private slots:
    void streams_close_after_an_opening_while_the_server_is_gone() {
        AudioRig rig;
        QVERIFY2(rig.ok(), qPrintable(rig.error()));
        AudioEngine engine;
        {
            auto session = std::make_optional<PortAudioSession>();
            QVERIFY2(session->ok(), session->error().c_str());
            const int mic = AudioRig::device_index("zavlo_mic").value_or(-1);
            const int speaker = AudioRig::device_index("zavlo_speaker").value_or(-1);
            EngineStreams streams;
            QVERIFY(open_and_run(engine, streams, mic, speaker));
            DeathWitness witness;
            QVERIFY(witness.ok());
            QVERIFY(rig.stop());
            QVERIFY(witness.wait());

            // The lost microphone tried again while the speaker's stream is still open.
            const StreamOpening retry =
                AudioStream::open(engine, StreamRole::capture, {mic, 2, 48000});
            QVERIFY(!retry.stream);

            // As the watchdog and a new search end them: the streams, then PortAudio.
            streams.capture.reset();
            streams.output.reset();
            session.reset();
        }  // the witness last

        // With the server back, a new PortAudio finds the devices and they run.
        QVERIFY(rig.restart());
        PortAudioSession session;
        QVERIFY2(session.ok(), session.error().c_str());
        EngineStreams streams;
        QVERIFY(open_and_run(engine, streams, AudioRig::device_index("zavlo_mic").value_or(-1),
                             AudioRig::device_index("zavlo_speaker").value_or(-1)));
    }

    // A speaker on another sound server stays open while the microphone's JACK server dies and
    // returns; the microphone reopens beside it on the devices PortAudio knows, and PortAudio
    // ends cleanly afterwards (libjack would otherwise have freed PortAudio's own JACK client at
    // the reopening, under PortAudio).
    void microphone_reopens_beside_a_speaker_of_another_server() {
        AudioRig rig;
        QVERIFY2(rig.ok(), qPrintable(rig.error()));
        QVERIFY2(rig.pulse(true), qPrintable(rig.error()));
        AudioEngine engine;
        {
            PortAudioSession session;
            QVERIFY2(session.ok(), session.error().c_str());
            const int mic = AudioRig::device_index("zavlo_mic").value_or(-1);
            EngineStreams streams;
            QVERIFY(open_and_run(engine, streams, mic,
                                 AudioRig::device_index("zavlo_pulse_speaker").value_or(-1)));
            {
                DeathWitness witness;
                QVERIFY(witness.ok());
                QVERIFY(rig.stop());
                QVERIFY(witness.wait());
                streams.capture.reset();  // as the watchdog ends the lost side
            }
            QVERIFY(rig.restart());

            StreamOpening capture = AudioStream::open(engine, StreamRole::capture, {mic, 2, 48000});
            QVERIFY2(capture.stream, capture.error.c_str());
            QCOMPARE(capture.stream->start(), std::nullopt);
            QVERIFY(QTest::qWaitFor([&] { return capture.stream->callback_count() > 2; }, WAIT_MS));
        }
        QVERIFY2(rig.pulse(false), qPrintable(rig.error()));
    }
};

QTEST_GUILESS_MAIN(JackServerLossTest)
#include "jack_server_loss_test.moc"
