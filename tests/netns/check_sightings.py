#!/usr/bin/env python3
"""Follows the JSON lines of one running discovery_node until its peer lists name every expected peer.

Usage: check_sightings.py OUTPUT NODE-NAME NODE-PID --sees ID@ADDRESS:PORT... [--never ID]...

Passes once the lists have named each --sees peer at its address and port. Fails at once when a list
names a --never id, when the node exits first, and when its lists have not changed for STALL_SECONDS
while a peer is still missing: a slow machine only makes the wait longer. Prints when the node first
saw each peer, by its own clock.
"""
import argparse
import json
import sys
import time

# A loaded machine delays a node's next list by seconds; a minute without one means none is coming.
STALL_SECONDS = 60
POLL_SECONDS = 0.1


def expected_peer(text):
    peer_id, _, place = text.partition("@")
    address, _, port = place.rpartition(":")
    if not peer_id or not address or not port.isdigit():
        raise argparse.ArgumentTypeError(f"not ID@ADDRESS:PORT: {text!r}")
    return peer_id, address, int(port)


def node_running(pid):
    """False once the process is gone or only waits to be reaped."""
    try:
        with open(f"/proc/{pid}/stat", encoding="utf-8") as stat:
            return stat.read().rpartition(")")[2].split()[0] != "Z"
    except (FileNotFoundError, ProcessLookupError):
        # Gone before the open, or between the open and the read.
        return False


class Sightings:
    def __init__(self, expected, never):
        self.expected = expected
        self.never = never
        self.first_seen = {}
        self.ghosts = set()

    def add_line(self, text):
        event = json.loads(text)
        for peer in event["peers"]:
            self.ghosts.update({peer["id"]} & self.never)
            sighting = (peer["id"], peer["address"], peer["port"])
            if sighting in self.expected and sighting not in self.first_seen:
                self.first_seen[sighting] = event["elapsedMs"]

    def complete(self):
        return len(self.first_seen) == len(self.expected)

    def report(self, node):
        for sighting in self.expected:
            peer_id, address, port = sighting
            if sighting in self.first_seen:
                print(f"{node}: first saw {peer_id} at {address}:{port} after {self.first_seen[sighting]} ms")
            else:
                print(f"{node}: never saw {peer_id} at {address}:{port}")
        if self.ghosts:
            print(f"{node}: listed peers it must ignore: {sorted(self.ghosts)}")


def follow(output, node, pid, sightings):
    """Reads the node's lines as they come; True when every expected peer was seen and no ghost."""
    pending = ""
    last_change = time.monotonic()
    with open(output, encoding="utf-8") as stream:
        while True:
            running = node_running(pid)
            chunk = stream.read()
            if chunk:
                last_change = time.monotonic()
                pending += chunk
                *lines, pending = pending.split("\n")
                for text in lines:
                    try:
                        sightings.add_line(text)
                    except (ValueError, KeyError):
                        print(f"{node}: a line is not a peer list: {text!r}")
                        return False
            if sightings.ghosts:
                return False
            if sightings.complete():
                return True
            if not running:
                print(f"{node}: exited before it saw every expected peer")
                return False
            if time.monotonic() - last_change > STALL_SECONDS:
                print(f"{node}: its peer list has not changed for {STALL_SECONDS} s")
                return False
            time.sleep(POLL_SECONDS)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("output")
    parser.add_argument("node")
    parser.add_argument("pid", type=int)
    parser.add_argument("--sees", type=expected_peer, action="append", required=True, metavar="ID@ADDRESS:PORT")
    parser.add_argument("--never", action="append", default=[], metavar="ID")
    args = parser.parse_args(argv[1:])

    sightings = Sightings(args.sees, set(args.never))
    ok = follow(args.output, args.node, args.pid, sightings)
    sightings.report(args.node)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
