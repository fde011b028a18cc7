# Sourced by the tests that run copies of the program on a simulated LAN.
#
# make_lan PREFIX NET GATEWAY HOST...: a switch namespace PREFIX-sw holding a bridge, and for
# each HOST a namespace PREFIX-HOST whose lan0 (a veth into the bridge) is NET.K/24, K counting
# from 1 in the order given, with loopback up and a default route: through NET.GATEWAY, or out of
# lan0 with no gateway when GATEWAY is "-". Every namespace made is appended to the array
# `namespaces`, which the test removes when it ends. Says what failed and returns 1 on failure.

make_lan() {
    local prefix=$1 net=$2 gateway=$3 k=0 host ns
    shift 3
    local via=()
    [[ $gateway == - ]] || via=(via "$net.$gateway")
    local sw="$prefix-sw"
    lan_namespace "$sw" || return 1
    ip -n "$sw" link add br0 type bridge && ip -n "$sw" link set br0 up || {
        echo "cannot make the bridge in $sw"
        return 1
    }
    for host in "$@"; do
        k=$((k + 1))
        ns="$prefix-$host"
        lan_namespace "$ns" || return 1
        ip link add lan0 netns "$ns" type veth peer name "p$k" netns "$sw" &&
            ip -n "$sw" link set "p$k" master br0 && ip -n "$sw" link set "p$k" up &&
            ip -n "$ns" addr add "$net.$k/24" dev lan0 && ip -n "$ns" link set lan0 up &&
            ip -n "$ns" route add default "${via[@]}" dev lan0 || {
            echo "cannot attach $ns to the bridge"
            return 1
        }
    done
}

lan_namespace() {
    ip netns add "$1" && namespaces+=("$1") && ip -n "$1" link set lo up || {
        echo "cannot make network namespace $1"
        return 1
    }
}
