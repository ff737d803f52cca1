#pragma once

namespace zavlo {

// Runs passes until one ends with a code other than RESTART_EXIT_CODE; returns the exit status.
int run_passes(int argc, char** argv);

}  // namespace zavlo
