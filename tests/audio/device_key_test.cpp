// Finding a device again after PortAudio has been started anew, without any device: catalogues
// as PortAudio could list them, with devices of one name in one or two host APIs, and a choice
// found again by name, host API and occurrence when indices move.
#include <QTest>

#include "audio/device_key.h"

using zavlo::audio::DeviceEnumeration;
using zavlo::audio::DeviceInfo;
using zavlo::audio::DeviceKey;

Q_DECLARE_METATYPE(DeviceEnumeration)

namespace {

DeviceInfo device(int index, const char* name, const char* api, int inputs, int outputs) {
    return {index, name, inputs, outputs, 48000.0, api};
}

// Two identical USB microphones and a duplex device of the same name in another host API.
const DeviceEnumeration TWO_MICS{{
                                     device(0, "USB Mic", "ALSA", 1, 0),
                                     device(1, "Speakers", "ALSA", 0, 2),
                                     device(2, "USB Mic", "ALSA", 1, 0),
                                     device(3, "USB Mic", "JACK Audio Connection Kit", 2, 2),
                                 },
                                 std::nullopt};

// The same after a rescan: a new device came first, so every index moved.
const DeviceEnumeration MOVED{{
                                  device(0, "HDMI", "ALSA", 0, 8),
                                  device(1, "USB Mic", "ALSA", 1, 0),
                                  device(2, "Speakers", "ALSA", 0, 2),
                                  device(3, "USB Mic", "ALSA", 1, 0),
                                  device(4, "USB Mic", "JACK Audio Connection Kit", 2, 2),
                              },
                              std::nullopt};

// The first microphone was pulled out.
const DeviceEnumeration ONE_LEFT{{
                                     device(0, "USB Mic", "ALSA", 1, 0),
                                     device(1, "Speakers", "ALSA", 0, 2),
                                 },
                                 std::nullopt};

}  // namespace

class DeviceKeyTest : public QObject {
    Q_OBJECT

  private slots:
    void keys_of_devices_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("input");
        QTest::addColumn<QString>("host_api");
        QTest::addColumn<int>("occurrence");
        QTest::newRow("first of two") << 0 << true << "ALSA" << 0;
        QTest::newRow("second of two") << 2 << true << "ALSA" << 1;
        QTest::newRow("same name, other host API") << 3 << true << "JACK Audio Connection Kit" << 0;
        QTest::newRow("output of a duplex device")
            << 3 << false << "JACK Audio Connection Kit" << 0;
    }
    void keys_of_devices() {
        QFETCH(int, index);
        QFETCH(bool, input);
        QFETCH(QString, host_api);
        QFETCH(int, occurrence);
        const DeviceKey key = zavlo::audio::key_of(TWO_MICS, index, input);
        QCOMPARE(QString::fromStdString(key.host_api), host_api);
        QCOMPARE(key.occurrence, occurrence);
        // The key finds its own device in its own catalogue.
        const DeviceInfo* found = zavlo::audio::find_device(TWO_MICS, key, input);
        QVERIFY(found);
        QCOMPARE(found->index, index);
    }

    void found_again_in_another_catalogue_data() {
        QTest::addColumn<int>("chosen");  // index in TWO_MICS
        QTest::addColumn<DeviceEnumeration>("after");
        QTest::addColumn<int>("found");  // index in `after`, -1 for none
        QTest::newRow("first, indices moved") << 0 << MOVED << 1;
        QTest::newRow("second, indices moved") << 2 << MOVED << 3;
        QTest::newRow("other host API, indices moved") << 3 << MOVED << 4;
        QTest::newRow("first, the other one gone") << 0 << ONE_LEFT << 0;
        // Its twin left in place of it is not it: the choice waits instead.
        QTest::newRow("second, now alone") << 2 << ONE_LEFT << -1;
        QTest::newRow("other host API gone") << 3 << ONE_LEFT << -1;
    }
    void found_again_in_another_catalogue() {
        QFETCH(int, chosen);
        QFETCH(DeviceEnumeration, after);
        QFETCH(int, found);
        const DeviceKey key = zavlo::audio::key_of(TWO_MICS, chosen, true);
        const DeviceInfo* device = zavlo::audio::find_device(after, key, true);
        QCOMPARE(device ? device->index : -1, found);
    }

    // A name remembered without its host API finds the first device of that name.
    void name_alone_finds_the_first() {
        const DeviceInfo* device = zavlo::audio::find_device(MOVED, {"USB Mic", {}, 0}, true);
        QVERIFY(device);
        QCOMPARE(device->index, 1);
        // Counted in its own direction: the first "USB Mic" with outputs is the duplex one.
        const DeviceInfo* output = zavlo::audio::find_device(MOVED, {"USB Mic", {}, 0}, false);
        QVERIFY(output);
        QCOMPARE(output->index, 4);
        QVERIFY(!zavlo::audio::find_device(MOVED, {"Gone", {}, 0}, true));
    }
};

QTEST_GUILESS_MAIN(DeviceKeyTest)
#include "device_key_test.moc"
