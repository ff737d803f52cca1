// The life of the streams without any window: the watchdog, the waiting and the healing on the
// virtual audio rig, whose JACK server stops under the open streams and starts again under the
// same names, and a stop while waiting that ends the waiting for good.
#include <QTest>
#include <optional>
#include <vector>

#include "audio/audio_engine.h"
#include "audio/stream_life.h"
#include "audio_rig.h"

using zavlo::audio::AudioEngine;
using zavlo::audio::StreamLife;
using zavlo::audio::StreamLifeEvent;
using zavlo::audio::WantedDevice;
using zavlo::test::AudioRig;
using Kind = StreamLifeEvent::Kind;

namespace {

constexpr int SAFETY_MS = 60000;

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

    void engine_waits_for_its_devices_and_heals() {
        AudioEngine engine;
        StreamLife life(engine);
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
        AudioEngine engine;
        StreamLife life(engine);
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
        AudioEngine engine;
        StreamLife life(engine);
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

    void stop_while_waiting_ends_the_waiting() {
        AudioEngine engine;
        StreamLife life(engine);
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
