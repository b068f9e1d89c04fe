#!/usr/bin/env bash
# Vantrel in a network namespace of its own (only lo) under a virtual X server, flooded with texts by a
# peer_node from 127.0.0.1, gets SIGTERM half way: it must end with status 0 and keep every text it
# accepted in its message store (see sigterm_flood.py).
# Usage: sigterm_flood.sh VANTREL PEER_NODE. Exits 77 (skipped) without root, unshare, ss or Xvfb.
set -euo pipefail

readonly binary=${1:?Vantrel binary} node=${2:?peer_node binary}
readonly here=$(cd "$(dirname "$0")" && pwd)

if [[ $(id -u) -ne 0 ]] || ! command -v unshare >/dev/null || ! command -v xvfb-run >/dev/null ||
    ! command -v ss >/dev/null; then
    echo "SKIP: needs root, unshare, ss and xvfb-run"
    exit 77
fi

readonly work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

unshare -n bash -c 'ip link set lo up && exec xvfb-run -a -s "-screen 0 1600x1000x24" "$@"' flood \
    python3 "$here/sigterm_flood.py" --binary "$binary" --peer-node "$node" --home "$work/instance"
