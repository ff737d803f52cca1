#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <functional>

namespace zavlo::test {

// Runs `act` on the next modal message box once it is open (message boxes block in their own
// event loop, so a test can only answer them from a timer). The returned timer stops itself
// after acting; destroying it (it is parented to `owner`) cancels the wait.
inline QTimer* on_next_message_box(QObject* owner, std::function<void(QMessageBox*)> act) {
    auto* poll = new QTimer(owner);
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act = std::move(act)] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) return;
        poll->stop();
        act(box);
    });
    poll->start();
    return poll;
}

}  // namespace zavlo::test
