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
        popup_shown_ = true;
        emit opening();
        QComboBox::showPopup();
    }

    // Qt also calls this when the list itself hides (its window closing or going away), with no
    // popup shown: only a popup that was shown announces its closing.
    void hidePopup() override {
        QComboBox::hidePopup();
        if (!popup_shown_) return;
        popup_shown_ = false;
        emit closed();
    }

  signals:
    void opening();
    void closed();

  private:
    bool popup_shown_ = false;
};

}  // namespace zavlo
