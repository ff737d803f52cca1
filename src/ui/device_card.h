#pragma once

#include <QFrame>
#include <QString>

#include "ui/level_meter.h"

class QHBoxLayout;
class QLabel;
class QSlider;
class QTimer;
class QToolButton;

namespace zavlo {

class DeviceList;

// One device's card in the main window: its list, a volume slider with its value, and a level
// meter; the input card also has a mute button beside its slider. It reports what the user does
// and shows what it is given.
class DeviceCard : public QFrame {
    Q_OBJECT

  public:
    struct Look {
        QString title;
        QString slider_caption;
        MeterFill meter_fill;
        bool input = true;  // names the card and its parts "input_..." or "output_..."
    };
    explicit DeviceCard(const Look& look, QWidget* parent = nullptr);

    DeviceList* list() const { return list_; }
    void show_level(int percent);
    // A remembered volume: the slider moves (volume_changed follows) without volume_settled.
    void restore_volume(int percent);
    // Reports at once a volume that is still to settle (a key pressed just now).
    void settle_volume_now();
    // Input card: flips the mute button, as a click does.
    void toggle_mute();

  signals:
    void device_chosen(int row);
    // Every value, during a drag too: what the engine plays.
    void volume_changed(int percent);
    // A value the host has settled on, worth remembering: at the release of a drag, and a
    // moment after the last key or wheel step, so that a spin of the wheel is one save.
    void volume_settled(int percent);
    void mute_changed(bool muted);
    // The list's popup is about to open (devices may have come or gone), and has closed.
    void list_opening();
    void list_closed();

  private:
    void add_mute_button(QHBoxLayout* row, QHBoxLayout* title_row);

    DeviceList* list_ = nullptr;
    QSlider* slider_ = nullptr;
    QLabel* volume_ = nullptr;
    LevelMeter* meter_ = nullptr;
    QTimer* settling_ = nullptr;
    bool restoring_ = false;
    QToolButton* mute_ = nullptr;
    QLabel* muted_note_ = nullptr;
};

}  // namespace zavlo
