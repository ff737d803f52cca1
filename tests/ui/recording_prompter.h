#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <deque>
#include <vector>

#include "ui/main_window.h"
#include "ui/prompter.h"

namespace zavlo::test {

// Takes a window's messages and questions in place of the message boxes: records each one and
// answers questions from `replies`, in order, and no once they run out. Given to a window at its
// construction, or attached to one that exists, which gets the message boxes back when this goes.
class RecordingPrompter : public Prompter {
  public:
    struct Box {
        QString title;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;  // Question for a yes-or-no question
        QWidget* parent = nullptr;
    };

    RecordingPrompter() = default;
    explicit RecordingPrompter(MainWindow& window);
    ~RecordingPrompter() override;
    RecordingPrompter(const RecordingPrompter&) = delete;
    RecordingPrompter& operator=(const RecordingPrompter&) = delete;

    void tell(QWidget* parent, QMessageBox::Icon icon, const QString& title,
              const QString& text) override;
    bool confirm(QWidget* parent, const QString& title, const QString& text) override;

    std::vector<Box> boxes;
    std::deque<bool> replies;

  private:
    QPointer<MainWindow> attached_;
};

}  // namespace zavlo::test
