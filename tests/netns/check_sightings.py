#!/usr/bin/env python3
"""Reads the JSON lines of one discovery_node and checks when it first saw a peer.

Usage: check_sightings.py OUTPUT NODE-NAME PEER-ID ADDRESS PORT LIMIT-MS [--never ID]...

Passes when a list names PEER-ID at ADDRESS:PORT no later than LIMIT-MS after the node started, and
no list ever names one of the --never ids. Prints the time to the first sighting either way.
"""
import json
import sys


def main(argv):
    if len(argv) < 7:
        print(__doc__, file=sys.stderr)
        return 2
    output, node, peer_id, address, port, limit = argv[1:7]
    port, limit = int(port), int(limit)
    never = set()
    rest = argv[7:]
    while rest:
        if rest[0] != "--never" or len(rest) < 2:
            print(__doc__, file=sys.stderr)
            return 2
        never.add(rest[1])
        rest = rest[2:]

    first_seen = None
    ghosts = set()
    with open(output, encoding="utf-8") as lines:
        for number, text in enumerate(lines, 1):
            try:
                event = json.loads(text)
            except ValueError:
                print(f"{node}: line {number} is not JSON: {text!r}")
                return 1
            for peer in event["peers"]:
                ghosts.update({peer["id"]} & never)
                if first_seen is None and peer["id"] == peer_id and peer["address"] == address \
                        and peer["port"] == port:
                    first_seen = event["elapsedMs"]

    ok = True
    if first_seen is None:
        print(f"{node}: never saw {peer_id} at {address}:{port}")
        ok = False
    else:
        print(f"{node}: first saw {peer_id} at {address}:{port} after {first_seen} ms (limit {limit} ms)")
        ok = first_seen <= limit
    if ghosts:
        print(f"{node}: listed peers it must ignore: {sorted(ghosts)}")
        ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
