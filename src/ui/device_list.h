#pragma once

#include <QComboBox>

namespace zavlo {

// A device list that says when it is about to open, so that the window can look for devices
// plugged in or pulled out since the list was last filled.
class DeviceList : public QComboBox {
    Q_OBJECT

  public:
    using QComboBox::QComboBox;

    void showPopup() override {
        emit opening();
        QComboBox::showPopup();
    }

  signals:
    void opening();
};

}  // namespace zavlo
