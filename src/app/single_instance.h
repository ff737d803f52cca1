#pragma once

#include <QObject>
#include <functional>
#include <memory>

namespace zavlo {

// One running copy of the program per user. The first start claims the place for its whole life,
// across every pass; a later start tells the first copy that the host wants to see it, and ends.
//
// The claim is a kernel object that goes when the process goes, however it ends, so a crash
// leaves nothing stale behind and no later start has to guess whether an old owner still runs:
// on Linux a listening socket in the abstract namespace, named after the user (bind() either
// takes the name or fails), on Windows a named mutex in the user's session. A later start's wish
// travels as a connection: to that same socket on Linux, to a named pipe of the user's own on
// Windows (QLocalServer; named pipes alone cannot claim, since any number of servers may
// listen under one name).
class InstanceClaim {
  public:
    InstanceClaim();
    ~InstanceClaim();
    InstanceClaim(const InstanceClaim&) = delete;
    InstanceClaim& operator=(const InstanceClaim&) = delete;

    // False when another copy of this user runs; it has then been asked to show itself (or could
    // not be reached within a few seconds, being stuck or about to end).
    bool held() const;

    // While one pass runs: calls `show` on this thread for every later start. The returned object
    // must go before the pass's application object; wishes that arrive between two passes wait
    // for the next one.
    std::unique_ptr<QObject> listen(std::function<void()> show);

    struct Platform;

  private:
    std::unique_ptr<Platform> platform_;
};

// Brings every visible window of the pass to the front: out of the taskbar, on top, active.
void bring_windows_to_front();

}  // namespace zavlo
