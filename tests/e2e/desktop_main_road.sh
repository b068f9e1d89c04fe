#!/usr/bin/env bash
# The main road between two application windows on a private two-host LAN (two network namespaces
# joined by veth, one window in each under its own virtual X server, driven by a script of user
# actions). Host a starts a scan, finds b on the discovery page and opens the conversation; a file is
# dropped on the window and must arrive byte-identical in b's receive folder with both conversations
# showing the final status; then a large file is dropped, paused and resumed from its progress panel
# (which shows progress), and must arrive identical too. Then the media road (scripts/lib/media_road.py):
# a picture and an audio file are received, the picture is favourited from its bubble and shows on the
# favourites screen, the audio file goes into a new playlist, plays from it and is deleted from the
# library with its message; only that file leaves the disk. Both windows close with status 0 and both
# message stores keep the two transfers with their final statuses.
# Usage: desktop_main_road.sh UI_DRIVER. Exits 77 (skipped) without root, ip netns or xvfb-run.
set -euo pipefail

readonly driver=${1:?vantrel_ui_driver}
readonly lib=$(cd "$(dirname "$0")/../../scripts/lib" && pwd)
source "$lib/two_host_lan.sh"
source "$lib/ui_driver.sh"

if ! lan_available || ! command -v xvfb-run >/dev/null || ! command -v python3 >/dev/null; then
    echo "SKIP: needs root, ip netns, xvfb-run and python3"
    exit 77
fi

readonly ns_a="vroad-a-$$" ns_b="vroad-b-$$"
readonly work=$(mktemp -d)
trap 'lan_remove "$ns_a" "$ns_b"; [[ -n ${KEEP_WORK:-} ]] || rm -rf "$work"' EXIT
if ! lan_create "$ns_a" "$ns_b"; then
    echo "SKIP: cannot build the namespace LAN"
    exit 77
fi

# A file that needs several chunks, and one large enough to be paused while it runs: 1 GiB, or a
# quarter of it in a sanitized build, which moves data about ten times slower.
mkdir -p "$work/files"
readonly small="$work/files/road small.bin" large="$work/files/road-large.bin"
large_mib=1024
if [[ -n ${VANTREL_SANITIZE:-} ]]; then large_mib=256; fi
head -c 3000001 /dev/urandom >"$small"
head -c $((large_mib * 1024 * 1024)) /dev/urandom >"$large"
readonly small_bytes=$(stat -c %s "$small") large_bytes=$(stat -c %s "$large")
readonly inbox="$work/b/home/Downloads/Vantrel"

python3 - "$work" "$small" "$large" "$inbox" "$small_bytes" "$large_bytes" "$lib" <<'PY'
import json, os, sys
work, small, large, inbox, small_bytes, large_bytes, lib = sys.argv[1:]
sys.path.insert(0, lib)
import media_road
media = media_road.write_files(f"{work}/files", with_notes=False)
small_name, large_name = os.path.basename(small), os.path.basename(large)
def bubble(*texts, timeout=60000):
    return {"do": "waitText", "name": "chatBubble", "contains": list(texts), "timeoutMs": timeout}
sender = [
    {"do": "click", "name": "scanButton"},
    {"do": "waitFor", "name": "radarDeviceCard", "timeoutMs": 30000},
    {"do": "click", "name": "radarDeviceCard"},
    {"do": "waitFor", "name": "composerTextField", "timeoutMs": 20000},
    {"do": "drop", "paths": [small]},
    bubble(small_name, "Sent"),
    {"do": "drop", "paths": [large]},
    {"do": "waitFor", "name": "transferProgressBar", "timeoutMs": 20000},
    {"do": "click", "name": "pause", "timeoutMs": 20000},
    bubble(large_name, "Paused", timeout=20000),
    {"do": "shot", "file": f"{work}/a-paused.png"},
    {"do": "click", "name": "resume"},
    bubble(large_name, "Sent", timeout=180000),
    {"do": "shot", "file": f"{work}/a-done.png"},
    *media_road.sender_steps(media),
]
receiver = [
    {"do": "click", "name": "chatsItem", "timeoutMs": 30000},
    {"do": "waitFile", "path": f"{inbox}/{small_name}", "bytes": int(small_bytes), "timeoutMs": 60000},
    bubble(small_name, "Received"),
    {"do": "waitFile", "path": f"{inbox}/{large_name}", "bytes": int(large_bytes), "timeoutMs": 240000},
    bubble(large_name, "Received"),
    {"do": "shot", "file": f"{work}/b-done.png"},
    *media_road.receiver_steps(media, inbox, f"{lib}/x11_close_window.py"),
    {"do": "shot", "file": f"{work}/b-media-done.png"},
]
for side, steps in (("a", sender), ("b", receiver)):
    os.makedirs(f"{work}/{side}", exist_ok=True)
    with open(f"{work}/{side}/script.json", "w") as out:
        json.dump(steps, out)
PY

ui_driver_run_pair "$driver" "$ns_a" "$work/a" "$ns_b" "$work/b" || exit 1

for file in "$small" "$large"; do
    received="$inbox/$(basename "$file")"
    if [[ $(sha256sum <"$file") != $(sha256sum <"$received") ]]; then
        echo "FAIL: $(basename "$file") arrived different"
        exit 1
    fi
done

# Both message stores keep both transfers with their final statuses.
python3 - "$work" "$(basename "$small")" "$(basename "$large")" <<'PY'
import json, pathlib, sys
work, names = pathlib.Path(sys.argv[1]), sys.argv[2:]
for side, final in (("a", "sent"), ("b", "received")):
    messages = json.loads((work / side / "data" / "Vantrel" / "messages.json").read_text())
    if isinstance(messages, dict):
        messages = messages.get("messages", [])
    statuses = {m.get("fileName"): m.get("status") for m in messages}
    for name in names:
        if statuses.get(name) != final:
            sys.exit(f"FAIL: host {side} keeps {name} as {statuses.get(name)!r}, not {final!r}")
print("both hosts keep both transfers with their final statuses")
PY

# The media road: the deleted audio file left the disk, the library and the messages; the picture
# stayed.
python3 - "$work" "$inbox" "$lib" <<'PY'
import json, pathlib, sys
work, inbox = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
sys.path.insert(0, sys.argv[3])
import media_road
if (inbox / media_road.TONE).exists():
    sys.exit("FAIL: the deleted audio file is still on disk")
if not (inbox / media_road.PICTURE).exists():
    sys.exit("FAIL: the picture left the disk with the audio file")
data = work / "b" / "data" / "Vantrel"
messages = json.loads((data / "messages.json").read_text())
if isinstance(messages, dict):
    messages = messages.get("messages", [])
names = [m.get("fileName") for m in messages]
if media_road.TONE in names or media_road.PICTURE not in names:
    sys.exit(f"FAIL: b's messages after the delete: {names}")
libraries = list((work / "b").rglob("media_library.json"))
if len(libraries) != 1:
    sys.exit(f"FAIL: b keeps {len(libraries)} media libraries")
library = libraries[0].read_text()
if media_road.TONE in library or media_road.PICTURE not in library:
    sys.exit("FAIL: b's library still holds the deleted audio file or lost the picture")
print("the media road deleted only the chosen file, its record and its message")
PY
echo "main road passed: two files identical after a drop, a pause and a resume; the media road"
