#!/usr/bin/env bash
# Two discovery nodes on a private two-host LAN made of network namespaces, so that beacons,
# multicast and probes never reach the machine's real network.
#
# Usage: discovery_netns_test.sh CASE DISCOVERY_NODE
#   CASE: beacons | mdns | probe | foreign_mdns | flood
#
# The LAN comes from scripts/lib/two_host_lan.sh; the namespaces are removed when the script ends,
# also on failure.
# Exits 77 (skipped) without root or without `ip netns`.
set -euo pipefail

readonly case_name=${1:?case}
readonly node=${2:?discovery_node}
readonly here=$(cd "$(dirname "$0")" && pwd)
readonly link_port=45322

source "$here/../../scripts/lib/two_host_lan.sh"
if ! lan_available || ! command -v python3 >/dev/null; then
    echo "SKIP: network namespaces need root, ip netns and python3"
    exit 77
fi

# Unique per run, so tests can run in parallel.
readonly ns_a="vdisc-${case_name}-a-$$"
readonly ns_b="vdisc-${case_name}-b-$$"
readonly work=$(mktemp -d)
declare -A node_pids=()
helper_pids=()

cleanup() {
    local pid
    for pid in "${node_pids[@]}" "${helper_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${node_pids[@]}" "${helper_pids[@]}"; do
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

# run_node SIDE FLAGS...: starts discovery_node in the side's namespace until it is stopped, output in
# $work.
run_node() {
    local side=$1
    shift
    local ns_var="ns_$side"
    ip netns exec "${!ns_var}" "$node" --peer-id "ts-windows-node$side" --name "Node $side" "$@" \
        >"$work/$side.out" 2>"$work/$side.err" &
    node_pids[$side]=$!
}

# stop_nodes: stops both nodes; non-zero when one of them did not end cleanly.
stop_nodes() {
    local side status=0
    for side in "${!node_pids[@]}"; do
        kill -TERM "${node_pids[$side]}" 2>/dev/null || true
    done
    for side in "${!node_pids[@]}"; do
        wait "${node_pids[$side]}" || status=$?
    done
    node_pids=()
    return $status
}

show_logs() {
    local side
    for side in a b; do
        echo "--- node $side output (its last lists)"
        tail -n 20 "$work/$side.out" | cut -c 1-2000 || true
        echo "--- node $side errors"
        cat "$work/$side.err" || true
    done
}

# sees SIDE [--sees ID@ADDRESS:PORT]... [--never ID]...: waits until the side's node lists the other
# node (and the given peers) at the link port. However slowly the nodes start, the wait goes on while
# the lists keep changing.
sees() {
    local side=$1
    shift
    local other=$([[ $side == a ]] && echo b || echo a)
    local other_address=$([[ $other == a ]] && echo "$LAN_ADDRESS_A" || echo "$LAN_ADDRESS_B")
    python3 "$here/check_sightings.py" "$work/$side.out" "node $side" "${node_pids[$side]}" \
        --sees "ts-windows-node$other@$other_address:$link_port" "$@"
}

status=0
case $case_name in
beacons | mdns | probe)
    # Each node lists the other once a beacon, an announcement or a probe answer comes through; a probe
    # scan that ran before the other node listened is made up by the next one, a 12 s pause later.
    run_node a "--$case_name"
    run_node b "--$case_name"
    sees a || status=1
    sees b || status=1
    ;;
foreign_mdns)
    run_node a --mdns
    run_node b --mdns
    ip netns exec "$ns_b" python3 "$here/send_foreign_mdns.py" "$LAN_ADDRESS_B" &
    helper_pids+=($!)
    # The well-formed crafted instance, which each packet carries after the ones node a must ignore,
    # shows that the crafted packets reached node a.
    sees a --sees "ts-windows-crafted@$LAN_ADDRESS_B:$link_port" \
        --never ts-windows-ghost1 --never ts-windows-ghost2 || status=1
    ;;
flood)
    # Host b also sends 1,000 beacons a second for 20 s, each under a new made-up id: node a keeps
    # listing node b throughout, holds at most its share from b's address, and stays calm.
    run_node a --beacons
    run_node b --beacons
    sees a || status=1
    if [[ $status -eq 0 ]]; then
        ip netns exec "$ns_b" python3 "$here/send_beacon_flood.py" "$LAN_ADDRESS_A" 1000 20 &
        flood_pid=$!
        helper_pids+=($flood_pid)
        python3 "$here/check_flood.py" "$work/a.out" "node a" "$flood_pid" \
            --keeps "ts-windows-nodeb@$LAN_ADDRESS_B" --source "$LAN_ADDRESS_B" --bound 8 \
            --flood-prefix ts-windows-flood- || status=1
    fi
    ;;
*)
    echo "unknown case: $case_name" >&2
    exit 2
    ;;
esac
stop_nodes || status=$?

if [[ $status -ne 0 ]]; then
    show_logs
fi
exit $status
