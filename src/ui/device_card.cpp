/*
 * Builds one device's card and turns raw widget signals into the card's own. Each slider movement
 * updates the percentage and goes out as volume_changed, while volume_settled waits for the end of
 * a drag or for a pause after key or wheel steps. The settling_ timer marks a step not yet
 * reported, and restoring_ keeps a remembered volume from starting it. The mute parts exist on the
 * input card alone.
 */
#include "ui/device_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/combo_style.h"
#include "ui/device_list.h"
#include "ui/window_captions.h"
#include "ui/window_parts.h"

namespace zavlo {

namespace {

// The card sheet's background, shown around a meter's rounded corners.
const QColor CARD_COLOUR(0x18, 0x18, 0x1F);
const char* const CARD_SHEET =
    "QFrame { background-color: #18181F; border: none; border-radius: 8px; }";
const char* const CARD_TITLE_SHEET =
    "color: #A78BFA; font-size: 12px; font-weight: bold; background: transparent; border: none;";
// The note that the voice is muted, in the red of the running button: she must not miss it.
const char* const MUTED_NOTE_SHEET =
    "color: #F87171; font-size: 12px; font-weight: bold; background: transparent; border: none;";
const char* const MUTE_BUTTON_SHEET =
    "QToolButton { background: #26252F; border: 1px solid #3A3946; border-radius: 6px; "
    "font-size: 14px; padding: 0px; }"
    "QToolButton:checked { background: #7F1D1D; border-color: #DC2626; }";
constexpr int FULL_VOLUME = 100;
constexpr int MAX_VOLUME = 200;
// A key or wheel step counts as settled once the slider has been still this long: a spin of the
// wheel or a held key is one save, and a close right after it still saves (settle_volume_now).
constexpr int SETTLE_MS = 500;

QString percent_text(int value) {
    return QStringLiteral("%1%").arg(value);
}

}  // namespace

DeviceCard::DeviceCard(const Look& look, QWidget* parent) : QFrame(parent) {
    using namespace part_names;
    setObjectName(QLatin1String(look.input ? INPUT_CARD : OUTPUT_CARD));
    setStyleSheet(QString::fromLatin1(CARD_SHEET));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(8);

    auto* title_row = new QHBoxLayout;
    auto* title_label = new QLabel(look.title);
    title_label->setStyleSheet(QString::fromLatin1(CARD_TITLE_SHEET));
    title_row->addWidget(title_label);
    layout->addLayout(title_row);

    list_ = new DeviceList;
    list_->setObjectName(card_part_name(look.input, LIST_SUFFIX));
    list_->setFixedHeight(32);
    apply_combo_style(list_);
    connect(list_, &DeviceList::opening, this, &DeviceCard::list_opening);
    connect(list_, &DeviceList::closed, this, &DeviceCard::list_closed);
    // Changes made by code arrive here too, not just the user's; whoever refills the list silently
    // has to block its signals.
    connect(list_, &QComboBox::currentIndexChanged, this, &DeviceCard::device_chosen);
    layout->addWidget(list_);

    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(look.slider_caption));
    slider_ = new QSlider(Qt::Horizontal);
    slider_->setObjectName(card_part_name(look.input, SLIDER_SUFFIX));
    slider_->setRange(0, MAX_VOLUME);
    // Set before valueChanged is connected, because that handler writes to volume_, which is still
    // null at this point.
    slider_->setValue(FULL_VOLUME);
    settling_ = new QTimer(this);
    settling_->setSingleShot(true);
    settling_->setInterval(SETTLE_MS);
    connect(settling_, &QTimer::timeout, this, [this] { emit volume_settled(slider_->value()); });
    // Every value counts for the sound, during a drag too; a drag is remembered at its release.
    connect(slider_, &QSlider::valueChanged, this, [this](int value) {
        volume_->setText(percent_text(value));
        emit volume_changed(value);
        // start() on a running timer begins the wait again: steps at 0, 200 and 400 ms give one
        // volume_settled, at about 900 ms. While the slider is held down the release handler
        // reports instead.
        if (!restoring_ && !slider_->isSliderDown()) settling_->start();
    });
    connect(slider_, &QSlider::sliderReleased, this, [this] {
        // A key or wheel step just before the drag may have left the timer running; stopped here,
        // it cannot report the same value a second time.
        settling_->stop();
        emit volume_settled(slider_->value());
    });
    row->addWidget(slider_, 1);
    volume_ = new QLabel(percent_text(FULL_VOLUME));
    volume_->setObjectName(card_part_name(look.input, VOLUME_SUFFIX));
    volume_->setFixedWidth(40);
    volume_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(volume_);
    // Called once the slider and its value are in the row, so that the button lands at the right
    // end.
    if (look.input) add_mute_button(row, title_row);
    layout->addLayout(row);

    meter_ = new LevelMeter(look.meter_fill, CARD_COLOUR);
    meter_->setObjectName(card_part_name(look.input, METER_SUFFIX));
    layout->addWidget(meter_);
}

void DeviceCard::add_mute_button(QHBoxLayout* row, QHBoxLayout* title_row) {
    using namespace part_names;
    muted_note_ = new QLabel(MUTED_NOTE);
    muted_note_->setObjectName(card_part_name(true, MUTED_SUFFIX));
    muted_note_->setStyleSheet(QString::fromLatin1(MUTED_NOTE_SHEET));
    muted_note_->hide();
    // The stretch takes up the free width, keeping the title at the left and the note at the right
    // edge.
    title_row->addStretch();
    title_row->addWidget(muted_note_);

    mute_ = new QToolButton;
    mute_->setObjectName(card_part_name(true, MUTE_SUFFIX));
    mute_->setCheckable(true);
    mute_->setFixedSize(28, 24);
    mute_->setCursor(Qt::PointingHandCursor);
    mute_->setStyleSheet(QString::fromLatin1(MUTE_BUTTON_SHEET));
    const auto show_mute = [this](bool muted) {
        mute_->setText(muted ? QStringLiteral("🔇") : QStringLiteral("🔊"));
        mute_->setToolTip(muted ? UNMUTE_TOOLTIP : MUTE_TOOLTIP);
        muted_note_->setVisible(muted);
    };
    show_mute(false);
    // Connected after the first show_mute(), so building the card emits no mute_changed. The
    // lambda holds its own copy of show_mute, since the local one is gone when this method
    // returns.
    connect(mute_, &QToolButton::toggled, this, [this, show_mute](bool muted) {
        show_mute(muted);
        emit mute_changed(muted);
    });
    row->addWidget(mute_);
}

void DeviceCard::show_level(int percent) {
    meter_->setValue(percent);
}

void DeviceCard::restore_volume(int percent) {
    // setValue() runs the valueChanged handler before it returns, so the flag covers just this one
    // change. The slider clamps to its range: 250 would show and report 200.
    restoring_ = true;
    slider_->setValue(percent);
    restoring_ = false;
}

void DeviceCard::settle_volume_now() {
    // An idle timer means that no step is waiting, so calling this twice reports once.
    if (!settling_->isActive()) return;
    settling_->stop();
    emit volume_settled(slider_->value());
}

void DeviceCard::toggle_mute() {
    // Goes through the button's toggled signal, so the icon, note and mute_changed follow as for a
    // click; on an output card mute_ is null and nothing happens.
    if (mute_ != nullptr) mute_->toggle();
}

}  // namespace zavlo
