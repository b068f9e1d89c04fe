#!/usr/bin/env python3
"""Multicasts crafted multicast DNS responses inside a test namespace, never on a real network.

Usage: send_foreign_mdns.py ADDRESS

Each packet announces three instances whose host resolves to ADDRESS, link port 45322:
  - "ghost1._foreign._tcp.local": another service type, although its TXT carries an "id" and the
    discovery protocol (must be ignored);
  - "ghost2._tessary._tcp.local": the right service type, but its TXT lacks the protocol (ignored);
  - "crafted._tessary._tcp.local": a well-formed instance (must be found: it shows the packets arrive).
The packets go from port 5353 to 224.0.0.251:5353 every 300 ms until the sender is stopped, so a node
that starts late on a loaded machine still hears them.
"""
import socket
import struct
import sys
import time

PORT = 45322
GROUP = "224.0.0.251"
TYPE_A, TYPE_PTR, TYPE_TXT, TYPE_SRV = 1, 12, 16, 33
CLASS_IN = 1
TTL = 120


def name(text):
    encoded = b""
    for label in text.split("."):
        raw = label.encode()
        encoded += bytes([len(raw)]) + raw
    return encoded + b"\0"


def record(owner, rtype, rdata):
    return name(owner) + struct.pack("!HHIH", rtype, CLASS_IN, TTL, len(rdata)) + rdata


def txt(entries):
    return b"".join(bytes([len(entry.encode())]) + entry.encode() for entry in entries)


def instance(service, label, entries, host):
    full = f"{label}.{service}"
    return [
        record(service, TYPE_PTR, name(full)),
        record(full, TYPE_SRV, struct.pack("!HHH", 0, 0, PORT) + name(host)),
        record(full, TYPE_TXT, txt(entries)),
    ]


def packet(address):
    host = "ghost-host.local"
    records = []
    records += instance("_foreign._tcp.local", "ghost1",
                        ["protocol=tessary.discovery.v1", "id=ts-windows-ghost1", "name=Ghost"], host)
    records += instance("_tessary._tcp.local", "ghost2", ["id=ts-windows-ghost2", "name=Ghost"], host)
    records += instance("_tessary._tcp.local", "crafted",
                        ["protocol=tessary.discovery.v1", "id=ts-windows-crafted", "name=Crafted"], host)
    records.append(record(host, TYPE_A, socket.inet_aton(address)))
    header = struct.pack("!HHHHHH", 0, 0x8400, 0, len(records), 0, 0)
    return header + b"".join(records)


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    address = argv[1]
    sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    # Multicast DNS answers come from port 5353, which the node in this namespace shares.
    sender.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sender.bind(("0.0.0.0", 5353))
    sender.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 255)
    data = packet(address)
    while True:
        sender.sendto(data, (GROUP, 5353))
        time.sleep(0.3)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
