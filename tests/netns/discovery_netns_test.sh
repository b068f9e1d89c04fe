#!/usr/bin/env bash
# Two discovery nodes on a private two-host LAN made of network namespaces, so that beacons,
# multicast and probes never reach the machine's real network.
#
# Usage: discovery_netns_test.sh CASE DISCOVERY_NODE
#   CASE: beacons | mdns | probe | foreign_mdns
#
# The LAN comes from scripts/lib/two_host_lan.sh; the namespaces are removed when the script ends,
# also on failure.
# Exits 77 (skipped) without root or without `ip netns`.
set -euo pipefail

readonly case_name=${1:?case}
readonly node=${2:?discovery_node}
readonly here=$(cd "$(dirname "$0")" && pwd)
readonly beacon_interval_ms=2000
readonly probe_cycle_ms=12000

source "$here/../../scripts/lib/two_host_lan.sh"
if ! lan_available || ! command -v python3 >/dev/null; then
    echo "SKIP: network namespaces need root, ip netns and python3"
    exit 77
fi

# Unique per run, so tests can run in parallel.
readonly ns_a="vdisc-${case_name}-a-$$"
readonly ns_b="vdisc-${case_name}-b-$$"
readonly work=$(mktemp -d)
pids=()

cleanup() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    lan_remove "$ns_a" "$ns_b"
    rm -rf "$work"
}
trap cleanup EXIT

# A machine that cannot build the two hosts (no veth, no namespace rights) cannot run the test.
if ! lan_create "$ns_a" "$ns_b"; then
    echo "SKIP: cannot build the namespace LAN"
    exit 77
fi

# run_node SIDE RUN-MS FLAGS...: starts discovery_node in the side's namespace, output in $work.
run_node() {
    local side=$1 run_ms=$2
    shift 2
    local ns_var="ns_$side"
    ip netns exec "${!ns_var}" "$node" --peer-id "ts-windows-node$side" --name "Node $side" \
        --exit-after-ms "$run_ms" "$@" >"$work/$side.out" 2>"$work/$side.err" &
    pids+=($!)
}

wait_for_nodes() {
    local pid status=0
    for pid in "${pids[@]}"; do
        wait "$pid" || status=$?
    done
    pids=()
    return $status
}

show_logs() {
    local side
    for side in a b; do
        echo "--- node $side output"
        cat "$work/$side.out" || true
        echo "--- node $side errors"
        cat "$work/$side.err" || true
    done
}

# check SIDE LIMIT-MS [--never ID]...: the side's node saw the other node in time.
check() {
    local side=$1 limit=$2
    shift 2
    local other=$([[ $side == a ]] && echo b || echo a)
    local other_address=$([[ $other == a ]] && echo "$LAN_ADDRESS_A" || echo "$LAN_ADDRESS_B")
    python3 "$here/check_sightings.py" "$work/$side.out" "node $side" "ts-windows-node$other" \
        "$other_address" 45322 "$limit" "$@"
}

status=0
case $case_name in
beacons | mdns)
    # Each node hears the other's first beacon or announcement after start, at the latest one
    # beacon interval later.
    limit=$((beacon_interval_ms + 1500))
    run_node a 6000 "--$case_name"
    run_node b 6000 "--$case_name"
    wait_for_nodes || status=$?
    check a "$limit" || status=1
    check b "$limit" || status=1
    ;;
probe)
    # The first scan may run before the other node listens; the next one begins a cycle later.
    limit=$((probe_cycle_ms + 3000))
    run_node a 17000 --probe
    run_node b 17000 --probe
    wait_for_nodes || status=$?
    check a "$limit" || status=1
    check b "$limit" || status=1
    ;;
foreign_mdns)
    limit=$((beacon_interval_ms + 1500))
    run_node a 6000 --mdns
    run_node b 6000 --mdns
    ip netns exec "$ns_b" python3 "$here/send_foreign_mdns.py" "$LAN_ADDRESS_B" 5 &
    pids+=($!)
    wait_for_nodes || status=$?
    check a "$limit" --never ts-windows-ghost1 --never ts-windows-ghost2 || status=1
    # The well-formed crafted instance shows that the crafted packets did reach node a.
    python3 "$here/check_sightings.py" "$work/a.out" "node a" ts-windows-crafted "$LAN_ADDRESS_B" 45322 6000 || status=1
    ;;
*)
    echo "unknown case: $case_name" >&2
    exit 2
    ;;
esac

if [[ $status -ne 0 ]]; then
    show_logs
fi
exit $status
