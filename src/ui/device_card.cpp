/*
 * Builds one device card from top to bottom: title, device list, a row with the volume slider and
 * its number, and the level meter. Signals of the inner widgets are passed on as the card's own,
 * so the owner need not know the slider or the popup. Levels travel the other way, from the owner
 * through show_level to the meter. The look's input flag only selects object names.
 */
#include "ui/device_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

#include "ui/combo_style.h"
#include "ui/device_list.h"
#include "ui/window_parts.h"

namespace zavlo {

namespace {

// The card sheet's background, shown around a meter's rounded corners.
const QColor CARD_COLOUR(0x18, 0x18, 0x1F);
// QLabel derives from QFrame, so this selector reaches the labels inside the card as well.
const char* const CARD_SHEET =
    "QFrame { background-color: #18181F; border: none; border-radius: 8px; }";
const char* const CARD_TITLE_SHEET =
    "color: #A78BFA; font-size: 12px; font-weight: bold; background: transparent; border: none;";
constexpr int FULL_VOLUME = 100;
constexpr int MAX_VOLUME = 200;

// Only "%1" is a place marker; the last percent sign stays, so 100 gives "100%".
QString percent_text(int value) {
    return QStringLiteral("%1%").arg(value);
}

}  // namespace

DeviceCard::DeviceCard(const Look& look, QWidget* parent) : QFrame(parent) {
    using namespace part_names;
    setObjectName(QLatin1String(look.input ? INPUT_CARD : OUTPUT_CARD));
    setStyleSheet(QString::fromLatin1(CARD_SHEET));
    // Installed on the card, the layout makes the card the parent of the widgets added to it,
    // which are then deleted with it.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(8);

    auto* title_label = new QLabel(look.title);
    title_label->setStyleSheet(QString::fromLatin1(CARD_TITLE_SHEET));
    layout->addWidget(title_label);

    list_ = new DeviceList;
    list_->setObjectName(card_part_name(look.input, LIST_SUFFIX));
    list_->setFixedHeight(32);
    apply_combo_style(list_);
    connect(list_, &DeviceList::opening, this, &DeviceCard::list_opening);
    connect(list_, &DeviceList::closed, this, &DeviceCard::list_closed);
    // The row is 0 for the first item and -1 when the list is cleared, so receivers must expect
    // both.
    connect(list_, &QComboBox::currentIndexChanged, this, &DeviceCard::device_chosen);
    layout->addWidget(list_);

    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(look.slider_caption));
    slider_ = new QSlider(Qt::Horizontal);
    slider_->setObjectName(card_part_name(look.input, SLIDER_SUFFIX));
    slider_->setRange(0, MAX_VOLUME);
    // Set before the connection below: the change from 0 to 100 emits valueChanged, and the
    // handler would use volume_ while it is still null.
    slider_->setValue(FULL_VOLUME);
    // Every value counts, during a drag too.
    connect(slider_, &QSlider::valueChanged, this, [this](int value) {
        volume_->setText(percent_text(value));
        emit volume_changed(value);
    });
    row->addWidget(slider_, 1);
    volume_ = new QLabel(percent_text(FULL_VOLUME));
    volume_->setObjectName(card_part_name(look.input, VOLUME_SUFFIX));
    volume_->setFixedWidth(40);
    volume_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(volume_);
    layout->addLayout(row);

    meter_ = new LevelMeter(look.meter_fill, CARD_COLOUR);
    meter_->setObjectName(card_part_name(look.input, METER_SUFFIX));
    layout->addWidget(meter_);
}

void DeviceCard::show_level(int percent) {
    meter_->setValue(percent);
}

}  // namespace zavlo
