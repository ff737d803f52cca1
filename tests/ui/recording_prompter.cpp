/*
 * Both methods append to `boxes` and return at once; confirm() also takes its answer from the
 * front of `replies`, so a test queues answers before it triggers the question.
 */
#include "recording_prompter.h"

namespace zavlo::test {

RecordingPrompter::RecordingPrompter(MainWindow& window) : attached_(&window) {
    window.set_prompter(*this);
}

RecordingPrompter::~RecordingPrompter() {
    // Null after the default constructor, and once the attached window is destroyed, because
    // QPointer clears itself; then there is nothing to give back.
    if (attached_) attached_->set_prompter(message_boxes());
}

void RecordingPrompter::tell(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                             const QString& text) {
    boxes.push_back({title, text, icon, parent});
}

bool RecordingPrompter::confirm(QWidget* parent, const QString& title, const QString& text) {
    boxes.push_back({title, text, QMessageBox::Question, parent});
    if (replies.empty()) return false;
    const bool yes = replies.front();
    replies.pop_front();
    return yes;
}

}  // namespace zavlo::test
