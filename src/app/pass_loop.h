#pragma once

namespace zavlo {

class InstanceClaim;

// The program: the one copy of this user runs its passes; a later start asks that copy to show
// its windows and ends with 0.
int run_program(int argc, char** argv);

// Runs passes until one ends with a code other than RESTART_EXIT_CODE; returns the exit status,
// always 0. Every pass gets the process's arguments unchanged, whatever an earlier pass's
// application object took out of them.
// With `instance`, each pass brings its windows to the front when a later start asks.
int run_passes(int argc, char** argv, InstanceClaim* instance = nullptr);

// One pass: a fresh application object styled and with the font fetched, the App controller,
// the event loop. Returns the event loop's exit code once everything of the pass is gone.
int run_pass(int argc, char** argv, InstanceClaim* instance = nullptr);

}  // namespace zavlo
