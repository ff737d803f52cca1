// The main window as a user sees it: frame, widget tree with its sizes, texts and style sheets,
// the device-list styling, the sliders under a real mouse drag, the run caption under a real
// click, what the window tells the user when the devices cannot be read, and the look and answers
// of the message boxes in the window's theme. Runs on a rig with no audio device.
#include <QAbstractItemView>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>
#include <climits>
#include <functional>
#include <memory>
#include <utility>

#include "audio/audio_engine.h"
#include "audio/device_enumeration.h"
#include "audio_rig.h"
#include "build_settings.h"
#include "painted_colours.h"
#include "recording_prompter.h"
#include "shell/theme.h"
#include "shell/uyghur_font.h"
#include "tls_fixtures.h"
#include "ui/device_entry.h"
#include "ui/device_preferences.h"
#include "ui/device_rows.h"
#include "ui/main_window.h"
#include "ui/prompter.h"
#include "ui/stream_captions.h"
#include "ui/window_captions.h"
#include "ui/window_parts.h"

using zavlo::Json;
using zavlo::MainWindow;

namespace {

// This user has a nickname and no other key, and every window in this file is built from it.
const Json SAMPLE_USER = Json::parse(R"({"nickname":"主播小王"})");

// Gives null when the outer layout is not a vertical box. The helpers below and most tests use the
// result without a check, so another kind of layout must be matched by a change here.
QVBoxLayout* main_layout(MainWindow& window) {
    return qobject_cast<QVBoxLayout*>(window.centralWidget()->layout());
}

// Index 2 is the third of five items: user card 0, title block 1, scroll area 2, run button 3,
// status label 4. window_frame() checks this order, so a new item above the scroll area has to
// change both places.
QScrollArea* scroll_area(MainWindow& window) {
    return qobject_cast<QScrollArea*>(main_layout(window)->itemAt(2)->widget());
}

// The layout inside the scroll area: input card at 0, output card at 1, then the spacer at 2 that
// pushes them up.
QVBoxLayout* scroll_layout(MainWindow& window) {
    return qobject_cast<QVBoxLayout*>(scroll_area(window)->widget()->layout());
}

// The position counts image pixels, so it equals a widget position only while the picture is taken
// at a device pixel ratio of 1.
QColor pixel(const QImage& image, QPoint at) {
    return image.pixelColor(at);
}

using zavlo::test::describe;
using zavlo::test::RecordingPrompter;

// Acts on the next message box from inside its own event loop, with no polling: the box's Show
// event names it, and the call queued from there runs once the box's exec() has begun.
class OnNextMessageBox : public QObject {
  public:
    // Has to exist before the call that opens the box, because that call does not return until the
    // box is closed. The filter sits on the application, since the box does not exist yet and
    // cannot be filtered itself.
    explicit OnNextMessageBox(std::function<void(QMessageBox*)> act) : act_(std::move(act)) {
        qApp->installEventFilter(this);
    }
    ~OnNextMessageBox() override { qApp->removeEventFilter(this); }
    OnNextMessageBox(const OnNextMessageBox&) = delete;
    OnNextMessageBox& operator=(const OnNextMessageBox&) = delete;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* box = qobject_cast<QMessageBox*>(watched);
        // The cast gives null for everything that is not a message box, and an emptied act_ makes
        // later Show events pass without effect.
        if (box != nullptr && event->type() == QEvent::Show && act_) {
            // The exchange empties act_ while handing its content to the queued call, so one
            // object acts on one box. Answering straight from the Show event would close the box
            // before exec() starts its loop, and exec() would then wait for an answer that had
            // already been given. With the box as context, the call is dropped if the box is
            // destroyed first.
            QMetaObject::invokeMethod(
                box, [box, act = std::exchange(act_, nullptr)] { act(box); }, Qt::QueuedConnection);
        }
        // False passes the event on, so the box still shows as usual.
        return false;
    }

  private:
    // Empty once a box has been met.
    std::function<void(QMessageBox*)> act_;
};

// The brightest pixel of a widget's rendering: its text on a dark theme.
QColor brightest_pixel(QWidget* widget) {
    // grab() renders the widget with its children into a picture of its own, so other windows
    // lying over it do not matter.
    const QImage shot = widget->grab().toImage();
    QColor brightest;
    // Starts below the darkest possible sum, so that even a black pixel (sum 0) replaces the
    // invalid initial colour. A picture without pixels returns that invalid colour.
    int best = -1;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            const int sum = c.red() + c.green() + c.blue();
            // The comma puts both assignments under the condition. White sums to 765 and a violet
            // such as #A78BFA to 167 + 139 + 250 = 556, so white text wins over coloured parts.
            // Among equals the first one found stays.
            if (sum > best) best = sum, brightest = c;
        }
    }
    return brightest;
}

// The widgets that receive a paint event while it exists, in order.
class PaintedWidgets : public QObject {
  public:
    // Filtering the application catches the paint events of all widgets, so a parent painted
    // behind a child is noticed too.
    PaintedWidgets() { qApp->installEventFilter(this); }
    ~PaintedWidgets() override { qApp->removeEventFilter(this); }
    PaintedWidgets(const PaintedWidgets&) = delete;
    PaintedWidgets& operator=(const PaintedWidgets&) = delete;

    // A widget painted twice is listed twice, so comparing with a one-element list also proves
    // that there was a single painting.
    QList<QObject*> widgets;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) widgets.append(watched);
        return false;
    }
};

// Which call of the prompter a row makes: tell() with one of two icons, or confirm().
enum class Ask { Warning, Critical, Question };
// How the box is dismissed: by one of its buttons, by the Escape key, or by closing the box
// itself.
enum class Answer { Ok, Yes, No, Escape, CloseBox };

}  // namespace

// Lets the enum be a column type of the test tables. The macro specialises a Qt template, so it
// must stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Ask)
Q_DECLARE_METATYPE(Answer)

class MainWindowLayoutTest : public QObject {
    Q_OBJECT

    std::unique_ptr<zavlo::test::AudioRig> rig_;
    // Members are destroyed in reverse order of declaration, so this must stay above window_.
    RecordingPrompter prompter_;  // outlives every window
    std::unique_ptr<MainWindow> window_;

    // Valid from init() to cleanup(), except where a test has reset window_ and not yet built the
    // next one.
    MainWindow& window() { return *window_; }

  private slots:
    void initTestCase() {
        rig_ =
            std::make_unique<zavlo::test::AudioRig>(zavlo::test::AudioRig::Options{.empty = true});
        QVERIFY2(rig_->ok(), qPrintable(rig_->error()));
    }
    void init() {
        prompter_.boxes.clear();
        // No remembered devices or volumes an earlier test left.
        QFile::remove(zavlo::get_config_path());
        window_ = std::make_unique<MainWindow>(SAMPLE_USER, prompter_);
        // The (empty) catalogue has come back, and a catalogue a case fills in stays.
        QVERIFY(QTest::qWaitFor([&] { return window_->streams_settled(); }, 60000));
        // No device, no remembered choice: construction must not have asked anything.
        QVERIFY(prompter_.boxes.empty());
    }
    void cleanup() { window_.reset(); }
    void cleanupTestCase() { rig_.reset(); }

    void window_frame() {
        QCOMPARE(window().windowTitle(), QStringLiteral("Zavlo电商直播音频系统 V11.0 Pro"));
        QCOMPARE(window().styleSheet(), zavlo::PREMIUM_THEME);
        QCOMPARE(window().minimumSize(), QSize(384, 620));
        QCOMPARE(window().maximumSize(), QSize(384, 620));
        window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&window()));
        window().resize(500, 800);
        QCOMPARE(window().size(), QSize(384, 620));

        QVBoxLayout* main = main_layout(window());
        QCOMPARE(main->spacing(), 14);
        QCOMPARE(main->contentsMargins(), QMargins(16, 16, 16, 16));
        QCOMPARE(main->count(), 6);
        QCOMPARE(main->itemAt(0)->widget()->height(), 54);  // user card
        QVERIFY(main->itemAt(1)->layout() != nullptr);      // title block
        QCOMPARE(main->itemAt(2)->widget(), scroll_area(window()));
        QCOMPARE(main->itemAt(3)->widget(), zavlo::run_button(window()));
        QCOMPARE(main->itemAt(4)->widget(), zavlo::status_label(window()));
        // The run's health line, hidden while idle.
        QCOMPARE(main->itemAt(5)->widget(), zavlo::voice_health_line(window()));
        QVERIFY(zavlo::voice_health_line(window())->isHidden());
        for (int i = 0; i < main->count(); ++i) QCOMPARE(main->stretch(i), i == 2 ? 1 : 0);
    }

    // The window is not shown here, so a label has no style sheet font until it is polished, which
    // the loop does before it reads the family.
    void title_block() {
        auto* title_box = qobject_cast<QVBoxLayout*>(main_layout(window())->itemAt(1)->layout());
        QVERIFY(title_box);
        QCOMPARE(title_box->count(), 3);
        const QStringList texts{
            QStringLiteral("ZAVLO AUDIO SYSTEM"), QString::fromUtf8(zavlo::COMPANY_NAME_UYGHUR),
            QStringLiteral("官网 / ئورگان تورى ：") + QString::fromUtf8(zavlo::WEBSITE_ADDRESS)};
        for (int i = 0; i < 3; ++i) {
            auto* label = qobject_cast<QLabel*>(title_box->itemAt(i)->widget());
            QVERIFY(label);
            QCOMPARE(label->text(), texts[i]);
            QCOMPARE(label->alignment(), Qt::AlignCenter);
            // The Uyghur lines ask for the Uyghur font.
            label->ensurePolished();
            if (i > 0) QCOMPARE(label->font().family(), zavlo::UYGHUR_FONT);
        }
        auto* website = qobject_cast<QLabel*>(title_box->itemAt(2)->widget());
        QCOMPARE(website->textFormat(), Qt::PlainText);  // shown as text, never a link
    }

    // The Uyghur family is read when the window is built, whatever it was before.
    void uyghur_family_is_read_at_build_time() {
        // The family is a global shared by all tests in this process, so its value is kept to be
        // put back.
        const QString saved = zavlo::UYGHUR_FONT;
        zavlo::UYGHUR_FONT = QStringLiteral("Fetched Family");
        MainWindow other(SAMPLE_USER);
        // Put back before the first check, because a failing QCOMPARE leaves the function at once
        // and would hand the changed family to later tests.
        zavlo::UYGHUR_FONT = saved;
        QLabel* caption = zavlo::run_caption(other);
        caption->ensurePolished();
        // The global holds its old value again by now, so this name can only come from what the
        // window took while it was being built.
        QCOMPARE(caption->font().family(), QStringLiteral("Fetched Family"));
    }

    void scroll_area_and_cards_container() {
        QScrollArea* scroll = scroll_area(window());
        QVERIFY(scroll->widgetResizable());
        QCOMPARE(scroll->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        QVBoxLayout* layout = scroll_layout(window());
        QCOMPARE(layout->count(), 3);
        // Between the cards the window's own background shows through the scroll area.
        window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&window()));
        // The probe point lies in the middle of the first card's width and half a spacing below
        // its bottom edge. With a spacing of 12, for example, that is 6 pixels under the card,
        // clear of both cards.
        QWidget* first = layout->itemAt(0)->widget();
        const QImage area = zavlo::test::painted(scroll->viewport());
        const QPoint gap = first->mapTo(scroll->viewport(), QPoint(first->width() / 2, 0)) +
                           QPoint(0, first->height() + layout->spacing() / 2);
        QVERIFY2(zavlo::test::near_colour(area.pixelColor(gap), QColor("#0F0E13"), 2),
                 qPrintable(describe(area.pixelColor(gap))));
        QVERIFY(layout->itemAt(0)->widget()->isAncestorOf(zavlo::input_list(window())));
        QVERIFY(layout->itemAt(1)->widget()->isAncestorOf(zavlo::output_list(window())));
        QVERIFY(layout->itemAt(2)->spacerItem() != nullptr);  // cards sit at the top
    }

    void cards_data() {
        QTest::addColumn<int>("card");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("caption");
        // A full meter's gradient, left to right.
        QTest::addColumn<QColor>("meter_left");
        QTest::addColumn<QColor>("meter_right");
        QTest::newRow("input") << 0 << zavlo::INPUT_CARD_TITLE << zavlo::GAIN_CAPTION
                               << QColor("#10B981") << QColor("#34D399");
        QTest::newRow("output") << 1 << zavlo::OUTPUT_CARD_TITLE << zavlo::VOLUME_CAPTION
                                << QColor("#8B5CF6") << QColor("#EC4899");
    }
    void cards() {
        QFETCH(int, card);
        QFETCH(QString, title);
        QFETCH(QString, caption);
        QFETCH(QColor, meter_left);
        QFETCH(QColor, meter_right);
        auto* box = qobject_cast<QFrame*>(scroll_layout(window())->itemAt(card)->widget());
        QVERIFY(box);
        auto* layout = qobject_cast<QVBoxLayout*>(box->layout());
        QCOMPARE(layout->count(), 4);

        // The title leads its row; the input card's row ends in its muted note.
        QLayout* title_row = layout->itemAt(0)->layout();
        QVERIFY(title_row);
        auto* title_label = qobject_cast<QLabel*>(title_row->itemAt(0)->widget());
        QVERIFY(title_label);
        QCOMPARE(title_label->text(), title);

        QComboBox* list = card == 0 ? zavlo::input_list(window()) : zavlo::output_list(window());
        QCOMPARE(layout->itemAt(1)->widget(), list);
        // Fixed at 32, but the theme's rule for lists sets a minimum of 38 (min-height 24 plus
        // 2 x 6 padding plus 2 x 1 border), and a minimum wins over a maximum.
        window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&window()));
        QCOMPARE(list->height(), 38);
        QCOMPARE(list->maximumHeight(), 32);
        // The card's dark face, and its title in violet.
        const QColor face = zavlo::test::painted(box).pixelColor(box->width() / 2, 4);
        QVERIFY2(zavlo::test::near_colour(face, QColor("#18181F"), 2), qPrintable(describe(face)));
        // Its letters, beside a colour emoji.
        QVERIFY(zavlo::test::pixels_in(title_label, QColor("#A78BFA"), 8) >= 20);

        auto* row = qobject_cast<QHBoxLayout*>(layout->itemAt(2)->layout());
        QVERIFY(row);
        // The input card's mute button comes after the value.
        QCOMPARE(row->count(), card == 0 ? 4 : 3);
        if (card == 0) QCOMPARE(row->itemAt(3)->widget(), zavlo::mute_button(window()));
        auto* caption_label = qobject_cast<QLabel*>(row->itemAt(0)->widget());
        QCOMPARE(caption_label->text(), caption);
        QSlider* slider = card == 0 ? zavlo::volume_slider(window(), true)
                                    : zavlo::volume_slider(window(), false);
        QCOMPARE(row->itemAt(1)->widget(), slider);
        QCOMPARE(row->stretch(1), 1);
        QCOMPARE(slider->orientation(), Qt::Horizontal);
        QCOMPARE(slider->minimum(), 0);
        QCOMPARE(slider->maximum(), 200);
        QCOMPARE(slider->value(), 100);
        QLabel* value =
            card == 0 ? zavlo::volume_label(window(), true) : zavlo::volume_label(window(), false);
        QCOMPARE(row->itemAt(2)->widget(), value);
        QCOMPARE(value->text(), QStringLiteral("100%"));
        QCOMPARE(value->minimumWidth(), 40);
        QCOMPARE(value->maximumWidth(), 40);
        QVERIFY(value->alignment() & Qt::AlignRight);

        zavlo::LevelMeter* meter =
            card == 0 ? zavlo::input_meter(window()) : zavlo::output_meter(window());
        QCOMPARE(layout->itemAt(3)->widget(), meter);
        QCOMPARE(meter->minimum(), 0);
        QCOMPARE(meter->maximum(), 100);
        QCOMPARE(meter->minimumHeight(), 6);
        QCOMPARE(meter->maximumHeight(), 6);
        meter->setValue(100);
        const QImage full = zavlo::test::painted(meter);
        meter->setValue(0);
        const int middle = full.height() / 2;
        const QColor left = full.pixelColor(3, middle);
        const QColor right = full.pixelColor(full.width() - 4, middle);
        QVERIFY2(zavlo::test::near_colour(left, meter_left, 12), qPrintable(describe(left)));
        QVERIFY2(zavlo::test::near_colour(right, meter_right, 12), qPrintable(describe(right)));
        // Empty, the same place shows the dark trough.
        const QColor trough = zavlo::test::painted(meter).pixelColor(3, middle);
        QVERIFY2(zavlo::test::near_colour(trough, QColor(0x11, 0x11, 0x16), 12),
                 qPrintable(describe(trough)));
    }

    // Fresh window: both values at 100 although no handler ran; with no device each list
    // holds its placeholder row only.
    void fresh_state_without_devices() {
        // Read from the engine and not from the sliders. A slider that starts at its value emits
        // no change, so the engine needs the same 100 from its own start.
        QCOMPARE(window().engine().mic_vol.load(), 100);
        QCOMPARE(window().engine().out_vol.load(), 100);
        QVERIFY(!window().streams().engine_on());
        QVERIFY(!window().streams().previewing());
        QCOMPARE(zavlo::input_list(window())->count(), 1);
        QCOMPARE(zavlo::output_list(window())->count(), 1);
        QCOMPARE(zavlo::input_list(window())->currentText(),
                 QString::fromUtf8(zavlo::MIC_PLACEHOLDER));
        QCOMPARE(zavlo::output_list(window())->currentText(),
                 QString::fromUtf8(zavlo::OUT_PLACEHOLDER));
        // The placeholder row carries no device entry, so having a current row does not mean that
        // a device is chosen.
        QVERIFY(!zavlo::current_entry(zavlo::input_list(window())));
        QVERIFY(!zavlo::current_entry(zavlo::output_list(window())));
        QVERIFY(zavlo::meter_timer(window()) != nullptr);
        // The meter timer runs from construction, with the engine and the preview both off.
        QVERIFY(zavlo::meter_timer(window())->isActive());
        // 40 ms makes 1000 / 40 = 25 ticks a second.
        QCOMPARE(zavlo::meter_timer(window())->interval(), 40);
    }

    void run_button_and_status() {
        QPushButton* run = zavlo::run_button(window());
        QCOMPARE(run->objectName(), QStringLiteral("PrimaryBtn"));
        // The button's own text stays empty because the words are in a label laid over it; text
        // set on both would be painted twice.
        QCOMPARE(run->text(), QString());
        QCOMPARE(run->minimumHeight(), 48);
        QCOMPARE(run->maximumHeight(), 48);
        QCOMPARE(run->cursor().shape(), Qt::PointingHandCursor);
        QLabel* caption = zavlo::run_caption(window());
        QCOMPARE(caption->parentWidget(), run);
        QCOMPARE(caption->text(), zavlo::RUN_CAPTION_IDLE);
        caption->ensurePolished();
        QCOMPARE(caption->font().family(), zavlo::UYGHUR_FONT);
        QCOMPARE(caption->alignment(), Qt::AlignCenter);
        // The label covers the button, so without this attribute it would be the widget that a
        // click on the words lands on.
        QVERIFY(caption->testAttribute(Qt::WA_TransparentForMouseEvents));
        QCOMPARE(run->layout()->count(), 1);

        QLabel* status = zavlo::status_label(window());
        QCOMPARE(status->text(), zavlo::STATUS_FIRST_READY);
        QCOMPARE(status->alignment(), Qt::AlignCenter);
        // White on the button; the status in a quiet grey.
        window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&window()));
        const QColor caption_ink = zavlo::test::ink(caption);
        QVERIFY2(zavlo::test::near_colour(caption_ink, QColor("#FFFFFF"), 16),
                 qPrintable(describe(caption_ink)));
        const QColor status_ink = zavlo::test::ink(status);
        QVERIFY2(zavlo::test::near_colour(status_ink, QColor("#6B6880"), 24),
                 qPrintable(describe(status_ink)));
    }

    // The popup of either list is dark however the platform draws popups: rows "#1E1D26" with
    // white text.
    void device_list_popups_are_dark_data() {
        QTest::addColumn<bool>("input");
        QTest::newRow("input list") << true;
        QTest::newRow("output list") << false;
    }
    void device_list_popups_are_dark() {
        QFETCH(bool, input);
        // Every device gets two input and two output channels, so this one enumeration fills
        // whichever list the row asks for.
        zavlo::audio::DeviceEnumeration three;
        for (int i = 0; i < 3; ++i)
            three.devices.push_back({i, "device " + std::to_string(i), 2, 2, 48000, "ALSA"});
        window().fill_catalogue(three);
        window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&window()));
        QComboBox* list = input ? zavlo::input_list(window()) : zavlo::output_list(window());
        list->showPopup();
        QAbstractItemView* view = list->view();
        // The popup is a top-level window of its own, so the main window being exposed says
        // nothing about it.
        QVERIFY(QTest::qWaitForWindowExposed(view->window()));
        const QImage shot = view->viewport()->grab().toImage();
        for (int row = 0; row < list->count(); ++row) {
            // Each row is judged along the horizontal line through its centre: the background near
            // the right edge, past these short names, and the text anywhere along the line.
            const int y = view->visualRect(list->model()->index(row, 0)).center().y();
            const QColor background = shot.pixelColor(view->viewport()->width() - 3, y);
            QVERIFY2(zavlo::test::near_colour(background, QColor("#1E1D26"), 2),
                     qPrintable(describe(background)));
            int brightest = 0;
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                // Takes the weakest channel of a pixel, so a strong colour does not pass for
                // white: (255, 80, 80) counts as 80, while white counts as 255. An emoji in the
                // row therefore needs no special case.
                brightest = qMax(brightest, qMin(c.red(), qMin(c.green(), c.blue())));
            }
            QVERIFY2(brightest > 220, "row text is not white");
        }
        list->hidePopup();
    }

    // A real drag through the window: the value and its label follow while the button is still
    // down, at both ends of the range.
    void slider_drag_data() {
        QTest::addColumn<bool>("input");
        QTest::newRow("gain") << true;
        QTest::newRow("volume") << false;
    }
    void slider_drag() {
        QFETCH(bool, input);
        window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&window()));
        QSlider* slider =
            input ? zavlo::volume_slider(window(), true) : zavlo::volume_slider(window(), false);
        QLabel* label =
            input ? zavlo::volume_label(window(), true) : zavlo::volume_label(window(), false);
        // The engine's own value, so the test proves that the drag reaches the engine and not just
        // the slider.
        std::atomic<int>& value = input ? window().engine().mic_vol : window().engine().out_vol;
        QWindow* handle = window().windowHandle();
        // Turns an x along the slider into a window position at half the slider's height, because
        // the mouse events go to the window and it finds the slider itself.
        const auto at = [&](int x) {
            return slider->mapTo(&window(), QPoint(x, slider->height() / 2));
        };

        // At value 100 of 0 to 200 the handle sits in the middle, so pressing there takes hold of
        // it.
        QTest::mousePress(handle, Qt::LeftButton, {}, at(slider->width() / 2));  // the handle
        // This is outside the slider, but the pressed widget keeps receiving the mouse until the
        // release. The value is clamped at 0.
        QTest::mouseMove(handle, at(-30));
        QTRY_COMPARE(value.load(), 0);
        QCOMPARE(label->text(), QStringLiteral("0%"));
        QTest::mouseMove(handle, at(slider->width() + 30));
        QTRY_COMPARE(value.load(), 200);
        QCOMPARE(label->text(), QStringLiteral("200%"));
        QTest::mouseMove(handle, at(slider->width() / 4));
        // A quarter of the way is about 50, but the exact value depends on the width the style
        // gives the handle. So just the range is checked here, and the label is then compared with
        // whatever value came out.
        QTRY_VERIFY(value.load() > 0 && value.load() < 100);
        QCOMPARE(label->text(), QStringLiteral("%1%").arg(value.load()));
        // Released where the last move ended, so the release adds no movement of its own.
        QTest::mouseRelease(handle, Qt::LeftButton, {}, at(slider->width() / 4));
        QCOMPARE(slider->value(), value.load());

        // Keys act the same.
        slider->setFocus();
        // The drag ended below 100, so reaching 200 is a real change made by the key.
        QTest::keyClick(slider, Qt::Key_End);
        QCOMPARE(value.load(), 200);
        QCOMPARE(label->text(), QStringLiteral("200%"));
    }

    // "200%" fits in the 40-pixel label; the card's inner right edge is the output's value, and
    // the input's mute button after its value.
    void widest_value_stays_at_the_right_edge() {
        window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&window()));
        for (const bool input : {true, false}) {
            zavlo::volume_slider(window(), input)->setValue(200);
            QLabel* label = zavlo::volume_label(window(), input);
            QWidget* card = scroll_layout(window())->itemAt(input ? 0 : 1)->widget();
            QCOMPARE(label->width(), 40);
            QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= 40);
            QWidget* last = input ? static_cast<QWidget*>(zavlo::mute_button(window())) : label;
            QCOMPARE(last->mapTo(card, QPoint(last->width(), 0)).x(), card->width() - 12);
            if (input) QVERIFY(label->geometry().right() < zavlo::mute_button(window())->x());
        }
    }

    // A click on the caption text reaches the button; the button's own text stays empty.
    void click_on_run_caption_reaches_the_button() {
        // Only the click is under test here, not what starting the engine does.
        QObject::disconnect(zavlo::run_button(window()), &QPushButton::clicked, &window(), nullptr);
        window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&window()));
        // Connected after the disconnection above, which removes the connections to the window as
        // receiver. The spy is then what observes the click.
        QSignalSpy clicked(zavlo::run_button(window()), &QPushButton::clicked);
        QLabel* caption = zavlo::run_caption(window());
        const QPoint on_text = caption->mapTo(&window(), caption->rect().center());
        // childAt() passes over widgets that are transparent for the mouse, so it names the button
        // although the caption lies on top at this point.
        QCOMPARE(window().childAt(on_text), zavlo::run_button(window()));
        QTest::mouseClick(window().windowHandle(), Qt::LeftButton, {}, on_text);
        QTRY_COMPARE(clicked.count(), 1);
        QCOMPARE(zavlo::run_button(window())->text(), QString());
    }

    // When the cards need more height than there is, only the scroll area gives way.
    void cards_scroll_while_the_rest_stays() {
        window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&window()));
        QWidget* user_card = main_layout(window())->itemAt(0)->widget();
        const QRect card_before = user_card->geometry();
        const QRect run_before = zavlo::run_button(window())->geometry();
        const QRect status_before = zavlo::status_label(window())->geometry();
        // Far more than the 620 of the whole window, so the cards cannot fit whatever the other
        // items take.
        scroll_area(window())->widget()->setMinimumHeight(2000);
        // The new minimum takes effect through a posted layout request, so the scroll range grows
        // once events have been handled.
        QTRY_VERIFY(scroll_area(window())->verticalScrollBar()->maximum() > 0);
        QCOMPARE(user_card->geometry(), card_before);
        QCOMPARE(zavlo::run_button(window())->geometry(), run_before);
        QCOMPARE(zavlo::status_label(window())->geometry(), status_before);
        QCOMPARE(window().size(), QSize(384, 620));
    }

    // The theme as painted: window background, card, user card gradient, run button gradient.
    void painted_colours() {
        window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&window()));
        const QImage shot = window().grab().toImage();
        QWidget* user_card = main_layout(window())->itemAt(0)->widget();
        QWidget* mic_box = scroll_layout(window())->itemAt(0)->widget();
        // Four pixels below the card's top edge, above its title, where nothing but the card's
        // face is painted.
        const QPoint card_inside = mic_box->mapTo(&window(), QPoint(mic_box->width() / 2, 4));
        // Near the left edge at half the user card's height of 54, where its gradient is still
        // close to its first colour. The run button is sampled likewise, at 24 of its 48.
        const QPoint user_left = user_card->mapTo(&window(), QPoint(4, 27));
        const QPoint run_left = zavlo::run_button(window())->mapTo(&window(), QPoint(2, 24));
        // The corner lies within the window's margin of 16, which no widget covers.
        QVERIFY2(zavlo::test::near_colour(pixel(shot, {3, 3}), QColor("#0F0E13"), 2),
                 qPrintable(describe(pixel(shot, {3, 3}))));
        QVERIFY2(zavlo::test::near_colour(pixel(shot, card_inside), QColor("#18181F"), 2),
                 qPrintable(describe(pixel(shot, card_inside))));
        QVERIFY2(zavlo::test::near_colour(pixel(shot, user_left), QColor("#4C1D95"), 6),
                 qPrintable(describe(pixel(shot, user_left))));
        QVERIFY2(zavlo::test::near_colour(pixel(shot, run_left), QColor("#7C3AED"), 6),
                 qPrintable(describe(pixel(shot, run_left))));
    }

    // A level change repaints its bar and nothing behind it: the meters change 25 times a second
    // while the engine runs, and the card, the scroll area and the window behind a bar cost
    // several times the bar itself to paint.
    void level_change_repaints_only_its_meter() {
        window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&window()));
        // Delivers the repaints still pending from showing the window; otherwise they would be
        // recorded as caused by the level change.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        for (const bool input : {true, false}) {
            zavlo::LevelMeter* meter = zavlo::level_meter(window(), input);
            PaintedWidgets painted;
            // Adding to the present value guarantees a change; setting the same level again might
            // repaint nothing and leave the list empty.
            meter->setValue(meter->value() + 37);
            // A widget's update() ends in an UpdateRequest posted to its window, and delivering
            // that paints at once. The event loop does not turn here, so the meter timer cannot
            // tick and set a level in between.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
            // The comparison is exact: one paint event, for this meter. A card or scroll area
            // painted behind it would be listed as well.
            QCOMPARE(painted.widgets, QList<QObject*>{meter});
        }
    }

    // An enumeration that fails part-way: the window warns, naming the failure; rows read before
    // the failure stay and both lists end on row 0.
    void enumeration_failure_warns_and_keeps_rows() {
        zavlo::audio::DeviceEnumeration failed;
        // The two numbers after the name are input and output channels: 2 and 0 makes this device
        // a microphone, while 0 and 2 makes the next one a speaker.
        failed.devices.push_back({0, "early mic", 2, 0, 48000, "ALSA"});
        failed.devices.push_back({1, "early speaker", 0, 2, 44100, "ALSA"});
        failed.error = "Device unavailable";

        // The rows and the error arrive in one enumeration, just as a failure after the second
        // device would leave them.
        window().fill_catalogue(failed);

        QCOMPARE(prompter_.boxes.size(), std::size_t(1));
        const RecordingPrompter::Box& box = prompter_.boxes.front();
        QCOMPARE(box.title, zavlo::DEVICE_ERROR_TITLE);
        QCOMPARE(box.text, zavlo::DEVICE_ERROR_PREFIX + QStringLiteral("Device unavailable"));
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(box.parent, &window());

        // The placeholder plus one device. Two devices were read, so a count of 2 also shows that
        // the speaker stayed out of this list, and the microphone out of the other.
        QCOMPARE(zavlo::input_list(window())->count(), 2);
        QCOMPARE(zavlo::output_list(window())->count(), 2);
        QCOMPARE(zavlo::input_list(window())->itemText(1), QStringLiteral("🎤 early mic"));
        QCOMPARE(zavlo::output_list(window())->itemText(1), QStringLiteral("🔈 early speaker"));
        QCOMPARE(zavlo::input_list(window())->currentIndex(), 0);
        QCOMPARE(zavlo::output_list(window())->currentIndex(), 0);
    }

    // An ALSA configuration that does not parse makes the audio library fail to start: the
    // box names that failure, and both lists hold their placeholders alone.
    void audio_library_failing_to_start_is_the_failure_shown() {
        window_.reset();  // the library starts again with the next window
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString broken = dir.filePath(QStringLiteral("asound.conf"));
        {
            QFile file(broken);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("pcm.!default { type\n");
        }
        const QByteArray working = qgetenv("ALSA_CONFIG_PATH");
        qputenv("ALSA_CONFIG_PATH", broken.toUtf8());

        prompter_.boxes.clear();
        window_ = std::make_unique<MainWindow>(SAMPLE_USER, prompter_);
        QVERIFY(QTest::qWaitFor([&] { return window_->streams_settled(); }, 60000));
        qputenv("ALSA_CONFIG_PATH", working);

        QCOMPARE(prompter_.boxes.size(), std::size_t(1));
        QCOMPARE(prompter_.boxes.front().icon, QMessageBox::Warning);
        QCOMPARE(prompter_.boxes.front().text,
                 zavlo::DEVICE_ERROR_PREFIX + QStringLiteral("Unanticipated host error"));
        QCOMPARE(zavlo::input_list(window())->count(), 1);
        QCOMPARE(zavlo::output_list(window())->count(), 1);
    }

    // The program's prompter: a modal box over the window, in the window's theme (dark
    // background, light text, buttons wide enough for their captions), with the buttons of its
    // kind; it returns the user's answer, and only Yes to a question is a yes.
    void message_boxes_data() {
        // The column "yes" is what confirm() must return. The two telling rows have no answer to
        // give, so they expect the initial false.
        QTest::addColumn<Ask>("ask");
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<bool>("yes");
        QTest::newRow("warning") << Ask::Warning << Answer::Ok << false;
        QTest::newRow("critical") << Ask::Critical << Answer::Ok << false;
        QTest::newRow("question, Yes") << Ask::Question << Answer::Yes << true;
        QTest::newRow("question, No") << Ask::Question << Answer::No << false;
        QTest::newRow("question, Escape") << Ask::Question << Answer::Escape << false;
        QTest::newRow("question, box closed") << Ask::Question << Answer::CloseBox << false;
    }
    void message_boxes() {
        QFETCH(Ask, ask);
        QFETCH(Answer, answer);
        QFETCH(bool, yes);
        window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&window()));

        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        QWidget* parent = nullptr;
        bool modal = false;
        QColor background, brightest_text;
        // Starts at the largest int so that the first button's width replaces it.
        int narrowest_button = INT_MAX;
        bool answered = false;
        // Runs while tell() or confirm() below is still waiting, and copies what is needed out of
        // the box, which must not be used after that call returns. It makes no checks itself: a
        // failing one would return from here with the box still open, and the test would hang.
        OnNextMessageBox on_box([&](QMessageBox* box) {
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            buttons = box->standardButtons();
            parent = box->parentWidget();
            modal = box->isModal();
            background = box->grab().toImage().pixelColor(2, 2);
            // Qt gives the label with the main text of a message box this object name. Looking
            // inside it alone keeps the icon and the buttons out of the search.
            brightest_text =
                brightest_pixel(box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")));
            for (QAbstractButton* button : box->buttons())
                narrowest_button = qMin(narrowest_button, button->width());
            // Set before the box is dismissed, so the check below can tell an answered box from
            // one that was not shown.
            answered = true;
            switch (answer) {
                case Answer::Ok:
                    box->button(QMessageBox::Ok)->click();
                    break;
                case Answer::Yes:
                    box->button(QMessageBox::Yes)->click();
                    break;
                case Answer::No:
                    box->button(QMessageBox::No)->click();
                    break;
                case Answer::Escape:
                    // With Yes and No as its buttons, a message box treats No as its escape
                    // button, so the key answers No.
                    QTest::keyClick(box, Qt::Key_Escape);
                    break;
                case Answer::CloseBox:
                    // Closing the box goes through the same escape button; a message box without
                    // one would ignore the request and stay open.
                    box->close();
                    break;
            }
        });

        // The prompter that shows real boxes, called directly here; window_ itself was built with
        // the recording one.
        zavlo::Prompter& boxes = zavlo::message_boxes();
        const QString asked_title = QStringLiteral("标题");
        const QString asked_text = QStringLiteral("一段说明");
        // Stays false for the telling calls, which return no answer.
        bool said_yes = false;
        switch (ask) {
            case Ask::Warning:
                boxes.tell(&window(), QMessageBox::Warning, asked_title, asked_text);
                break;
            case Ask::Critical:
                boxes.tell(&window(), QMessageBox::Critical, asked_title, asked_text);
                break;
            case Ask::Question:
                said_yes = boxes.confirm(&window(), asked_title, asked_text);
                break;
        }

        QVERIFY(answered);
        QCOMPARE(said_yes, yes);
        QCOMPARE(title, asked_title);
        QCOMPARE(text, asked_text);
        const QMessageBox::Icon expected_icon = ask == Ask::Warning    ? QMessageBox::Warning
                                                : ask == Ask::Critical ? QMessageBox::Critical
                                                                       : QMessageBox::Question;
        QCOMPARE(icon, expected_icon);
        // A question offers Yes and No, the other two kinds a lone Ok; a button too many fails
        // this as well.
        QCOMPARE(buttons, ask == Ask::Question ? QMessageBox::Yes | QMessageBox::No
                                               : QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(parent, &window());
        QVERIFY(modal);
        QVERIFY2(zavlo::test::near_colour(background, QColor("#0F0E13"), 1),
                 qPrintable(describe(background)));
        QVERIFY2(zavlo::test::near_colour(brightest_text, QColor("#FFFFFF"), 16),
                 qPrintable(describe(brightest_text)));
        QVERIFY(narrowest_button >= 80);
    }
};

// A main of its own in place of the Qt Test macro, so that the proxy variables are cleared before
// the application object exists.
int main(int argc, char** argv) {
    zavlo::test::clear_proxy_environment();
    QApplication app(argc, argv);
    // Declared after the application, so it is destroyed first, along with any window it still
    // holds; widgets must not outlive the application object.
    MainWindowLayoutTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "main_window_layout_test.moc"
