#!/usr/bin/env python3
"""Follows the JSON lines of one running discovery_node while a flood of made-up ids comes from one address.

Usage: check_flood.py OUTPUT NODE-NAME FLOOD-PID --keeps ID@ADDRESS --source ADDRESS --bound N
                      --flood-prefix PREFIX

From the first list naming a flood id to the end of the output (read until the flood sender FLOOD-PID
has ended): every list names each --keeps peer at its address, and holds at most --bound entries at
the --source address. Fails at once on the first list that does not. After the flood, the lists from
its first to its last are at most two a second of the node's own clock (one at once and one folded,
per address), with a little slack for the seconds at both ends.
"""
import argparse
import json
import sys
import time

from check_sightings import node_running

POLL_SECONDS = 0.1
# Lists from the flooding address per second of the node's clock, and what the ends may add.
LISTS_PER_SECOND = 2
SLACK_LISTS = 4


def expected_peer(text):
    peer_id, _, address = text.partition("@")
    if not peer_id or not address:
        raise argparse.ArgumentTypeError(f"not ID@ADDRESS: {text!r}")
    return peer_id, address


class FloodCheck:
    def __init__(self, args):
        self.args = args
        self.flood_times = []  # elapsedMs of each list naming a flood id
        self.checked = 0

    def add_line(self, text):
        """None while the line passes, else what is wrong with it."""
        event = json.loads(text)
        peers = event["peers"]
        flooded = any(peer["id"].startswith(self.args.flood_prefix) for peer in peers)
        if flooded:
            self.flood_times.append(event["elapsedMs"])
        if not self.flood_times:
            return None
        self.checked += 1
        sightings = {(peer["id"], peer["address"]) for peer in peers}
        for peer in self.args.keeps:
            if peer not in sightings:
                return f"a list at {event['elapsedMs']} ms during the flood lacks {peer[0]} at {peer[1]}"
        at_source = sum(1 for peer in peers if peer["address"] == self.args.source)
        if at_source > self.args.bound:
            return f"a list at {event['elapsedMs']} ms holds {at_source} peers at {self.args.source}"
        return None

    def list_count_problem(self):
        if not self.flood_times:
            return "no list named a flood id: the flood never arrived"
        span_seconds = (self.flood_times[-1] - self.flood_times[0]) / 1000
        allowed = LISTS_PER_SECOND * span_seconds + SLACK_LISTS
        print(f"{len(self.flood_times)} lists named flood ids over {span_seconds:.1f} s "
              f"({self.checked} lists checked)")
        if len(self.flood_times) > allowed:
            return f"{len(self.flood_times)} lists over {span_seconds:.1f} s, more than {allowed:.0f}"
        return None


def follow(args, check):
    pending = ""
    with open(args.output, encoding="utf-8") as stream:
        while True:
            sender_running = node_running(args.flood_pid)
            chunk = stream.read()
            if chunk:
                pending += chunk
                *lines, pending = pending.split("\n")
                for text in lines:
                    try:
                        problem = check.add_line(text)
                    except (ValueError, KeyError):
                        problem = f"a line is not a peer list: {text[:200]!r}"
                    if problem:
                        return problem
            elif not sender_running:
                return check.list_count_problem()
            else:
                time.sleep(POLL_SECONDS)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("output")
    parser.add_argument("node")
    parser.add_argument("flood_pid", type=int)
    parser.add_argument("--keeps", type=expected_peer, action="append", required=True, metavar="ID@ADDRESS")
    parser.add_argument("--source", required=True)
    parser.add_argument("--bound", type=int, required=True)
    parser.add_argument("--flood-prefix", required=True)
    args = parser.parse_args(argv[1:])

    problem = follow(args, FloodCheck(args))
    if problem:
        print(f"{args.node}: {problem}")
        return 1
    print(f"{args.node}: kept every peer and its bound through the flood")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
