// The Windows build's device lists under Wine on the virtual audio rig: DirectSound's devices
// only, each once, names in full. This build's PortAudio carries DirectSound alone; the window's
// own choice of DirectSound matters where PortAudio carries more host APIs (MME, whose names
// stop at 31 characters, WDM-KS, WASAPI), as in a build with another PortAudio.
#include <portaudio.h>
#include <QComboBox>
#include <QtTest>

#include "audio/portaudio_session.h"
#include "engine_window_driver.h"
#include "ui/device_entry.h"
#include "ui/window_parts.h"

using namespace zavlo;

namespace {

const QString LONG_NAME = QStringLiteral("In: 🎤 Zavlo 测试麦克风 ئۈنئالغۇ with a very long name");

struct HostDevices {
    QStringList inputs;
    QStringList outputs;
};

// What one host API lists, in PortAudio's order, read before any window exists.
HostDevices devices_of(PaHostApiTypeId type) {
    HostDevices found;
    const audio::PortAudioSession session;
    if (!session.ok()) return found;
    const PaHostApiIndex api = Pa_HostApiTypeIdToHostApiIndex(type);
    for (PaDeviceIndex i = 0; api >= 0 && i < Pa_GetDeviceCount(); ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (info->hostApi != api) continue;
        const QString name = QString::fromUtf8(info->name);
        if (info->maxInputChannels > 0) found.inputs << name;
        if (info->maxOutputChannels > 0) found.outputs << name;
    }
    return found;
}

QStringList names_in(const QComboBox* list) {
    QStringList names;
    for (int row = 1; row < list->count(); ++row)
        names << list->itemData(row).value<DeviceEntry>().name;
    return names;
}

}  // namespace

class WineDevicesTest : public QObject {
    Q_OBJECT

  private slots:
    void lists_hold_direct_sound_devices_once_in_full();
};

void WineDevicesTest::lists_hold_direct_sound_devices_once_in_full() {
    const HostDevices direct_sound = devices_of(paDirectSound);
    QVERIFY2(direct_sound.inputs.contains(LONG_NAME), qPrintable(direct_sound.inputs.join(", ")));

    auto window = test::open_main_window();
    QVERIFY(window);
    QVERIFY(test::settle(*window));
    const QStringList inputs = names_in(zavlo::input_list(*window));
    const QStringList outputs = names_in(zavlo::output_list(*window));
    QCOMPARE(inputs, direct_sound.inputs);
    QCOMPARE(outputs, direct_sound.outputs);
    for (const QStringList& list : {inputs, outputs})
        QCOMPARE(QSet<QString>(list.begin(), list.end()).size(), list.size());
    QVERIFY(inputs.contains(QStringLiteral("In: wine_mic")));
    QVERIFY(outputs.contains(QStringLiteral("Out: wine_speaker")));
}

QTEST_MAIN(WineDevicesTest)
#include "wine_devices_test.moc"
