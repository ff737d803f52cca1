#pragma once

#include <QComboBox>

namespace zavlo {

// A device list that says when it is about to open, so that the window can look for devices
// plugged in or pulled out since the list was last filled, and when it has closed, so that the
// window never rebuilds a list under the pointer.
class DeviceList : public QComboBox {
    Q_OBJECT

  public:
    using QComboBox::QComboBox;

    void showPopup() override {
        emit opening();
        QComboBox::showPopup();
    }

    void hidePopup() override {
        QComboBox::hidePopup();
        emit closed();
    }

  signals:
    void opening();
    void closed();
};

}  // namespace zavlo
