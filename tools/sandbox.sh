#!/usr/bin/env bash
# Runs a command in a network namespace of its own with only loopback up, so that nothing it
# starts can reach another host and a name lookup fails at once. Where the machine allows, it also
# gets a /dev/shm of its own: the audio rig's JACK servers register there, and what earlier runs
# or the user's own sound server left in the machine's registry should not meet the tests.
set -euo pipefail
# $1: "shm" when the command has a mount namespace of its own, then the command.
inner='ip link set lo up
  if [ "$1" = shm ] && ! mount -t tmpfs -o mode=1777 zavlo-shm /dev/shm 2>/dev/null; then
    echo "sandbox: no /dev/shm of its own here; the tests share the machine'"'"'s" >&2
  fi
  shift
  exec "$@"'
for flags in -nm -rnm -n -rn; do
  if unshare "$flags" true 2>/dev/null; then
    shm=-
    [[ $flags == *m ]] && shm=shm
    exec unshare "$flags" -- bash -ec "$inner" sandbox "$shm" "$@"
  fi
done
echo "sandbox: cannot create a network namespace (needs root or user namespaces)" >&2
exit 1
