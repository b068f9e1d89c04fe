#!/usr/bin/env bash
# The Cloud page of the application's window against a local stand-in of a drive, driven by a script
# of user actions under a virtual X server, inside a network namespace of its own (only lo) with an
# unlocked keyring on a session bus of its own:
#   webdav   a WebDAV server (nginx on 127.0.0.1);
#   dropbox  the Dropbox fake of the cloud tests, signed in through the system browser's hand-off (a
#            stand-in of the browser approves the page and starts the application a second time with
#            the callback address, as the desktop's scheme handler does).
# The account is added on the add-account page, the browser goes into a folder of pictures, a picture
# is downloaded (it must appear in the media library), a file of the library is uploaded through the
# upload button's file dialog (it must arrive byte-identical) and an audio file is played from the
# drive (it stays there). The window closes with status 0.
# The window runs on the virtual X server also where the test suite chooses the offscreen platform
# (which cannot hand an address to the browser). With SHOTS=DIR, screenshots of the add-account page, the hub with two accounts, the browser in the
# folder of pictures and the transfer page during a download are saved there on the way (LANGUAGE and
# THEME choose the look, zh-Hans and light by default).
# Usage: cloud_drives.sh webdav|dropbox UI_DRIVER VANTREL DROPBOX_FAKE_NODE
# Exits 77 (skipped) without root, nginx with its DAV modules, xvfb-run or a keyring daemon.
set -euo pipefail

readonly drive=${1:?webdav or dropbox}
driver=$(realpath "${2:?vantrel_ui_driver}") vantrel=$(realpath "${3:?Vantrel}")
fake_node=$(realpath "${4:?dropbox_fake_node}")
readonly driver vantrel fake_node

if [[ ${CLOUD_DRIVES_INSIDE:-} != 1 ]]; then
    for tool in unshare xvfb-run dbus-run-session gnome-keyring-daemon python3 curl; do
        command -v "$tool" >/dev/null || { echo "SKIP: needs $tool"; exit 77; }
    done
    [[ $(id -u) == 0 ]] || { echo "SKIP: needs root for a network namespace"; exit 77; }
    [[ $drive != webdav || -x /usr/sbin/nginx ]] || { echo "SKIP: needs nginx"; exit 77; }
    export CLOUD_DRIVES_INSIDE=1
    exec unshare -n bash -c 'ip link set lo up && exec dbus-run-session -- "$@"' cloud "$0" "$@"
fi

work=$(mktemp -d /work/tmp-cloud-e2e.XXXXXX 2>/dev/null || mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    [[ -f $work/nginx.pid ]] && kill "$(cat "$work/nginx.pid")" 2>/dev/null || true
    [[ -n ${KEEP_WORK:-} ]] || rm -rf "$work"
}
trap cleanup EXIT
printf unlock | gnome-keyring-daemon --unlock --components=secrets >/dev/null

# The drive: a folder of pictures, a folder with a song, a note and a video that is served slowly (the
# transfer page is shown while it downloads).
drive_root=$work/drive
python3 - "$drive_root" <<'PY'
import math, os, struct, sys, wave, zlib
base = sys.argv[1]
for sub in ("Pictures", "Music", "Videos"):
    os.makedirs(f"{base}/{sub}", exist_ok=True)
def png(path, colour, w=240, h=160):
    rows = b"".join(b"\0" + b"".join(bytes((colour[0], (colour[1] + y) % 256, (colour[2] + x) % 256))
                                     for x in range(w)) for y in range(h))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
for i, colour in enumerate([(230, 120, 60), (60, 140, 220), (90, 190, 120), (200, 80, 160), (240, 200, 70)]):
    png(f"{base}/Pictures/holiday-{i + 1}.png", colour)
with wave.open(f"{base}/Music/tone.wav", "wb") as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(22050)
    w.writeframes(b"".join(struct.pack("<h", int(8000 * math.sin(i / 10))) for i in range(22050 * 2)))
with open(f"{base}/notes.txt", "w") as f:
    f.write("cloud notes\n")
with open(f"{base}/Videos/trip.mp4", "wb") as f:
    f.write(os.urandom(6 * 1024 * 1024))
PY

home=$work/home
for sub in home data config cache runtime; do mkdir -p -m 700 "$home/$sub"; done
mkdir -p "$home/data/Vantrel" "$home/home/Documents"
printf '{"languageCode":"%s","themeMode":"%s"}' "${LANGUAGE:-zh-Hans}" "${THEME:-light}" \
    >"$home/data/Vantrel/settings.json"
downloads=$home/home/Documents/Vantrel/CloudDownloads
shots=${SHOTS:-}
[[ -z $shots ]] || mkdir -p "$shots"
tag="${LANGUAGE:-zh-Hans}-${THEME:-light}"
extra_env=()

if [[ $drive == webdav ]]; then
    port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    mkdir -p "$work/nginx/root" "$work/nginx/temp"
    mv "$drive_root" "$work/nginx/root/dav"
    drive_root=$work/nginx/root/dav
    echo "ann:{PLAIN}s3cret pass" >"$work/nginx/htpasswd"
    modules="user root;"
    [[ -f /usr/lib/nginx/modules/ngx_http_dav_ext_module.so ]] &&
        modules="$modules load_module /usr/lib/nginx/modules/ngx_http_dav_ext_module.so;"
    cat >"$work/nginx/nginx.conf" <<CONF
$modules
worker_processes 1; error_log $work/nginx/error.log; pid $work/nginx.pid;
events {}
http {
  access_log off; client_body_temp_path $work/nginx/temp;
  map \$uri \$slow { ~^/dav/Videos/ 1m; default 0; }
  server {
    listen 127.0.0.1:$port; root $work/nginx/root;
    location /dav/ {
      dav_methods PUT DELETE MKCOL COPY MOVE; dav_ext_methods PROPFIND OPTIONS; create_full_put_path on;
      client_max_body_size 0; auth_basic "dav"; auth_basic_user_file $work/nginx/htpasswd;
      limit_rate \$slow;
    }
  }
}
CONF
    nginx -p "$work/nginx" -c "$work/nginx/nginx.conf"
    drive_copy=$drive_root
else
    drive_copy=$work/dropbox-copy
    "$fake_node" "$drive_root" "$drive_copy" >"$work/fake.out" 2>"$work/fake.log" &
    pids+=($!)
    # However slowly it starts: its two lines come, or it ends, or a minute passes without them.
    for _ in $(seq 600); do
        if [[ $(wc -l <"$work/fake.out") -ge 2 ]] || ! kill -0 "${pids[-1]}" 2>/dev/null; then break; fi
        sleep 0.1
    done
    fake_url=$(sed -n 1p "$work/fake.out")
    fake_app_key=$(sed -n 2p "$work/fake.out")
    [[ $fake_url == http://127.0.0.1:* ]] || { echo "the Dropbox fake did not start"; cat "$work/fake.log"; exit 1; }
    # The system browser: it approves the authorisation page and hands the address it is sent to back
    # to the application, as the desktop's handler of the callback scheme would.
    mkdir -p "$work/browser"
    cat >"$work/browser/xdg-open" <<SH
#!/bin/sh
callback=\$(curl -sf "\$1") || exit 1
exec "$vantrel" "\$callback" >>"$work/browser.log" 2>&1
SH
    chmod +x "$work/browser/xdg-open"
    extra_env=(VANTREL_DROPBOX_URL="$fake_url" VANTREL_DROPBOX_APP_KEY="$fake_app_key" PATH="$work/browser:$PATH")
fi

library_file=$downloads/holiday-1.png
python3 - "$work/script.json" "$drive" "${port:-0}" "$library_file" "$drive_copy" "$shots" "$tag" <<'PY'
import json, os, sys
out, drive, port, library_file, drive_copy, shots, tag = sys.argv[1:]
picture_bytes = os.path.getsize(f"{drive_copy}/Pictures/holiday-1.png")
# The texts waited for, in the languages the runs use: the hub's account count and the root folder's
# name.
TEXTS = {
    "zh-Hans": ("已连接 {} 个云盘账号", "根目录"),
    "en": ("Cloud accounts connected: {}", "Root"),
    "de": ("Verbundene Cloud-Konten: {}", "Stammordner"),
}
connected, root_name = TEXTS[tag.rsplit("-", 1)[0]]
def shot(name):
    return [{"do": "sleep", "ms": 600}, {"do": "shot", "file": f"{shots}/{name}-{tag}.png"}] if shots else []
def row(text, end=False):
    return {"do": "clickRow", "name": "cloudItemList", "text": text, "end": end}
def folder(name):
    return [{"do": "waitFor", "name": "cloudItemList"}, row(name),
            {"do": "waitText", "name": "cloudPageTitle", "contains": name}, {"do": "sleep", "ms": 300}]
def up():
    return [{"do": "click", "name": "cloudBack"}, {"do": "sleep", "ms": 500}]
def add_webdav(button, label):
    return [
        {"do": "click", "name": button},
        {"do": "waitFor", "name": "providerWebDav"},
        *shot("add-account"),
        {"do": "click", "name": "providerWebDav"},
        {"do": "waitFor", "name": "webDavHost"},
        {"do": "type", "name": "webDavProtocol", "text": "http"},
        {"do": "type", "name": "webDavHost", "text": "127.0.0.1"},
        {"do": "type", "name": "webDavPort", "text": port},
        {"do": "type", "name": "webDavRootPath", "text": "dav"},
        {"do": "type", "name": "webDavUsername", "text": "ann"},
        {"do": "type", "name": "webDavPassword", "text": "s3cret pass"},
        {"do": "type", "name": "webDavLabel", "text": label},
        *shot("add-account-webdav"),
        {"do": "click", "name": "webDavSave"},
    ]
steps = [{"do": "waitFor", "name": "cloudItem"}, {"do": "click", "name": "cloudItem"},
         {"do": "waitFor", "name": "cloudAddAccountEmpty"}]
if drive == "webdav":
    steps += add_webdav("cloudAddAccountEmpty", "NAS 家庭相册")
    steps += [{"do": "waitText", "name": "cloudStatusTitle", "contains": connected.format(1)}]
    if shots:
        # The hub with two accounts: the same server under a second label.
        steps += add_webdav("cloudAddAccount", "Office drive")
        steps += [{"do": "waitText", "name": "cloudStatusTitle", "contains": connected.format(2)}, *shot("hub")]
else:
    steps += [
        {"do": "click", "name": "cloudAddAccountEmpty"},
        {"do": "click", "name": "providerDropbox"},
        {"do": "click", "name": "startAuthorization"},
        {"do": "waitText", "name": "cloudStatusTitle", "contains": connected.format(1), "timeoutMs": 60000},
    ]
steps += [{"do": "click", "name": "cloudAccountRow"}, *folder("Pictures"), *shot("browser")]
# A picture downloaded into the library.
steps += [row("holiday-1.png", end=True), {"do": "menuAction", "name": "download"},
          {"do": "waitFile", "path": library_file, "bytes": picture_bytes}, {"do": "sleep", "ms": 1000}]
# That library file uploaded into the drive's root through the upload button's file dialog.
steps += [*up(), {"do": "waitText", "name": "cloudPageTitle", "contains": root_name},
          {"do": "click", "name": "cloudUploadButton"},
          {"do": "type", "name": "fileNameEdit", "text": library_file},
          {"do": "key", "name": "fileNameEdit", "key": "Return"},
          {"do": "waitFile", "path": f"{drive_copy}/holiday-1.png", "bytes": picture_bytes, "timeoutMs": 60000}]
if shots:
    # The transfer page while the slow video downloads.
    steps += [*folder("Videos"), row("trip.mp4", end=True), {"do": "menuAction", "name": "download"},
              {"do": "click", "name": "cloudOpenTransfers"}, {"do": "waitFor", "name": "transferProgress"},
              {"do": "sleep", "ms": 1500}, *shot("transfers"), *up(), *up()]
# An audio file played from the drive.
steps += [*folder("Music"), row("tone.wav"),
          {"do": "waitText", "name": "mediaPlayerScreen", "contains": "tone", "timeoutMs": 60000},
          {"do": "sleep", "ms": 500}]
with open(out, "w") as f:
    json.dump(steps, f, ensure_ascii=False)
PY

cd "$home/home"
status=0
env HOME="$home/home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
    XDG_RUNTIME_DIR="$home/runtime" QT_QPA_PLATFORM=xcb QT_QPA_PLATFORMTHEME= "${extra_env[@]}" \
    xvfb-run -a -s "-screen 0 1400x900x24" "$driver" "$work/script.json" >"$work/driver.log" 2>&1 || status=$?
if [[ $status != 0 ]]; then
    echo "the window failed ($status):"
    tail -n 40 "$work/driver.log"
    [[ ! -f $work/browser.log ]] || tail -n 20 "$work/browser.log"
    exit 1
fi

# The picture is in the media library, the upload arrived byte for byte, the song is still on the drive.
python3 - "$home/data/Vantrel/media_library.json" "$library_file" "$drive_copy" <<'PY'
import hashlib, json, sys
library, library_file, drive_copy = sys.argv[1:]
text = open(library, encoding="utf-8").read()
assert "holiday-1.png" in text, "the downloaded picture is not in the media library"
digest = lambda path: hashlib.sha256(open(path, "rb").read()).hexdigest()
assert digest(library_file) == digest(f"{drive_copy}/holiday-1.png"), "the upload differs from the library file"
import os
assert os.path.exists(f"{drive_copy}/Music/tone.wav"), "playing the song took it off the drive"
PY
grep -q "script passed" "$work/driver.log"
echo "cloud road against $drive passed"
