# Sourced by scripts and tests: a private two-host LAN made of network namespaces, so that discovery
# traffic (beacons, multicast, probes) never reaches the machine's real network.
#
# The hosts look like ordinary LAN hosts: one veth pair whose ends are both named lan0 (discovery
# skips interfaces named like virtual ones), private addresses 10.77.0.1/24 and 10.77.0.2/24, lo up,
# and a multicast route. Both ends are made inside their namespaces: no interface of the LAN ever
# exists outside them.

readonly LAN_ADDRESS_A=10.77.0.1
readonly LAN_ADDRESS_B=10.77.0.2

# lan_available: root and `ip netns` are there.
lan_available() {
    [[ $(id -u) -eq 0 ]] && command -v ip >/dev/null && ip netns list >/dev/null 2>&1
}

# lan_create NS_A NS_B: makes both namespaces and joins them; non-zero when the machine cannot.
lan_create() {
    local first=$1 second=$2 ns address
    ip netns add "$first" && ip netns add "$second" || return 1
    ip link add lan0 netns "$first" type veth peer name lan0 netns "$second" || return 1
    for ns in "$first" "$second"; do
        address=$([[ $ns == "$first" ]] && echo "$LAN_ADDRESS_A" || echo "$LAN_ADDRESS_B")
        ip -n "$ns" link set lo up &&
            ip -n "$ns" addr add "$address/24" dev lan0 &&
            ip -n "$ns" link set lan0 up &&
            ip -n "$ns" route add 224.0.0.0/4 dev lan0 || return 1
    done
}

# lan_remove NS...: removes the namespaces (and with them the veth pair); never fails.
lan_remove() {
    local ns
    for ns in "$@"; do
        ip netns del "$ns" 2>/dev/null || true
    done
}
