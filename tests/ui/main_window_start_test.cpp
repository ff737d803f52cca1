// A new main window on the virtual audio rig: it shows before the devices are listed, chooses
// the remembered devices once they are, names a remembered device that is missing and chooses it
// when it comes, and brings back the gain and volume the host set last.
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QtTest>
#include <memory>

#include "audio/audio_engine.h"
#include "audio_rig.h"
#include "ui/device_entry.h"
#include "ui/device_preferences.h"
#include "ui/main_window.h"
#include "ui/stream_captions.h"
#include "ui/window_captions.h"
#include "ui/window_parts.h"

using zavlo::Json;
using zavlo::MainWindow;

namespace {

const QString MIC = QStringLiteral("zavlo_mic");
const QString SPEAKER = QStringLiteral("zavlo_speaker");
// Not on the rig until a case plugs it in.
const QString PLUGGED = QStringLiteral("zavlo_plugged_later");

void write_config(const QByteArray& bytes) {
    QFile::remove(zavlo::get_config_path());
    QFile file(zavlo::get_config_path());
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

QString current_name(const QComboBox* list) {
    const auto entry = zavlo::current_entry(list);
    return entry ? entry->name : QString();
}

bool settle(MainWindow& window) {
    return QTest::qWaitFor([&] { return window.streams_settled(); }, 60000);
}

std::unique_ptr<MainWindow> settled_window() {
    auto window = std::make_unique<MainWindow>(Json::object());
    if (!settle(*window)) return nullptr;
    return window;
}

bool amber(const QLabel* label) {
    return label->styleSheet().contains(QStringLiteral("#F59E0B"));
}

// A drag of the slider's handle with the mouse, from the middle of the groove (the handle at
// 100 %) by `dx` pixels in steps, as a host drags it.
void drag_slider(QSlider* slider, int dx) {
    const QPoint from = slider->rect().center();
    QTest::mousePress(slider, Qt::LeftButton, {}, from);
    for (int step = 1; step <= 4; ++step) {
        QMouseEvent move(QEvent::MouseMove, QPointF(from + QPoint(dx * step / 4, 0)),
                         slider->mapToGlobal(QPointF(from + QPoint(dx * step / 4, 0))),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(slider, &move);
    }
}

void release_slider(QSlider* slider, int dx) {
    QTest::mouseRelease(slider, Qt::LeftButton, {}, slider->rect().center() + QPoint(dx, 0));
}

}  // namespace

class MainWindowStartTest : public QObject {
    Q_OBJECT

    std::unique_ptr<zavlo::test::AudioRig> rig_;

  private slots:
    void initTestCase() {
        rig_ = std::make_unique<zavlo::test::AudioRig>();
        QVERIFY2(rig_->ok(), qPrintable(rig_->error()));
    }
    void cleanupTestCase() { rig_.reset(); }

    // Built, the window has not waited for the devices: each list says they are being looked
    // for and cannot be opened, and nothing can be started. The first catalogue fills the lists
    // and chooses the remembered devices, whose preview then runs.
    void shows_before_the_devices_are_listed() {
        write_config(
            "{\"last_mic_device\": \"zavlo_mic\", \"last_out_device\": \"zavlo_speaker\"}");
        auto window = std::make_unique<MainWindow>(Json::object());
        for (QComboBox* list : {zavlo::input_list(*window), zavlo::output_list(*window)}) {
            QCOMPARE(list->count(), 1);
            QCOMPARE(list->itemText(0), zavlo::SEARCHING_ROW);
            QVERIFY(!list->isEnabled());
        }
        QVERIFY(!zavlo::run_button(*window)->isEnabled());
        QCOMPARE(zavlo::status_label(*window)->text(), zavlo::SEARCHING_STATUS);

        QVERIFY(settle(*window));
        QVERIFY(zavlo::input_list(*window)->isEnabled());
        QVERIFY(zavlo::output_list(*window)->isEnabled());
        QVERIFY(zavlo::run_button(*window)->isEnabled());
        QCOMPARE(current_name(zavlo::input_list(*window)), MIC);
        QCOMPARE(current_name(zavlo::output_list(*window)), SPEAKER);
        QVERIFY(window->streams().previewing());
        QCOMPARE(zavlo::status_label(*window)->text(), zavlo::STATUS_FIRST_READY);
    }

    // Gone before the devices were listed: nothing is left open, and the catalogue that comes
    // after has no window to reach.
    void closed_before_the_devices_are_listed() {
        write_config("{}");
        {
            MainWindow window(Json::object());
            window.show();
            window.close();
        }
        QCoreApplication::processEvents();
        QCOMPARE(zavlo::test::AudioRig::stream_ports(), QStringList{});
    }

    // A remembered output that is not plugged in is named, in amber; once it is plugged in, the
    // next look at the devices (the host opening the other list) chooses it by itself.
    void missing_device_named_then_chosen_when_it_comes() {
        write_config("{\"last_mic_device\": \"zavlo_mic\", \"last_out_device\": \"" +
                     PLUGGED.toUtf8() + "\"}");
        auto window = settled_window();
        QVERIFY(window);
        QLabel* status = zavlo::status_label(*window);
        QCOMPARE(current_name(zavlo::input_list(*window)), MIC);
        QCOMPARE(zavlo::output_list(*window)->currentIndex(), 0);
        QCOMPARE(status->text(), zavlo::missing_devices_status({PLUGGED}));
        QVERIFY(status->text().contains(PLUGGED));
        QVERIFY(amber(status));

        QVERIFY(rig_->plug(PLUGGED));
        QComboBox* inputs = zavlo::input_list(*window);
        inputs->showPopup();
        QVERIFY(settle(*window));
        inputs->hidePopup();
        QVERIFY(settle(*window));
        QCOMPARE(current_name(zavlo::output_list(*window)), PLUGGED);
        QCOMPARE(current_name(inputs), MIC);
        QCOMPARE(status->text(), zavlo::STATUS_FIRST_READY);
        QVERIFY(!amber(status));
        const Json config = zavlo::load_config();
        QCOMPARE(QString::fromStdString(config.value("last_out_device", "")), PLUGGED);
        window.reset();
        QVERIFY(rig_->unplug(PLUGGED));
    }

    // A device the host chooses herself in that list replaces the one it waited for: the notice
    // goes, and the remembered device coming back later changes nothing.
    void choosing_another_device_ends_the_wait() {
        write_config("{\"last_out_device\": \"" + PLUGGED.toUtf8() + "\"}");
        auto window = settled_window();
        QVERIFY(window);
        QComboBox* outputs = zavlo::output_list(*window);
        QVERIFY(zavlo::status_label(*window)->text().contains(PLUGGED));
        outputs->setCurrentIndex(zavlo::rows_named(outputs, SPEAKER).front());
        QVERIFY(settle(*window));
        QCOMPARE(zavlo::status_label(*window)->text(), zavlo::STATUS_FIRST_READY);

        QVERIFY(rig_->plug(PLUGGED));
        zavlo::input_list(*window)->showPopup();
        QVERIFY(settle(*window));
        zavlo::input_list(*window)->hidePopup();
        QVERIFY(settle(*window));
        QCOMPARE(current_name(outputs), SPEAKER);
        window.reset();
        QVERIFY(rig_->unplug(PLUGGED));
    }

    // The gain dragged with the mouse is saved at the release, not while the handle moves; the
    // volume stepped with the keyboard once it has settled, or at the window's end. The next
    // window starts with both, on the sliders and in the engine, and the file keeps its own
    // members in their order.
    void volumes_come_back_in_the_next_window() {
        write_config("{\n  \"host_note\": \"studio B\",\n  \"last_mic_device\": \"zavlo_mic\"\n}");
        auto window = settled_window();
        QVERIFY(window);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QSlider* gain = zavlo::volume_slider(*window, true);
        QSlider* volume = zavlo::volume_slider(*window, false);

        drag_slider(gain, gain->width() / 5);
        QVERIFY(gain->isSliderDown());
        const int dragged = gain->value();
        QVERIFY(dragged > 100);
        QCOMPARE(window->engine().mic_vol.load(), dragged);  // heard during the drag
        QVERIFY(!zavlo::load_config().contains("mic_gain_percent"));
        release_slider(gain, gain->width() / 5);
        QCOMPARE(zavlo::load_config().value("mic_gain_percent", -1), gain->value());
        const int gain_set = gain->value();

        volume->setFocus();
        for (int i = 0; i < 3; ++i) QTest::keyClick(volume, Qt::Key_Left);
        QCOMPARE(volume->value(), 97);
        QTRY_COMPARE_WITH_TIMEOUT(zavlo::load_config().value("out_volume_percent", -1), 97, 20000);
        // A step just before the window goes is kept all the same.
        QTest::keyClick(volume, Qt::Key_Left);
        window.reset();

        const Json saved = zavlo::load_config();
        QCOMPARE(saved.value("out_volume_percent", -1), 96);
        std::vector<std::string> members;
        for (const auto& item : saved.items()) members.push_back(item.key());
        QCOMPARE(members.front(), std::string("host_note"));
        QCOMPARE(members.at(1), std::string("last_mic_device"));

        window = settled_window();
        QVERIFY(window);
        QCOMPARE(zavlo::volume_slider(*window, true)->value(), gain_set);
        QCOMPARE(zavlo::volume_slider(*window, false)->value(), 96);
        QCOMPARE(zavlo::volume_label(*window, true)->text(), QStringLiteral("%1%").arg(gain_set));
        QCOMPARE(window->engine().mic_vol.load(), gain_set);
        QCOMPARE(window->engine().out_vol.load(), 96);
        // Bringing them back is no change of the host's: nothing more is written for them.
        QCOMPARE(zavlo::load_config(), saved);
    }

    // What is not a whole percent within the sliders' range leaves the slider at 100 %, and the
    // member stays in the file as it was.
    void unusable_volumes_read_as_full_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("text") << QByteArray("\"140\"");
        QTest::newRow("above the range") << QByteArray("201");
        QTest::newRow("below the range") << QByteArray("-1");
        QTest::newRow("a fraction") << QByteArray("140.5");
        QTest::newRow("huge") << QByteArray("18446744073709551615");
        QTest::newRow("an object") << QByteArray("{}");
    }
    void unusable_volumes_read_as_full() {
        QFETCH(QByteArray, value);
        write_config("{\"mic_gain_percent\": " + value + ", \"out_volume_percent\": " + value +
                     "}");
        const Json before = zavlo::load_config();
        auto window = settled_window();
        QVERIFY(window);
        for (const bool input : {true, false})
            QCOMPARE(zavlo::volume_slider(*window, input)->value(), 100);
        QCOMPARE(window->engine().mic_vol.load(), 100);
        QCOMPARE(zavlo::load_config()["mic_gain_percent"], before["mic_gain_percent"]);
    }
};

QTEST_MAIN(MainWindowStartTest)
#include "main_window_start_test.moc"
