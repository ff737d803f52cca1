#pragma once

#include <QFrame>
#include <QString>

#include "ui/level_meter.h"

class QLabel;
class QSlider;

namespace zavlo {

class DeviceList;

// One device's card in the main window: its list, a volume slider with its value, and a level
// meter. It reports what the user does and shows what it is given.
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

  signals:
    void device_chosen(int row);
    void volume_changed(int percent);
    // The list's popup is about to open (devices may have come or gone), and has closed.
    void list_opening();
    void list_closed();

  private:
    DeviceList* list_ = nullptr;
    QSlider* slider_ = nullptr;
    QLabel* volume_ = nullptr;
    LevelMeter* meter_ = nullptr;
};

}  // namespace zavlo
