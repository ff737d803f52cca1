/*
 * Puts messages and questions to the user in Qt's modal boxes, which hold the caller until they
 * are closed.
 */
#include "ui/prompter.h"

namespace zavlo {

namespace {

class MessageBoxes : public Prompter {
  public:
    void tell(QWidget* parent, QMessageBox::Icon icon, const QString& title,
              const QString& text) override {
        // Every icon other than Critical is shown as a warning.
        if (icon == QMessageBox::Critical) {
            QMessageBox::critical(parent, title, text);
        } else {
            QMessageBox::warning(parent, title, text);
        }
    }
    bool confirm(QWidget* parent, const QString& title, const QString& text) override {
        return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    }
};

}  // namespace

Prompter& message_boxes() {
    // Made at the first call and kept until the program ends, so a window can hold its address.
    static MessageBoxes boxes;
    return boxes;
}

}  // namespace zavlo
