#pragma once

namespace zavlo {

// Runs passes until one ends with a code other than RESTART_EXIT_CODE; returns the exit status,
// always 0. Every pass gets the process's arguments unchanged, whatever an earlier pass's
// application object took out of them.
int run_passes(int argc, char** argv);

// One pass: a fresh application object styled and with the font fetched, the App controller,
// the event loop. Returns the event loop's exit code once everything of the pass is gone.
int run_pass(int argc, char** argv);

}  // namespace zavlo
