#!/usr/bin/env bash
# The served page in the system Chromium against tools/web_transfer_node, inside a network namespace of
# its own with one LAN-like interface (10.77.0.1 on lan0); no traffic leaves the namespace.
# Usage: browser_test.sh WEB_TRANSFER_NODE [SCREENSHOT]. Exits 77 (skipped) without root or Chromium.
set -euo pipefail
node_binary="$1"
here="$(cd "$(dirname "$0")" && pwd)"
screenshot="${2:-$PWD/web_transfer_page.png}"

if [ "$(id -u)" -ne 0 ] || ! command -v unshare >/dev/null || [ ! -x /usr/bin/chromium ] || ! command -v node >/dev/null; then
  echo "browser_test: needs root, unshare, /usr/bin/chromium and node; skipped" >&2
  exit 77
fi
if [ ! -d "$here/browser/node_modules/playwright-core" ]; then
  echo "browser_test: playwright-core is missing (scripts/setup installs it)" >&2
  exit 1
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
unshare -n bash -euo pipefail -c '
  ip link set lo up
  ip link add lan0 type dummy
  ip addr add 10.77.0.1/24 dev lan0
  ip link set lan0 up
  cd "$0" && node page_test.mjs "$1" "$2" "$3"
' "$here/browser" "$node_binary" "$work" "$screenshot"
