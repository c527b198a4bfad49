#!/bin/sh
# Runs a command inside the network and mount namespaces that `unshare --net
# --mount` made for it: only loopback exists, and a file mounted over another
# (the host table, the authority bundle) is seen only by this command and its
# children, never by the machine. The caller's namespaces (unshare's parent)
# are handed on so the test can check that it is not in them.
set -eu
ZELVIK_E2E_OUTER_MNT=$(readlink "/proc/$PPID/ns/mnt")
ZELVIK_E2E_OUTER_NET=$(readlink "/proc/$PPID/ns/net")
export ZELVIK_E2E_OUTER_MNT ZELVIK_E2E_OUTER_NET
ip link set lo up
exec "$@"
