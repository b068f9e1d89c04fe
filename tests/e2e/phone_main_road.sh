#!/usr/bin/env bash
# The phone layout's main road against a desktop window on a private two-host LAN (two network
# namespaces joined by veth, one window in each under its own virtual X server, driven by scripts of
# user actions). Host a runs the phone layout (390 x 844), host b the desktop layout. The phone scans,
# opens b from its radar and sends a text, a picture and a 50 MB file through its attachment panel,
# pausing the file from its chat screen and resuming it; b answers with a text, a picture and a 50 MB
# file dropped on its window. Every file must arrive byte-identical, both windows must close with
# status 0 and both message stores keep the transfers as sent and received. The LAN is slowed to
# 40 Mbit/s, and the phone's way out to 2 Mbit/s until the phone has paused its file: the pause lands
# while the file is on its way however slow the machine is (at full speed it takes a few seconds).
# Usage: phone_main_road.sh UI_DRIVER. Exits 77 (skipped) without root, ip netns, tc or xvfb-run.
set -euo pipefail

readonly driver=${1:?vantrel_ui_driver}
readonly lib=$(cd "$(dirname "$0")/../../scripts/lib" && pwd)
source "$lib/two_host_lan.sh"
source "$lib/ui_driver.sh"

if ! lan_available || ! command -v xvfb-run >/dev/null || ! command -v python3 >/dev/null ||
    ! command -v tc >/dev/null; then
    echo "SKIP: needs root, ip netns, tc, xvfb-run and python3"
    exit 77
fi

readonly ns_a="vphone-a-$$" ns_b="vphone-b-$$"
readonly work=$(mktemp -d)
trap 'lan_remove "$ns_a" "$ns_b"; [[ -n ${KEEP_WORK:-} ]] || rm -rf "$work"' EXIT
if ! lan_create "$ns_a" "$ns_b"; then
    echo "SKIP: cannot build the namespace LAN"
    exit 77
fi
readonly lan_rate="rate 40mbit burst 64kb latency 200ms"
ip netns exec "$ns_a" tc qdisc add dev lan0 root tbf rate 2mbit burst 64kb latency 200ms
ip netns exec "$ns_b" tc qdisc add dev lan0 root tbf $lan_rate

mkdir -p "$work/files"
python3 - "$work/files" <<'PY'
import sys
from pathlib import Path
# Two small pictures, one for each direction: a PNG of a few hundred bytes each.
import struct, zlib
def png(path, rgb):
    width = height = 32
    raw = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    Path(path).write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                           + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
png(f"{sys.argv[1]}/phone-picture.png", (47, 125, 255))
png(f"{sys.argv[1]}/desk-picture.png", (116, 232, 210))
PY
head -c $((50 * 1024 * 1024)) /dev/urandom >"$work/files/phone-50mb.bin"
head -c $((50 * 1024 * 1024)) /dev/urandom >"$work/files/desk-50mb.bin"
readonly inbox_a="$work/a/home/Downloads/Vantrel" inbox_b="$work/b/home/Downloads/Vantrel"

python3 - "$work" "$inbox_a" "$inbox_b" <<'PY'
import json, os, sys
work, inbox_a, inbox_b = sys.argv[1:]
files = f"{work}/files"
size = lambda name: os.path.getsize(f"{files}/{name}")
def bubble(name, *texts, timeout=60000):
    return {"do": "waitText", "name": name, "contains": list(texts), "timeoutMs": timeout}
phone = [
    {"do": "click", "name": "scanButton", "timeoutMs": 30000},
    {"do": "waitFor", "name": "radarDeviceMarker", "timeoutMs": 30000},
    # A connection that fails on a loaded machine opens nothing and says so only in the chat list: the
    # phone taps the device again, as a user would, until its conversation opens.
    {"do": "clickUntilVisible", "name": "radarDeviceMarker", "until": "composerTextField", "timeoutMs": 120000},
    {"do": "type", "name": "composerTextField", "text": "hello from the phone"},
    {"do": "click", "name": "sendButton"},
    bubble("phoneMessageBubble", "hello from the phone"),
    {"do": "click", "name": "panelToggle"},
    {"do": "click", "name": "albumAction"},
    {"do": "chooseFiles", "paths": [f"{files}/phone-picture.png"]},
    bubble("phoneMessageBubble", "phone-picture.png", "Sent"),
    {"do": "shot", "file": f"{work}/a-picture.png"},
    {"do": "clickUnlessVisible", "name": "panelToggle", "unless": "fileAction"},
    {"do": "waitFor", "name": "fileAction"},
    {"do": "click", "name": "fileAction"},
    {"do": "chooseFiles", "paths": [f"{files}/phone-50mb.bin"]},
    {"do": "click", "name": "pause", "timeoutMs": 60000},
    bubble("phoneMessageBubble", "phone-50mb.bin", "Paused", timeout=60000),
    {"do": "shot", "file": f"{work}/a-paused.png"},
    {"do": "log", "text": "phone paused"},
    {"do": "click", "name": "resume"},
    bubble("phoneMessageBubble", "phone-50mb.bin", "Sent", timeout=120000),
    bubble("phoneMessageBubble", "hello from the desktop", timeout=120000),
    {"do": "waitFile", "path": f"{inbox_a}/desk-picture.png", "bytes": size("desk-picture.png"), "timeoutMs": 120000},
    {"do": "waitFile", "path": f"{inbox_a}/desk-50mb.bin", "bytes": size("desk-50mb.bin"), "timeoutMs": 180000},
    bubble("phoneMessageBubble", "desk-50mb.bin", "Received"),
    {"do": "shot", "file": f"{work}/a-done.png"},
    # The desktop still has to hear that its file arrived: the window stays until the desktop saw it
    # sent, however long a loaded machine takes, instead of a fixed time.
    {"do": "waitFile", "path": f"{work}/b-done.png", "timeoutMs": 180000},
]
desktop = [
    {"do": "waitFile", "path": f"{inbox_b}/phone-picture.png", "bytes": size("phone-picture.png"), "timeoutMs": 90000},
    {"do": "click", "name": "chatsItem"},
    {"do": "click", "name": "desktopChatContact", "timeoutMs": 30000},
    {"do": "waitFor", "name": "composerTextField", "timeoutMs": 20000},
    bubble("chatBubble", "hello from the phone"),
    {"do": "waitFile", "path": f"{inbox_b}/phone-50mb.bin", "bytes": size("phone-50mb.bin"), "timeoutMs": 180000},
    bubble("chatBubble", "phone-50mb.bin", "Received"),
    {"do": "type", "name": "composerTextField", "text": "hello from the desktop"},
    {"do": "click", "name": "sendButton"},
    {"do": "drop", "paths": [f"{files}/desk-picture.png"]},
    bubble("chatBubble", "desk-picture.png", "Sent"),
    {"do": "drop", "paths": [f"{files}/desk-50mb.bin"]},
    bubble("chatBubble", "desk-50mb.bin", "Sent", timeout=180000),
    {"do": "shot", "file": f"{work}/b-done.png"},
    {"do": "waitFile", "path": f"{work}/a-done.png", "timeoutMs": 180000},
]
for side, steps in (("a", phone), ("b", desktop)):
    os.makedirs(f"{work}/{side}", exist_ok=True)
    with open(f"{work}/{side}/script.json", "w") as out:
        json.dump(steps, out)
PY

outcome=0
VANTREL_LAYOUT=phone ui_driver_run "$driver" "$ns_a" "$work/a" "$work/a/script.json" "$work/a.log" &
phone_pid=$!
VANTREL_LAYOUT=desktop ui_driver_run "$driver" "$ns_b" "$work/b" "$work/b/script.json" "$work/b.log" &
desktop_pid=$!
# Once the phone has paused its file, its way out runs at the LAN's speed for the rest of the road.
(
    if grep -q -m1 '^phone paused$' < <(tail -n +1 -F --pid="$phone_pid" "$work/a.log" 2>/dev/null); then
        ip netns exec "$ns_a" tc qdisc change dev lan0 root tbf $lan_rate
    fi
) &
wait "$phone_pid" || { outcome=1; echo "--- phone window failed"; tail -n 30 "$work/a.log"; }
wait "$desktop_pid" || { outcome=1; echo "--- desktop window failed"; tail -n 30 "$work/b.log"; }
[[ $outcome -eq 0 ]] || exit 1

for pair in "phone-picture.png:$inbox_b" "phone-50mb.bin:$inbox_b" "desk-picture.png:$inbox_a" "desk-50mb.bin:$inbox_a"; do
    name=${pair%%:*} inbox=${pair#*:}
    if [[ $(sha256sum <"$work/files/$name") != $(sha256sum <"$inbox/$name") ]]; then
        echo "FAIL: $name arrived different"
        exit 1
    fi
done

python3 - "$work" <<'PY'
import json, pathlib, sys
work = pathlib.Path(sys.argv[1])
expected = {"a": {"phone-picture.png": "sent", "phone-50mb.bin": "sent", "desk-picture.png": "received",
                  "desk-50mb.bin": "received"}}
expected["b"] = {name: ("received" if status == "sent" else "sent") for name, status in expected["a"].items()}
for side, names in expected.items():
    messages = json.loads((work / side / "data" / "Vantrel" / "messages.json").read_text())
    if isinstance(messages, dict):
        messages = messages.get("messages", [])
    statuses = {m.get("fileName"): m.get("status") for m in messages}
    texts = {m.get("text") for m in messages}
    for name, final in names.items():
        if statuses.get(name) != final:
            sys.exit(f"FAIL: host {side} keeps {name} as {statuses.get(name)!r}, not {final!r}")
    if not {"hello from the phone", "hello from the desktop"} <= texts:
        sys.exit(f"FAIL: host {side} lacks a text: {texts}")
print("both hosts keep every transfer with its final status")
PY
echo "phone main road passed: texts, pictures and 50 MB files both ways, identical, after a pause and a resume"
