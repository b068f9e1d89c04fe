#!/usr/bin/env bash
# The detached player window driven through the running application under a virtual X server, in a
# network namespace of its own (only lo): playing a file opens the window on its second engine; playing
# another file replaces it without "onClosed"; the window manager's close ends it with exactly one
# "onClosed", after which the main window shows no player; an "open" with an empty or missing payload
# answers "invalid_args" "payload required". Then, with a host that can make no player window, playing
# a file shows the player in the panel inside the main window.
# Usage: player_window.sh UI_DRIVER. Exits 77 (skipped) without root, unshare or Xvfb.
set -euo pipefail

readonly driver=${1:?vantrel_ui_driver binary}
readonly lib=$(cd "$(dirname "$0")/../../scripts/lib" && pwd)

if [[ $(id -u) -ne 0 ]] || ! command -v unshare >/dev/null || ! command -v xvfb-run >/dev/null; then
    echo "SKIP: needs root, unshare and xvfb-run"
    exit 77
fi

readonly work=$(mktemp -d /var/tmp/vantrel-player-window.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/media"
python3 "$lib/write_tone.py" "$work/media/first tone.wav" 4
python3 "$lib/write_tone.py" "$work/media/second tone.wav" 4

cat >"$work/script.json" <<JSON
[{"do": "playMedia", "path": "$work/media/first tone.wav"},
 {"do": "windowCount", "name": "mediaPlayerWindow", "count": 1},
 {"do": "waitText", "name": "playerTitle", "contains": "first tone.wav"},
 {"do": "playMedia", "path": "$work/media/second tone.wav"},
 {"do": "waitText", "name": "playerTitle", "contains": "second tone.wav"},
 {"do": "windowCount", "name": "mediaPlayerWindow", "count": 1},
 {"do": "sleep", "ms": 500},
 {"do": "wmClose", "name": "mediaPlayerWindow", "helper": "$lib/x11_close_window.py"},
 {"do": "windowCount", "name": "mediaPlayerWindow", "count": 0},
 {"do": "sleep", "ms": 1000},
 {"do": "windowCount", "name": "mediaPlayerWindow", "count": 0},
 {"do": "windowCount", "name": "desktopFloatingMediaPlayer", "count": 0},
 {"do": "callChannel", "channel": "tessary/media_player_window", "method": "open",
  "arguments": {"payload": ""}, "expectError": "invalid_args", "expectMessage": "payload required"},
 {"do": "callChannel", "channel": "tessary/media_player_window", "method": "open",
  "expectError": "invalid_args", "expectMessage": "payload required"},
 {"do": "windowCount", "name": "mediaPlayerWindow", "count": 0}]
JSON

cat >"$work/fallback.json" <<JSON
[{"do": "playMedia", "path": "$work/media/first tone.wav"},
 {"do": "waitFor", "name": "desktopFloatingMediaPlayer"},
 {"do": "waitText", "name": "playerTitle", "contains": "first tone.wav"},
 {"do": "windowCount", "name": "mediaPlayerWindow", "count": 0}]
JSON

# run_driver SCRIPT LOG [DRIVER OPTIONS]: one window driven by SCRIPT in a fresh instance home.
run_driver() {
    local script=$1 log=$2 home
    shift 2
    home=$(mktemp -d "$work/home.XXXXXX")
    mkdir -p "$home/home" "$home/data/Vantrel" "$home/config" "$home/cache" "$home/runtime"
    chmod 700 "$home/runtime"
    echo '{"languageCode":"en","themeMode":"light"}' >"$home/data/Vantrel/settings.json"
    unshare -n bash -c 'ip link set lo up && exec "$@"' player-window \
        env -u QT_QPA_PLATFORM HOME="$home/home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
        XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/runtime" \
        QT_LOGGING_RULES="vantrel.host.player_window.info=true" \
        xvfb-run -a -s "-screen 0 1600x1000x24" "$driver" "$script" "$@" >"$log" 2>&1 ||
        { tail -n 40 "$log"; echo "FAIL: the driver failed on $(basename "$script")"; return 1; }
}

run_driver "$work/script.json" "$work/log" || exit 1
run_driver "$work/fallback.json" "$work/fallback.log" --no-player-window || exit 1
grep -q "window_failed" "$work/fallback.log" || { echo "FAIL: the host did not refuse the window"; exit 1; }

count() { grep -c -- "$1" "$work/log" || true; }
opened=$(count "player window [0-9]* opened")
replaced=$(count "closed by the application")
reported=$(count "closed by the user; onClosed sent")
echo "windows opened: $opened, closed by the application: $replaced, onClosed sent: $reported"
[[ $opened -eq 2 ]] || { echo "FAIL: expected 2 windows opened"; exit 1; }
[[ $replaced -eq 1 ]] || { echo "FAIL: expected the first window replaced once"; exit 1; }
[[ $reported -eq 1 ]] || { echo "FAIL: expected exactly one onClosed"; exit 1; }
echo "PASS"
