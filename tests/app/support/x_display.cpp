/*
 * Starts a headless X server in a child process and drives programs on it over a separate XCB
 * connection. PrivateXServer learns the display number from the server, and start_program hands it
 * to the program's environment; an XDisplay opened with the same name then finds windows and
 * injects input. Most queries send a request and block for its reply, which the caller frees, and
 * a null reply becomes an empty result. Input goes through the server's event path, so the program
 * handles it in its own time and a test has to wait for the effect.
 */
#include "x_display.h"

#include <xcb/xtest.h>

#include <cstdlib>
#include <cstring>

namespace zavlo::test {

// Asks the server to end and waits up to 30 seconds, so that it can clean up after itself before
// the QProcess member is destroyed, which would kill a process still running.
PrivateXServer::~PrivateXServer() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    process_.waitForFinished(30000);
}

bool PrivateXServer::start(int timeout_ms) {
    process_.setStandardErrorFile(QProcess::nullDevice());
    // The server picks a free display and writes its number to our end of its stdout. With
    // -noreset it never resets when its last client leaves (a reset refuses connections for a
    // while). 96 dpi, as a desktop at 100 % has.
    process_.start(QStringLiteral("Xvfb"),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                    QStringLiteral("tcp"), QStringLiteral("-noreset"), QStringLiteral("-dpi"),
                    QStringLiteral("96"), QStringLiteral("-screen"), QStringLiteral("0"),
                    QStringLiteral("1024x768x24")});
    if (!process_.waitForStarted(timeout_ms)) {
        error_ = QStringLiteral("Xvfb did not start: ") + process_.errorString();
        return false;
    }
    // The timeout covers each wait, not the whole loop. The wait also fails when the server exits
    // early, so both cases end with the same error.
    while (!process_.canReadLine()) {
        if (!process_.waitForReadyRead(timeout_ms)) {
            error_ = QStringLiteral("Xvfb named no display");
            return false;
        }
    }
    // The line read is the bare number with its newline: "5\n" becomes ":5".
    display_ = ':' + process_.readLine().trimmed();
    return true;
}

// Needs a successful start() first, as display_ is empty until then. The environment has to be set
// before the launch. True means that the process runs, not that its window is up yet.
bool PrivateXServer::start_program(QProcess& program, const QString& executable,
                                   int timeout_ms) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display_));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(executable, {});
    return program.waitForStarted(timeout_ms);
}

// xcb_connect returns a connection object even when it fails, so ok() has to be asked before any
// other call: root() reads the setup data, which a failed connection lacks.
XDisplay::XDisplay(const QByteArray& name) : connection_(xcb_connect(name.constData(), nullptr)) {}

XDisplay::~XDisplay() {
    xcb_disconnect(connection_);
}

bool XDisplay::ok() const {
    return xcb_connection_has_error(connection_) == 0;
}

xcb_window_t XDisplay::root() const {
    return xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
}

// Looks only at direct children of the root, which is where a program's top-level windows are
// while no window manager puts frames around them.
std::optional<xcb_window_t> XDisplay::shown_window(const QString& title) {
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root()), nullptr);
    if (!tree) return std::nullopt;
    std::optional<xcb_window_t> found;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
        if (is_viewable(children[i]) && title_of(children[i]) == title) found = children[i];
    }
    free(tree);
    return found;
}

// A new window is stacked above its siblings, so no restacking is needed. It stays until this
// connection closes.
xcb_window_t XDisplay::cover_screen() {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    const xcb_window_t window = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, root(), 0, 0,
                      screen->width_in_pixels, screen->height_in_pixels, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_map_window(connection_, window);
    // Mapped and on top once the server has answered a request sent after it.
    free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    return window;
}

std::optional<xcb_window_t> XDisplay::topmost_window() {
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root()), nullptr);
    if (!tree) return std::nullopt;
    std::optional<xcb_window_t> found;
    // Children come bottom first.
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = xcb_query_tree_children_length(tree) - 1; i >= 0 && !found; --i) {
        if (is_viewable(children[i])) found = children[i];
    }
    free(tree);
    return found;
}

// Translates the window's own origin (0, 0) into root coordinates; empty when the server reports
// an error, as for a window that is gone.
std::optional<QPoint> XDisplay::screen_position(xcb_window_t window) {
    xcb_translate_coordinates_reply_t* reply = xcb_translate_coordinates_reply(
        connection_, xcb_translate_coordinates(connection_, window, root(), 0, 0), nullptr);
    if (!reply) return std::nullopt;
    const QPoint position(reply->dst_x, reply->dst_y);
    free(reply);
    return position;
}

void XDisplay::request_close(xcb_window_t window) {
    xcb_client_message_event_t event;
    // The server transmits the event as a fixed 32-byte block, so unused fields are zeroed first.
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&event));
    // No reply is awaited here, so without the flush the request could stay in the output buffer.
    xcb_flush(connection_);
}

void XDisplay::click(QPoint at) {
    const auto x = static_cast<int16_t>(at.x());
    const auto y = static_cast<int16_t>(at.y());
    // The motion comes first because the button events carry no position: they land wherever the
    // pointer is. Detail 0 makes the coordinates absolute.
    xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root(), x, y, 0);
    xcb_test_fake_input(connection_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(connection_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    // A round trip: the server has taken every event before this returns.
    free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

// False when no key carries the keysym, with focus and input untouched. No modifier is pressed, so
// a keysym found only on a shifted level still presses the plain key.
bool XDisplay::press_key(xcb_window_t window, xcb_keysym_t keysym) {
    const auto keycode = keycode_of(keysym);
    if (!keycode) return false;
    xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    xcb_test_fake_input(connection_, XCB_KEY_PRESS, *keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(connection_, XCB_KEY_RELEASE, *keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0,
                        0);
    free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    return true;
}

std::optional<xcb_keycode_t> XDisplay::keycode_of(xcb_keysym_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    const xcb_keycode_t first = setup->min_keycode;
    const auto count = static_cast<uint8_t>(setup->max_keycode - first + 1);
    xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
        connection_, xcb_get_keyboard_mapping(connection_, first, count), nullptr);
    if (!mapping) return std::nullopt;
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping);
    const int per_code = mapping->keysyms_per_keycode;
    std::optional<xcb_keycode_t> found;
    for (int i = 0; i < xcb_get_keyboard_mapping_keysyms_length(mapping) && !found; ++i) {
        // The table holds per_code entries for each keycode in turn. With first 8 and 7 entries
        // per code, index 24 gives 8 + 24 / 7 = 11.
        if (keysyms[i] == keysym) found = static_cast<xcb_keycode_t>(first + i / per_code);
    }
    free(mapping);
    return found;
}

// Creates the atom if the server doesn't know it yet; XCB_ATOM_NONE stands for a failed request.
xcb_atom_t XDisplay::atom(const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return result;
}

// A window can vanish between the tree query and this one; the reply is then null and the window
// counts as not viewable.
bool XDisplay::is_viewable(xcb_window_t window) {
    xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
        connection_, xcb_get_window_attributes(connection_, window), nullptr);
    const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    free(attributes);
    return viewable;
}

// The length 1024 counts 4-byte units, so up to 4096 bytes are read. The value has no terminating
// zero, hence the explicit length. A missing property or one of another type gives an empty title.
QString XDisplay::title_of(xcb_window_t window) {
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(connection_,
                               xcb_get_property(connection_, 0, window, atom("_NET_WM_NAME"),
                                                atom("UTF8_STRING"), 0, 1024),
                               nullptr);
    QString title;
    if (reply) {
        title = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply)),
                                  xcb_get_property_value_length(reply));
    }
    free(reply);
    return title;
}

}  // namespace zavlo::test
