// The Windows build's device lists under Wine on the virtual audio rig: WASAPI's devices only,
// each once, names in full; a device remembered while the lists showed DirectSound's is chosen
// again by its name. Wine's WASAPI lists the same devices as its DirectSound, under the same
// names, which is what the comparison with DirectSound's lists rests on.
#include <portaudio.h>
#include <QComboBox>
#include <QFile>
#include <QtTest>

#include "audio/portaudio_session.h"
#include "engine_window_driver.h"
#include "ui/device_entry.h"
#include "ui/device_preferences.h"
#include "ui/window_parts.h"

using namespace zavlo;

namespace {

const QString LONG_NAME = QStringLiteral("In: 🎤 Zavlo 测试麦克风 ئۈنئالغۇ with a very long name");
const QString SPEAKER = QStringLiteral("Out: wine_speaker");

struct HostDevices {
    QString api_name;
    QStringList inputs;
    QStringList outputs;
};

// What one host API lists, in PortAudio's order, read before any window exists.
HostDevices devices_of(PaHostApiTypeId type) {
    HostDevices found;
    const audio::PortAudioSession session;
    if (!session.ok()) return found;
    const PaHostApiIndex api = Pa_HostApiTypeIdToHostApiIndex(type);
    if (api < 0) return found;
    found.api_name = QString::fromUtf8(Pa_GetHostApiInfo(api)->name);
    for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i) {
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
    void cleanup() { QFile::remove(get_config_path()); }
    void lists_hold_wasapi_devices_once_in_full();
    void device_remembered_under_direct_sound_is_chosen_again();
};

void WineDevicesTest::lists_hold_wasapi_devices_once_in_full() {
    const HostDevices wasapi = devices_of(paWASAPI);
    QVERIFY2(wasapi.inputs.contains(LONG_NAME), qPrintable(wasapi.inputs.join(", ")));

    auto window = test::open_main_window();
    QVERIFY(window);
    QVERIFY(test::settle(*window));
    const QStringList inputs = names_in(zavlo::input_list(*window));
    const QStringList outputs = names_in(zavlo::output_list(*window));
    QCOMPARE(inputs, wasapi.inputs);
    QCOMPARE(outputs, wasapi.outputs);
    for (const QStringList& list : {inputs, outputs})
        QCOMPARE(QSet<QString>(list.begin(), list.end()).size(), list.size());
    QVERIFY(inputs.contains(QStringLiteral("In: wine_mic")));
    QVERIFY(outputs.contains(SPEAKER));
    for (const QComboBox* list : {zavlo::input_list(*window), zavlo::output_list(*window)}) {
        for (int row = 1; row < list->count(); ++row)
            QCOMPARE(entry_at(list, row)->host_api, wasapi.api_name);
    }
}

void WineDevicesTest::device_remembered_under_direct_sound_is_chosen_again() {
    // Every device DirectSound lists under a name of a device (its "Primary ..." stand-ins for
    // the default devices have none on WASAPI's side) is listed by WASAPI under the same name.
    const HostDevices direct_sound = devices_of(paDirectSound);
    const HostDevices wasapi = devices_of(paWASAPI);
    QVERIFY2(direct_sound.inputs.contains(LONG_NAME), qPrintable(direct_sound.inputs.join(", ")));
    QVERIFY2(direct_sound.outputs.contains(SPEAKER), qPrintable(direct_sound.outputs.join(", ")));
    for (const auto& [ds, shared] : {std::pair{direct_sound.inputs, wasapi.inputs},
                                     std::pair{direct_sound.outputs, wasapi.outputs}}) {
        for (const QString& name : ds) {
            if (!name.startsWith(QStringLiteral("Primary ")))
                QVERIFY2(shared.contains(name), qPrintable(name));
        }
    }

    // The preference file as the DirectSound build left it: names only.
    QFile config(get_config_path());
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(QJsonDocument(QJsonObject{{QStringLiteral("last_mic_device"), LONG_NAME},
                                           {QStringLiteral("last_out_device"), SPEAKER}})
                     .toJson());
    config.close();

    // Opened as the program opens it, without the tests' forgetting of remembered devices.
    MainWindow window(Json::object());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(test::settle(window));
    const auto input = current_entry(zavlo::input_list(window));
    const auto output = current_entry(zavlo::output_list(window));
    QVERIFY(input && output);
    QCOMPARE(input->name, LONG_NAME);
    QCOMPARE(output->name, SPEAKER);
    QVERIFY(input->id >= 0 && output->id >= 0);  // listed, not a "not connected" row
    QCOMPARE(input->host_api, wasapi.api_name);
    QCOMPARE(output->host_api, wasapi.api_name);
}

QTEST_MAIN(WineDevicesTest)
#include "wine_devices_test.moc"
