#!/usr/bin/env bash
# Runs a command in a network namespace of its own with only loopback up, so that nothing it
# starts can reach another host and a name lookup fails at once. It also gets a /dev/shm of its
# own: the audio rig's JACK servers register there, and a registry left full by earlier runs on
# this machine (or a sound server of the user's) must not decide whether the tests can run.
set -euo pipefail
inner='ip link set lo up && mount -t tmpfs -o mode=1777 zavlo-shm /dev/shm && exec "$@"'
if unshare -n -m true 2>/dev/null; then
  exec unshare -n -m -- bash -c "$inner" sandbox "$@"
elif unshare -rnm true 2>/dev/null; then
  exec unshare -rnm -- bash -c "$inner" sandbox "$@"
fi
echo "sandbox: cannot create network and mount namespaces (needs root or user namespaces)" >&2
exit 1
