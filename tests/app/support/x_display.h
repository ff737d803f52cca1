#pragma once

#include <xcb/xcb.h>

#include <QByteArray>
#include <QPoint>
#include <QProcess>
#include <QString>
#include <optional>

namespace zavlo::test {

// A private X server (Xvfb) for driving the real program as a user would on a desktop.
class PrivateXServer {
  public:
    PrivateXServer() = default;
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    // Starts the server on a free display; false with error() when it cannot.
    bool start(int timeout_ms);
    const QByteArray& display() const { return display_; }  // e.g. ":5"
    const QString& error() const { return error_; }

    // Starts `executable` on this display through Qt's X11 platform, its stderr forwarded.
    bool start_program(QProcess& program, const QString& executable, int timeout_ms) const;

  private:
    QProcess process_;
    QByteArray display_;
    QString error_;
};

// A connection to an X server: finds the program's top-level windows by title, closes them the
// way a window manager does, and clicks and types through the XTEST extension, so the program
// receives real input events.
class XDisplay {
  public:
    explicit XDisplay(const QByteArray& name);
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    bool ok() const;

    // A mapped top-level window whose title is `title`.
    std::optional<xcb_window_t> shown_window(const QString& title);
    // Where the window's top-left corner is on the screen.
    std::optional<QPoint> screen_position(xcb_window_t window);

    // Maps a plain window of the test's own over the whole screen, on top of every other window,
    // as another program's window would cover the program.
    xcb_window_t cover_screen();
    // The mapped top-level window on top of all others (the last in stacking order).
    std::optional<xcb_window_t> topmost_window();

    // WM_DELETE_WINDOW, as a window manager's close button sends it.
    void request_close(xcb_window_t window);
    // Moves the pointer to `at` (screen coordinates) and clicks the left button there.
    void click(QPoint at);
    // Gives the window the keyboard focus, then presses and releases the key of `keysym`.
    bool press_key(xcb_window_t window, xcb_keysym_t keysym);

  private:
    xcb_atom_t atom(const char* name);
    bool is_viewable(xcb_window_t window);
    QString title_of(xcb_window_t window);
    std::optional<xcb_keycode_t> keycode_of(xcb_keysym_t keysym);
    xcb_window_t root() const;

    xcb_connection_t* connection_;
};

}  // namespace zavlo::test
