#pragma once

#include <QString>

namespace zavlo::test {

// How often the rig's JACK server says, in the log at `log_path`, that a cycle of its timed
// driver began later than its whole period: in synchronous mode the server waits for a client
// that is late on a busy machine, and the driver never makes that time up, so every stream of the
// rig stalls with it. A real device's clock does not stop: a break of the voice that follows one
// is the rig's fault, not the voice's. 0 when there is no log.
int jack_server_stalls(const QString& log_path);

// One line for a test's output: `count` stalls of the server over the stretch it checked.
QString describe_jack_server_stalls(int count);

}  // namespace zavlo::test
