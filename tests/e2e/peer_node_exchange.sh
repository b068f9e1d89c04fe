#!/usr/bin/env bash
# Two peer_node processes on 127.0.0.1: B connects to A and sends a text message. Passes when both
# report the connection with the other's profile, A reports the message, and both stop cleanly.
# Usage: peer_node_exchange.sh <path to peer_node>
set -euo pipefail

node_binary=${1:?usage: peer_node_exchange.sh <path to peer_node>}
work=$(mktemp -d)
pid_a=""
pid_b=""

cleanup() {
    for pid in $pid_a $pid_b; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in $pid_a $pid_b; do
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

show_output() {
    for name in a b; do
        echo "--- node $name stdout" >&2
        cat "$work/$name.out" >&2 || true
        echo "--- node $name stderr" >&2
        cat "$work/$name.err" >&2 || true
    done
}

"$node_binary" --peer-id ts-windows-e2e-a --name "Node A" --listen-host 127.0.0.1 --port 0 \
    >"$work/a.out" 2>"$work/a.err" </dev/null &
pid_a=$!

# A's first line names its port. The waits below judge what comes, not how fast: each fails only when
# nothing more has come for a minute.
readonly stall_seconds=60
if ! port_a=$(python3 - "$work/a.out" "$pid_a" "$stall_seconds" <<'EOF'
import json, sys, time
output_path, pid, stall_seconds = sys.argv[1], sys.argv[2], int(sys.argv[3])


def running():
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rpartition(")")[2].split()[0] != "Z"
    except FileNotFoundError:
        return False


started = time.monotonic()
while time.monotonic() - started <= stall_seconds:
    with open(output_path) as output:
        first = output.readline()
    if first.endswith("\n"):
        line = json.loads(first)
        if line.get("event") == "listening" and isinstance(line.get("port"), int) and line["port"] > 0:
            print(line["port"])
            sys.exit(0)
        sys.exit("unexpected first line: " + first)
    if not running():
        sys.exit("node A ended without reporting its port")
    time.sleep(0.05)
sys.exit(f"node A did not report its port within {stall_seconds} s")
EOF
); then
    show_output
    exit 1
fi

"$node_binary" --peer-id ts-windows-e2e-b --name "Node B" --listen-host 127.0.0.1 --port 0 \
    --connect "127.0.0.1:${port_a}:ts-windows-e2e-a" --send-text "hello from b" \
    >"$work/b.out" 2>"$work/b.err" </dev/null &
pid_b=$!

if ! python3 - "$work/a.out" "$work/b.out" "$stall_seconds" <<'EOF'
import json, sys, time

A, B, TEXT = "ts-windows-e2e-a", "ts-windows-e2e-b", "hello from b"


def read_lines(path):
    with open(path) as output:
        return [json.loads(raw) for raw in output if raw.endswith("\n")]


def links(lines, peer, state):
    return [l for l in lines if l.get("event") == "link" and l.get("peerId") == peer and l.get("state") == state]


def hellos(lines, peer):
    # A `connected` event that carries the peer's profile (its hello), not a bare state change.
    return [l for l in links(lines, peer, "connected") if l.get("stableDeviceId") and not l.get("message")]


def received(lines):
    return [l for l in links(lines, B, "connected") if (l.get("message") or {}).get("text") == TEXT]


stall_seconds = int(sys.argv[3])
seen = 0
changed_at = time.monotonic()
while True:
    a, b = read_lines(sys.argv[1]), read_lines(sys.argv[2])
    sent = [l for l in b if l.get("event") == "sent"]
    if received(a) and hellos(a, B) and hellos(b, A) and sent:
        break
    if len(a) + len(b) != seen:
        seen = len(a) + len(b)
        changed_at = time.monotonic()
    elif time.monotonic() - changed_at > stall_seconds:
        sys.exit(f"the exchange stopped short: neither node reported anything for {stall_seconds} s")
    time.sleep(0.05)

problems = []


def expect(condition, text):
    if not condition:
        problems.append(text)


port_a = a[0]["port"]
port_b = b[0]["port"]
expect(b[0].get("event") == "listening", "node B's first line is not 'listening'")

event = received(a)[0]
message = event["message"]
expect(event["name"] == "Node B", "message event: name")
expect(event["stableDeviceId"] == "sd-" + B, "message event: stableDeviceId")
expect(event["platform"] == "windows", "message event: platform")
expect(event["port"] == port_b, "message event: port of B's server")
expect(message["kind"] == "text", "message: kind")
expect(message["direction"] == "incoming", "message: direction")
expect(message["status"] == "received", "message: status")
expect(message["contactId"] == B, "message: contactId")
expect(message["id"].startswith("local-"), "message: id")
expect(event["fileTransfer"] is None, "message event: fileTransfer")

expect(hellos(a, B)[0]["name"] == "Node B", "A's hello event: name")
expect(hellos(b, A)[0]["name"] == "Node A", "B's hello event: name")
expect(hellos(b, A)[0]["port"] == port_a, "B's hello event: port of A's server")
expect([l["state"] for l in links(b, A, "connecting")] == ["connecting"], "B reported 'connecting' once")
expect({"event": "connect", "peerId": A, "ok": True} in b, "B's connect succeeded")
expect(sent[0] == {"event": "sent", "messageId": message["id"], "ok": True}, "B's send succeeded with the same id")
expect(not links(a, B, "disconnected") and not links(b, A, "disconnected"), "no disconnect before the stop")

if problems:
    sys.exit("\n".join(problems))
EOF
then
    show_output
    exit 1
fi

# Both stop cleanly on SIGTERM.
status=0
for pid in $pid_a $pid_b; do
    kill -TERM "$pid"
    if ! wait "$pid"; then
        echo "a node did not exit cleanly" >&2
        status=1
    fi
done
pid_a=""
pid_b=""
if [ "$status" -ne 0 ]; then
    show_output
fi
exit "$status"
