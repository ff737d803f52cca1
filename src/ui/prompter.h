#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

namespace zavlo {

// How the main window tells the user something and asks a yes-or-no question. The program uses
// modal message boxes in the theme's look (message_boxes()); tests put in their own answers.
class Prompter {
  public:
    virtual ~Prompter() = default;
    // A box with one OK button: a warning or a critical failure.
    virtual void tell(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                      const QString& text) = 0;
    // True for yes.
    virtual bool confirm(QWidget* parent, const QString& title, const QString& text) = 0;
};

// The modal message boxes.
Prompter& message_boxes();

}  // namespace zavlo
