/*
 * Returns exit status 0 straight away, whatever arguments it is given.
 */
#include "shell/app/pass_loop.h"

namespace zavlo {

int run_passes(int, char**) { return 0; }

}  // namespace zavlo
