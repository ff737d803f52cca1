#!/bin/sh
# Runs a command without the right to real-time scheduling, as most users run: root's capability
# for it is taken away for good. A user who cannot take it away has no such right to begin with.
if setpriv --inh-caps=-sys_nice --bounding-set=-sys_nice true 2>/dev/null; then
    exec setpriv --inh-caps=-sys_nice --bounding-set=-sys_nice "$@"
fi
exec "$@"
