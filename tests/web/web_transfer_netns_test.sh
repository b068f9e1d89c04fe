#!/usr/bin/env bash
# The browser transfer between two hosts of a private namespace LAN: the application's window in host
# a (under a virtual X server) starts a session from its entry screen, opened by the shell's globe;
# Chromium in host b opens the session's address and uploads a file through the page. The file must
# land byte-identical in a's receive folder and be recorded in a's conversation "web-transfer".
# Usage: web_transfer_netns_test.sh UI_DRIVER. Exits 77 (skipped) without root, ip netns, xvfb-run,
# Chromium or the browser tests' npm packages.
set -euo pipefail

readonly driver=${1:?vantrel_ui_driver}
readonly here=$(cd "$(dirname "$0")" && pwd)
readonly lib=$(cd "$here/../../scripts/lib" && pwd)
source "$lib/two_host_lan.sh"
source "$lib/ui_driver.sh"

if ! lan_available || ! command -v xvfb-run >/dev/null || ! command -v python3 >/dev/null ||
    [[ ! -x /usr/bin/chromium ]] || [[ ! -d $here/browser/node_modules/playwright-core ]]; then
    echo "SKIP: needs root, ip netns, xvfb-run, python3, Chromium and playwright-core"
    exit 77
fi

readonly ns_a="vweb-a-$$" ns_b="vweb-b-$$"
readonly work=$(mktemp -d)
trap 'lan_remove "$ns_a" "$ns_b"; [[ -n ${KEEP_WORK:-} ]] || rm -rf "$work"' EXIT
if ! lan_create "$ns_a" "$ns_b"; then
    echo "SKIP: cannot build the namespace LAN"
    exit 77
fi

mkdir -p "$work/files"
readonly upload="$work/files/browser upload.bin"
head -c 5000003 /dev/urandom >"$upload"
readonly upload_bytes=$(stat -c %s "$upload")
readonly inbox="$work/a/home/Downloads/Vantrel"

python3 - "$work" "$inbox" "$upload_bytes" <<'PY'
import json, sys
work, inbox, upload_bytes = sys.argv[1:]
script = [
    {"do": "waitFor", "name": "webTransferButton", "timeoutMs": 30000},
    {"do": "click", "name": "webTransferButton"},
    {"do": "click", "name": "createWebTransferSession"},
    {"do": "saveText", "name": "webTransferAddress", "file": work + "/url.txt"},
    {"do": "waitFor", "name": "webTransferQrCode"},
    {"do": "sleep", "ms": 500},
    {"do": "shot", "file": work + "/entry-screen.png"},
    {"do": "waitFile", "path": inbox + "/browser upload.bin", "bytes": int(upload_bytes), "timeoutMs": 120000},
    {"do": "waitText", "name": "webTransferFileName", "contains": "browser upload.bin"},
    {"do": "shot", "file": work + "/entry-screen-received.png"},
]
import os
os.makedirs(work + "/a", exist_ok=True)
json.dump(script, open(work + "/a/script.json", "w"))
PY

ui_driver_run "$driver" "$ns_a" "$work/a" "$work/a/script.json" "$work/a.log" &
readonly window=$!

# However slowly the window starts, its script bounds this wait: a step that does not come about ends it.
while [[ ! -s $work/url.txt ]] && kill -0 "$window" 2>/dev/null; do
    sleep 0.1
done
if [[ ! -s $work/url.txt ]]; then
    echo "FAIL: the window showed no session address"; tail -n 30 "$work/a.log"; exit 1
fi
url=$(cat "$work/url.txt")
echo "session address: $url"
[[ $url == http://$LAN_ADDRESS_A:* ]] || { echo "FAIL: the address is not host a's LAN address"; exit 1; }

# The upload grows in a's folders while it is on its way.
(cd "$here/browser" && ip netns exec "$ns_b" node upload_once.mjs "$url" "$upload" "$work/a")
if ! wait "$window"; then
    echo "FAIL: the window's script failed"; tail -n 30 "$work/a.log"; exit 1
fi

cmp "$upload" "$inbox/browser upload.bin"
python3 - "$work/a/data/Vantrel/messages.json" <<'PY'
import json, sys
store = json.load(open(sys.argv[1]))
text = json.dumps(store, ensure_ascii=False)
assert "web-transfer" in text and "browser upload.bin" in text, "the upload is not in the web-transfer conversation"
PY
[[ -n ${SCREENSHOT_DIR:-} ]] && cp "$work"/entry-screen*.png "$SCREENSHOT_DIR/" || true
echo "PASS: the browser's upload landed byte-identical and is in the web-transfer conversation"
