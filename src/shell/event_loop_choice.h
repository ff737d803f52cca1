#pragma once

namespace zavlo {

// Picks the event loop Qt gives the GUI thread; call before the application object is made.
//
// On Linux Qt runs its loop on glib's main loop where glib is present, and every turn of it then
// goes through glib's sources and its poll wrapper as well as Qt's own. The window wakes 25 times
// a second for its meters, so that layer was about a tenth of the GUI thread's time while a stream
// runs. The program uses nothing that needs glib's loop (no native dialog of the desktop), so it
// asks for Qt's own Unix dispatcher. A QT_NO_GLIB already set by the user is left as it is.
// Elsewhere nothing changes.
void choose_plain_event_loop();

}  // namespace zavlo
