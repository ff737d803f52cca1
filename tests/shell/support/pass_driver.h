#pragma once

#include <QApplication>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

#include "scripted_server.h"

namespace zavlo::testing {

// The visible top-level window of type Window, or null.
template <class Window>
Window* visible_window() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<Window*>(widget); window && window->isVisible())
            return window;
    }
    return nullptr;
}

// Plays the user through one pass of the real pass loop. It lives as a child of the pass's
// application object and acts every 20 ms: the font fetch may spin an event loop before any
// window exists, so watching by polling copes where signals could come too early. Should the
// pass outlast `safety_ms`, it calls `on_timeout` and ends the pass with status 99.
class PassDriver : public QObject {
  public:
    PassDriver(int safety_ms, std::function<void()> on_timeout);

  protected:
    virtual void step() = 0;

  private:
    QTimer tick_;
};

// The service of one pass on the port the build bakes in: `font` for the font, a code for every
// create, and checks that wait for a scan until the test says otherwise.
std::unique_ptr<test::ScriptedServer> pass_service(const test::ScriptedReply& font);

// The check reply that confirms a scan: the login record of the user "pass<N>".
test::ScriptedReply confirmed_scan(int pass);

}  // namespace zavlo::testing
