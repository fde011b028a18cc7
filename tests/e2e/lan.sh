# Sourced by the tests that run copies of the program on a simulated LAN.
#
# make_lan PREFIX NET GATEWAY HOST...: a switch namespace PREFIX-sw holding a bridge, and for
# each HOST a namespace PREFIX-HOST whose lan0 (a veth into the bridge) is NET.K/24, K counting
# from 1 in the order given, with loopback up and a default route: through NET.GATEWAY, or out of
# lan0 with no gateway when GATEWAY is "-". Every namespace made is appended to the array
# `namespaces`, which the test removes when it ends. Says what failed and returns 1 on failure.
#
# listen_on_lan NS SECONDS HOST_NS...: records every datagram to the session port heard in NS
# for SECONDS into $work/heard.txt (`heard`), the recorder's pid in `listener_pid`; then waits
# up to 10 s for a probe broadcast from each HOST_NS to be heard there. Uses the test's `wire`
# (session_wire.py), `port`, `work`, `hex` and `wait_for` (common.sh). Says which host was not
# heard and returns 1.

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

listen_on_lan() {
    local ns=$1 seconds=$2 host
    shift 2
    heard="$work/heard.txt"
    : >"$heard"
    ip netns exec "$ns" python3 "$wire" listen "$port" "$heard" "$seconds" >"$work/listener.log" 2>&1 &
    listener_pid=$!
    for host in "$@"; do
        wait_for 10 lan_probe_heard "$host" || {
            echo "broadcasts from $host do not reach the listener"
            return 1
        }
    done
}

lan_probe_heard() {
    ip netns exec "$1" python3 "$wire" probe "$port" "probe $1" && grep -q "$(hex "probe $1")" "$heard"
}
