#!/usr/bin/env bash
# Runs a command in a network namespace of its own with only loopback up, so that nothing it
# starts can reach another host and a name lookup fails at once.
set -euo pipefail
inner='ip link set lo up && exec "$@"'
if unshare -n true 2>/dev/null; then
  exec unshare -n -- bash -c "$inner" sandbox "$@"
elif unshare -rn true 2>/dev/null; then
  exec unshare -rn -- bash -c "$inner" sandbox "$@"
fi
echo "sandbox: cannot create a network namespace (needs root or user namespaces)" >&2
exit 1
