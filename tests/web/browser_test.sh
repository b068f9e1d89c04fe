#!/usr/bin/env bash
# The served page in the system Chromium against tools/web_transfer_node, inside a network namespace of
# its own with one LAN-like interface (10.77.0.1 on lan0, a veth pair whose both ends stay inside);
# no traffic leaves the namespace.
# Usage: browser_test.sh WEB_TRANSFER_NODE [SCREENSHOT]. Exits 77 (skipped) without root or Chromium.
set -euo pipefail
node_binary="$(realpath "$1")"
here="$(cd "$(dirname "$0")" && pwd)"
screenshot="${2:-$PWD/web_transfer_page.png}"

if [ "$(id -u)" -ne 0 ] || ! ip netns list >/dev/null 2>&1 || [ ! -x /usr/bin/chromium ] || ! command -v node >/dev/null; then
  echo "browser_test: needs root, ip netns, /usr/bin/chromium and node; skipped" >&2
  exit 77
fi
if [ ! -d "$here/browser/node_modules/playwright-core" ]; then
  echo "browser_test: playwright-core is missing (scripts/setup installs it)" >&2
  exit 1
fi

ns="vwebpage-$$"
work="$(mktemp -d)"
trap 'ip netns del "$ns" 2>/dev/null || true; rm -rf "$work"' EXIT
ip netns add "$ns"
ip -n "$ns" link add lan0 type veth peer name lan1
ip -n "$ns" addr add 10.77.0.1/24 dev lan0
ip -n "$ns" link set lo up
ip -n "$ns" link set lan1 up
ip -n "$ns" link set lan0 up
cd "$here/browser"
ip netns exec "$ns" node page_test.mjs "$node_binary" "$work" "$screenshot"
