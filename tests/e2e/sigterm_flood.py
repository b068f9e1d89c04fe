#!/usr/bin/env python3
"""A peer floods a Vantrel window with texts from 127.0.0.1 and the window gets SIGTERM half way: the
process must end with status 0 (within a minute), and every text it accepted must be in its message
store.
Runs on the current X display and network; sigterm_flood.sh puts it in a namespace of its own.

Usage: sigterm_flood.py --binary VANTREL --peer-node PEER_NODE --home DIR"""
import argparse
import json
import pathlib
import signal
import subprocess
import sys
import threading
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "scripts" / "lib"))
from vantrel_window import FIRST_FRAME_LINE, HANG_SECONDS, check_persisted_files, instance_environment  # noqa: E402

FLOOD_TEXTS = 3000
ACCEPTED_BEFORE_STOP = 300
FLOOD_PEER_ID = "ts-windows-flood1"


def wait_for(condition, what, progress=lambda: None):
    """The first true value of condition(); fails after HANG_SECONDS in which progress() did not change."""
    last, changed_at = progress(), time.monotonic()
    while True:
        value = condition()
        if value:
            return value
        now = progress()
        if now != last:
            last, changed_at = now, time.monotonic()
        elif time.monotonic() - changed_at > HANG_SECONDS:
            raise SystemExit(f"waiting for {what}: nothing changed for {HANG_SECONDS} s")
        time.sleep(0.05)


def listening_port(pid):
    listing = subprocess.run(["ss", "-Hltnp"], capture_output=True, text=True).stdout
    for line in listing.splitlines():
        if f"pid={pid}," in line:
            return int(line.split()[3].rsplit(":", 1)[1])
    return None


def read_json(path):
    try:
        return json.loads(path.read_text(encoding="utf-8"))
    except (OSError, ValueError):
        return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--peer-node", required=True)
    parser.add_argument("--home", required=True, type=pathlib.Path)
    args = parser.parse_args()

    data = args.home / "data" / "Vantrel"
    app = subprocess.Popen([args.binary], env=instance_environment(args.home), stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, text=True)
    app_log = []
    first_frame = threading.Event()

    def read_app_log():
        for line in app.stdout:
            app_log.append(line.rstrip())
            if FIRST_FRAME_LINE in line:
                first_frame.set()

    threading.Thread(target=read_app_log, daemon=True).start()
    node = None
    try:
        if not first_frame.wait(HANG_SECONDS):
            raise SystemExit(f"the window painted no frame within {HANG_SECONDS} s")
        port = wait_for(lambda: listening_port(app.pid), "the application's link to listen")
        identity = wait_for(lambda: read_json(data / "identity.json"), "identity.json")
        peer_id = identity["peerId"]

        node = subprocess.Popen([args.peer_node, "--peer-id", FLOOD_PEER_ID, "--connect",
                                 f"127.0.0.1:{port}:{peer_id}", "--send-text", "flood",
                                 "--send-count", str(FLOOD_TEXTS)],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        accepted = set()
        refused = []

        def read_node():
            for line in node.stdout:
                event = json.loads(line)
                decision = event.get("fileTransfer") or {}
                if decision.get("type") == "decision":
                    (accepted.add if decision.get("accepted") else refused.append)(decision["id"])

        node_reader = threading.Thread(target=read_node, daemon=True)
        node_reader.start()
        wait_for(lambda: len(accepted) >= ACCEPTED_BEFORE_STOP, f"{ACCEPTED_BEFORE_STOP} acceptances",
                 progress=lambda: len(accepted))

        app.send_signal(signal.SIGTERM)
        try:
            status = app.wait(HANG_SECONDS)
        except subprocess.TimeoutExpired:
            raise SystemExit(f"the process did not end within {HANG_SECONDS} s of SIGTERM")
        # Acceptances already on their way arrive; then the node ends with its stdin.
        time.sleep(1)
        node.stdin.close()
        node.wait(HANG_SECONDS)
        node_reader.join(5)
        if status != 0:
            raise SystemExit(f"the process ended with status {status} after SIGTERM")

        store = read_json(data / "messages.json")
        if store is None:
            raise SystemExit("messages.json is missing or does not parse")
        stored = {message.get("id") for message in store.get("messages", [])}
        missing = sorted(accepted - stored)
        print(f"SIGTERM after {len(accepted)} acceptances (of {FLOOD_TEXTS} texts sent, {len(refused)} refused); "
              f"status 0; {len(stored)} messages stored, {check_persisted_files(args.home)} persisted files parse")
        if missing:
            raise SystemExit(f"{len(missing)} accepted texts are not stored, e.g. {missing[:3]}")
    except SystemExit:
        for process in (app, node):
            if process and process.poll() is None:
                process.kill()
        print("\n".join(app_log[-40:]), file=sys.stderr)
        raise


if __name__ == "__main__":
    main()
