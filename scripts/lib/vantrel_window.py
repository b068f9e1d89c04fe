#!/usr/bin/env python3
"""Runs one Vantrel window on the current X display, takes screenshots of it, closes it as a user
would and checks that it ended well.

Usage: vantrel_window.py --binary PATH --home DIR [--language CODE] [--theme MODE]
                         [--shot FILE@MS ...] [--run-ms MS] [--keep-open]

DIR holds the instance's home and XDG folders (made when missing). Each --shot is taken MS
milliseconds after the first painted frame. After --run-ms (default: the last shot) the window gets a
close request; the process must then end with status 0 (within a minute), and every JSON file it keeps
must still parse. Exits non-zero with a reason on any failure."""
import argparse
import json
import os
import pathlib
import subprocess
import sys
import threading
import time

HERE = pathlib.Path(__file__).resolve().parent
FIRST_FRAME_LINE = "first frame painted"
# A loaded machine delays a start, a step or an end by seconds; a minute in which nothing happens is a
# hang.
HANG_SECONDS = 60


def instance_environment(home: pathlib.Path) -> dict:
    env = dict(os.environ)
    for name, sub in (("HOME", "home"), ("XDG_DATA_HOME", "data"), ("XDG_CONFIG_HOME", "config"),
                      ("XDG_CACHE_HOME", "cache"), ("XDG_RUNTIME_DIR", "runtime")):
        folder = home / sub
        folder.mkdir(parents=True, exist_ok=True, mode=0o700)
        env[name] = str(folder)
    env["QT_LOGGING_RULES"] = "vantrel.host.info=true"
    env.pop("QT_QPA_PLATFORM", None)
    return env


def seed_settings(home: pathlib.Path, language, theme):
    if language is None and theme is None:
        return
    folder = home / "data" / "Vantrel"
    folder.mkdir(parents=True, exist_ok=True, mode=0o700)
    settings_file = folder / "settings.json"
    settings = json.loads(settings_file.read_text()) if settings_file.exists() else {}
    if language:
        settings["languageCode"] = language
    if theme:
        settings["themeMode"] = theme
    settings_file.write_text(json.dumps(settings))


def window_of(pid: int, deadline: float) -> str:
    while time.monotonic() < deadline:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                               capture_output=True, text=True)
        ids = found.stdout.split()
        if ids:
            return ids[-1]
        time.sleep(0.05)
    raise SystemExit("no visible window of the process appeared")


def check_persisted_files(home: pathlib.Path):
    checked = 0
    for path in (home / "data" / "Vantrel").rglob("*.json"):
        try:
            json.loads(path.read_text(encoding="utf-8"))
        except (ValueError, UnicodeDecodeError) as error:
            raise SystemExit(f"persisted file {path} does not parse: {error}")
        checked += 1
    return checked


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--home", required=True, type=pathlib.Path)
    parser.add_argument("--language")
    parser.add_argument("--theme", choices=["system", "light", "dark"])
    parser.add_argument("--shot", action="append", default=[])
    parser.add_argument("--run-ms", type=int)
    args = parser.parse_args()

    shots = []
    for shot in args.shot:
        file_name, _, at_ms = shot.rpartition("@")
        shots.append((int(at_ms), pathlib.Path(file_name)))
    shots.sort()
    run_ms = args.run_ms if args.run_ms is not None else (shots[-1][0] if shots else 1000)

    args.home.mkdir(parents=True, exist_ok=True)
    seed_settings(args.home, args.language, args.theme)
    started = time.monotonic()
    process = subprocess.Popen([args.binary], env=instance_environment(args.home), stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True)
    first_frame = threading.Event()
    log_lines = []

    def read_log():
        for line in process.stdout:
            log_lines.append(line.rstrip())
            if FIRST_FRAME_LINE in line:
                first_frame.set()

    reader = threading.Thread(target=read_log, daemon=True)
    reader.start()
    try:
        if not first_frame.wait(HANG_SECONDS):
            raise SystemExit(f"the window painted no frame within {HANG_SECONDS} s")
        shown_at = time.monotonic()
        print(f"first frame after {int((shown_at - started) * 1000)} ms")
        window = window_of(process.pid, time.monotonic() + HANG_SECONDS)
        for at_ms, file_name in shots:
            time.sleep(max(0.0, shown_at + at_ms / 1000 - time.monotonic()))
            file_name.parent.mkdir(parents=True, exist_ok=True)
            subprocess.run(["import", "-window", window, str(file_name)], check=True)
            print(f"screenshot {file_name}")
        time.sleep(max(0.0, shown_at + run_ms / 1000 - time.monotonic()))
        if process.poll() is not None:
            raise SystemExit(f"the process ended by itself with status {process.returncode}")
        subprocess.run([sys.executable, str(HERE / "x11_close_window.py"), window], check=True)
        try:
            status = process.wait(HANG_SECONDS)
        except subprocess.TimeoutExpired:
            raise SystemExit(f"the process did not end within {HANG_SECONDS} s of the close request")
        reader.join(5)
        if status != 0:
            raise SystemExit(f"the process ended with status {status}")
        print(f"closed with status 0; {check_persisted_files(args.home)} persisted files parse")
    except SystemExit:
        if process.poll() is None:
            process.kill()
        print("\n".join(log_lines[-40:]), file=sys.stderr)
        raise


if __name__ == "__main__":
    main()
