#!/usr/bin/env bash
# Vantrel in a network namespace of its own (only lo) under a virtual X server: the window opens at
# its size and paints, a screenshot of it is taken, and a close request ends the process with status
# 0 and every persisted file still parsing.
# Usage: window_smoke.sh VANTREL. Exits 77 (skipped) without root, unshare or Xvfb.
set -euo pipefail

readonly binary=${1:?Vantrel binary}
readonly lib=$(cd "$(dirname "$0")/../../scripts/lib" && pwd)

if [[ $(id -u) -ne 0 ]] || ! command -v unshare >/dev/null || ! command -v xvfb-run >/dev/null; then
    echo "SKIP: needs root, unshare and xvfb-run"
    exit 77
fi

readonly work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

unshare -n bash -c 'ip link set lo up && exec xvfb-run -a -s "-screen 0 1600x1000x24" "$@"' smoke \
    python3 "$lib/vantrel_window.py" --binary "$binary" --home "$work/instance" --language en \
    --shot "$work/window.png@1500"

# The shot is of the whole window at its opening size and shows more than a blank surface.
read -r width height colours < <(identify -format '%w %h %k\n' "$work/window.png")
echo "screenshot: ${width}x${height}, ${colours} colours"
[[ $width -eq 1280 && $height -eq 720 ]] || { echo "FAIL: window is ${width}x${height}"; exit 1; }
[[ $colours -gt 16 ]] || { echo "FAIL: the window looks blank"; exit 1; }
