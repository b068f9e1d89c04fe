#!/usr/bin/env python3
"""Sends discovery beacons, each under a new made-up id, inside a test namespace, never on a real network.

Usage: send_beacon_flood.py TARGET RATE SECONDS

Sends RATE beacons a second to TARGET:45321 for SECONDS seconds, then exits: RATE * SECONDS beacons
in all, ids ts-windows-flood-0, ts-windows-flood-1, ...
"""
import json
import socket
import sys
import time

DISCOVERY_PORT = 45321
BATCHES_PER_SECOND = 100


def beacon(index):
    return json.dumps({
        "protocol": "tessary.discovery.v1",
        "id": f"ts-windows-flood-{index}",
        "stableDeviceId": f"sd-flood-{index}",
        "name": f"Flood {index}",
        "deviceName": "Windows",
        "platform": "windows",
        "port": 45322,
    }).encode()


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    target, rate, seconds = argv[1], int(argv[2]), float(argv[3])
    total = int(rate * seconds)
    per_batch = max(1, rate // BATCHES_PER_SECOND)
    sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    start = time.monotonic()
    for first in range(0, total, per_batch):
        # Paced by the clock: a slow moment sends its batches late, never more of them.
        due = start + first / rate
        if due > time.monotonic():
            time.sleep(due - time.monotonic())
        for index in range(first, min(first + per_batch, total)):
            sender.sendto(beacon(index), (target, DISCOVERY_PORT))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
