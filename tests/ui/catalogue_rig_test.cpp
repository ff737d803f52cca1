// The device lists of a real main window filled from PortAudio on the virtual audio rig: which
// list each device lands in, its channels, the shortened long name, repeated names, order.
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QtTest>
#include <memory>

#include "audio/portaudio_session.h"
#include "audio_rig.h"
#include "ui/device_entry.h"
#include "ui/main_window.h"
#include "ui/window_parts.h"

using zavlo::DeviceEntry;
using zavlo::MainWindow;

namespace {

// A device of the rig whose name is longer than 35 code points (44, with an emoji, Chinese and
// Uyghur), as tools/audio_rig.sh names it.
const QString LONG_NAME = QStringLiteral("🎤 Zavlo 测试麦克风 ئۈنئالغۇ with a very long name");

QList<std::pair<QString, DeviceEntry>> rows_of(const QComboBox* list) {
    QList<std::pair<QString, DeviceEntry>> rows;
    for (int i = 1; i < list->count(); ++i)
        rows.append({list->itemText(i), list->itemData(i).value<DeviceEntry>()});
    return rows;
}

std::optional<std::pair<QString, DeviceEntry>> row_with_id(const QComboBox* list, int id) {
    for (const auto& row : rows_of(list))
        if (row.second.id == id) return row;
    return std::nullopt;
}

}  // namespace

class CatalogueRigTest : public QObject {
    Q_OBJECT

    std::unique_ptr<zavlo::test::AudioRig> rig_;
    std::unique_ptr<MainWindow> window_;

  private slots:
    void initTestCase() {
        rig_ = std::make_unique<zavlo::test::AudioRig>();
        QVERIFY2(rig_->ok(), qPrintable(rig_->error()));
        // No remembered device, so both lists stay on their placeholder rows.
        QFile config(QDir(QCoreApplication::applicationDirPath()).filePath("config.json"));
        QVERIFY(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
        config.write("{}");
        config.close();
        window_ = std::make_unique<MainWindow>(zavlo::Json::object());
        QVERIFY(QTest::qWaitFor([&] { return window_->streams_settled(); }, 60000));
    }
    void cleanupTestCase() {
        window_.reset();
        rig_.reset();
    }

    void rig_devices_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("inputs");
        QTest::addColumn<int>("outputs");
        QTest::newRow("stereo microphone") << "zavlo_mic" << 2 << 0;
        QTest::newRow("stereo speaker") << "zavlo_speaker" << 0 << 2;
        QTest::newRow("mono microphone") << "zavlo_mic_mono" << 1 << 0;
        QTest::newRow("four-channel microphone") << "zavlo_mic_quad" << 4 << 0;
        QTest::newRow("one-channel output is listed") << "zavlo_speaker_mono" << 0 << 1;
        QTest::newRow("duplex device in both lists") << "zavlo_duplex" << 2 << 2;
        QTest::newRow("name beyond 35 code points") << LONG_NAME << 2 << 0;
    }
    void rig_devices() {
        QFETCH(QString, name);
        QFETCH(int, inputs);
        QFETCH(int, outputs);
        const auto id = zavlo::test::AudioRig::device_index(name.toStdString());
        QVERIFY2(id, "the rig does not list this device");
        for (const bool input : {true, false}) {
            const QComboBox* list =
                input ? zavlo::input_list(*window_) : zavlo::output_list(*window_);
            const int channels = input ? inputs : outputs;
            const auto row = row_with_id(list, *id);
            QCOMPARE(row.has_value(), channels > 0);
            if (!row) continue;
            const QString prefix = input ? QStringLiteral("🎤 ") : QStringLiteral("🔈 ");
            QCOMPARE(row->second.name, name);  // never shortened
            QCOMPARE(row->second.ch, channels);
            QCOMPARE(row->second.sr, 48000.0);
            if (name == LONG_NAME) {
                // 35 code points, the emoji counting once though it is two UTF-16 units; the cut
                // ends on a blank, which stays.
                QCOMPARE(row->first,
                         prefix + QStringLiteral("🎤 Zavlo 测试麦克风 ئۈنئالغۇ with a very "));
            } else {
                QCOMPARE(row->first, prefix + name);
            }
        }
    }

    void lists_follow_the_enumeration_order() {
        for (const QComboBox* list : {zavlo::input_list(*window_), zavlo::output_list(*window_)}) {
            int previous = -1;
            for (const auto& row : rows_of(list)) {
                QVERIFY(row.second.id > previous);
                previous = row.second.id;
            }
        }
    }

    // The rig has an ALSA device called "system" besides JACK's own "system" client; only ALSA's
    // devices are listed on Linux, so it shows once and JACK's clients not at all. (Two rows of one
    // name are kept apart in catalogue_rows_test, without a device.)
    void only_alsa_devices_are_listed() {
        int systems = 0;
        for (const auto& row : rows_of(zavlo::input_list(*window_))) {
            systems += row.first == QStringLiteral("🎤 system") ? 1 : 0;
            QVERIFY(row.first != QStringLiteral("🎤 loopback"));
            QCOMPARE(row.second.host_api, QStringLiteral("ALSA"));
        }
        QCOMPARE(systems, 1);
    }

    void both_lists_end_on_their_placeholder_rows() {
        QCOMPARE(zavlo::input_list(*window_)->currentIndex(), 0);
        QCOMPARE(zavlo::output_list(*window_)->currentIndex(), 0);
        QVERIFY(!zavlo::current_entry(zavlo::input_list(*window_)));
        QVERIFY(!zavlo::current_entry(zavlo::output_list(*window_)));
        QVERIFY(!window_->streams().previewing());
    }
};

QTEST_MAIN(CatalogueRigTest)
#include "catalogue_rig_test.moc"
