#!/bin/bash
# The built program started without a display that answers: it says so in one line on standard
# error and exits with status 1 (no abort, no advice to reinstall), also when the display takes
# the connection and never answers or its packets are dropped, within a few seconds. With a
# display that answers, or a platform that needs none, it starts and keeps running. Every run
# is bounded by timeout; every process the test starts is ended by its id.
# Usage: no_display_test.sh PEBBLECAST
set -u
exe=$1
work=$(mktemp -d)
xvfb_pid=
listener_pids=()
listener_paths=()
netns=
prefix=() # what a run is started through (a network namespace)
cleanup() {
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    local pid
    for pid in "${listener_pids[@]}"; do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    [[ ${#listener_paths[@]} -gt 0 ]] && rm -f "${listener_paths[@]}"
    [[ -n $netns ]] && ip netns del "$netns" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/home" "$work/run"
chmod 700 "$work/run"
failures=0

# A display number from $1 (150 if not given) that no server holds, as a file or an abstract
# socket.
free_display() {
    local n
    for n in $(seq "${1:-150}" 199); do
        [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] && continue
        ss -xl 2>/dev/null | grep -q "/tmp/.X11-unix/X$n\b" && continue
        echo "$n"
        return 0
    done
    return 1
}

# start NAME SECONDS VAR=VALUE...: runs the program with only the given environment (and a
# private home and runtime folder); sets rc and err.
start() {
    local name=$1 seconds=$2
    shift 2
    "${prefix[@]}" env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_RUNTIME_DIR="$work/run" "$@" \
        timeout "$seconds" "$exe" >"$work/$name.out" 2>"$work/$name.err"
    rc=$?
    err=$(cat "$work/$name.err")
}

# refused NAME EXPECTED-TEXT VAR=VALUE...: within `refuse_seconds` (a display that does not
# answer is given a few seconds).
refuse_seconds=20
refused() {
    local name=$1 expected=$2
    shift 2
    start "$name" "$refuse_seconds" "$@"
    local lines
    lines=$(wc -l <"$work/$name.err")
    if [[ $rc -ne 1 ]]; then
        echo "FAIL $name: exit status $rc, not 1; stderr: $err"
        failures=$((failures + 1))
    elif [[ $lines -ne 1 ]]; then
        echo "FAIL $name: $lines lines on stderr, not one: $err"
        failures=$((failures + 1))
    elif [[ $err != "pebblecast: no display to show the window on: "*"$expected"* ]]; then
        echo "FAIL $name: stderr does not say \"$expected\": $err"
        failures=$((failures + 1))
    else
        echo "ok   $name: $err"
    fi
}

# runs NAME VAR=VALUE...: the program is still running after three seconds (ended by timeout).
runs() {
    local name=$1
    shift
    start "$name" 3 "$@"
    if [[ $rc -ne 124 ]]; then
        echo "FAIL $name: ended with status $rc within three seconds; stderr: $err"
        failures=$((failures + 1))
    else
        echo "ok   $name: still running after three seconds"
    fi
}

# silent_listener PATH: a socket at PATH that takes every connection and never answers.
silent_listener() {
    local path=$1
    listener_paths+=("$path")
    timeout 100 /usr/bin/python3 -c '
import socket, sys
s = socket.socket(socket.AF_UNIX)
s.bind(sys.argv[1])
s.listen(16)
held = []
while True:
    held.append(s.accept()[0])
' "$path" &
    listener_pids+=($!)
    for _ in $(seq 50); do
        [[ -S $path ]] && return 0
        sleep 0.1
    done
    echo "FAIL the silent listener at $path did not start"
    failures=$((failures + 1))
    return 1
}

n=$(free_display) || { echo "no free display number"; exit 77; }

refused nothing_set "WAYLAND_DISPLAY is not set and DISPLAY is not set"
refused x_display_without_server "X display :$n does not answer" DISPLAY=":$n"
refused wayland_display_without_compositor "Wayland display wayland-none does not answer" WAYLAND_DISPLAY=wayland-none
refused x11_platform_without_display "DISPLAY is not set" QT_QPA_PLATFORM=xcb WAYLAND_DISPLAY=wayland-none
refused wayland_platform_without_compositor "Wayland display wayland-0 does not answer" QT_QPA_PLATFORM=wayland
refused both_named_neither_answers "X display :$n does not answer and Wayland display wayland-none does not answer" \
    QT_QPA_PLATFORM="xcb;wayland" DISPLAY=":$n" WAYLAND_DISPLAY=wayland-none

# Shown on one line, its control bytes escaped.
refused display_with_control_bytes "X display :$n\\n\\x1B[31m does not answer" DISPLAY=":$n"$'\n\e[31m'
refused display_with_an_8_bit_control "X display :$n\\xC2\\x9B2J does not answer" DISPLAY=":$n"$'\xC2\x9B2J'

# Displays that take the connection and never answer, or whose packets are dropped: refused
# within ten seconds, where the toolkit would have waited without end.
refuse_seconds=10
silent=$(free_display $((n + 1))) || { echo "no second free display number"; exit 77; }
if silent_listener "/tmp/.X11-unix/X$silent"; then
    refused x_display_that_never_answers "X display :$silent does not answer" DISPLAY=":$silent"
fi
if silent_listener "$work/run/wayland-silent"; then
    refused wayland_display_that_never_answers "Wayland display wayland-silent does not answer" \
        WAYLAND_DISPLAY=wayland-silent
fi
# An X server across a network whose packets vanish: a namespace of its own whose route to
# the server leads into a virtual cable whose far end takes no frame for that address (the
# server's hardware address is fixed, so nothing is asked either).
if [[ $(id -u) -eq 0 ]] && ip netns add "pebble-syn-$$" 2>/dev/null; then
    netns=pebble-syn-$$
    ip -n "$netns" link set lo up &&
        ip -n "$netns" link add drop0 type veth peer name drop1 &&
        ip -n "$netns" addr add 10.77.0.1/24 dev drop0 &&
        ip -n "$netns" link set drop1 up &&
        ip -n "$netns" link set drop0 up &&
        ip -n "$netns" neigh add 10.77.0.2 lladdr 02:00:00:00:77:02 dev drop0 nud permanent ||
        { echo "FAIL could not lay out the namespace $netns"; failures=$((failures + 1)); }
    prefix=(ip netns exec "$netns")
    refused x_display_whose_packets_are_dropped "X display 10.77.0.2:0 does not answer" DISPLAY=10.77.0.2:0
    prefix=()
    ip netns del "$netns"
    netns=
else
    echo "skip x_display_whose_packets_are_dropped: needs root for a network namespace"
fi
refuse_seconds=20

runs offscreen_platform QT_QPA_PLATFORM=offscreen
if command -v Xvfb >/dev/null; then
    Xvfb ":$n" -screen 0 800x600x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [[ -S /tmp/.X11-unix/X$n ]] && break
        sleep 0.1
    done
    # The server has no other client: it resets whenever the last one leaves, also between
    # the start-up check and the toolkit's own connection unless the check holds on.
    for round in 1 2 3; do
        runs "x_display_that_answers_$round" DISPLAY=":$n"
    done
    # The same server two seconds slow to answer each connection, through a relay: slow, but
    # within the time a display is given, so the window opens on it.
    slow=$(free_display $((silent + 1))) || { echo "no third free display number"; exit 77; }
    slow_path=/tmp/.X11-unix/X$slow
    listener_paths+=("$slow_path")
    timeout 100 /usr/bin/python3 -c '
import socket, sys, threading, time
listen_path, server_path = sys.argv[1], sys.argv[2]
def pump(src, dst, delay):
    try:
        first = True
        while True:
            data = src.recv(65536)
            if not data:
                break
            if first:
                time.sleep(delay)
                first = False
            dst.sendall(data)
    except OSError:
        pass
    for end in (src, dst):
        try:
            end.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
s = socket.socket(socket.AF_UNIX)
s.bind(listen_path)
s.listen(16)
while True:
    client = s.accept()[0]
    server = socket.socket(socket.AF_UNIX)
    server.connect(server_path)
    threading.Thread(target=pump, args=(client, server, 0), daemon=True).start()
    threading.Thread(target=pump, args=(server, client, 2), daemon=True).start()
' "$slow_path" "/tmp/.X11-unix/X$n" &
    listener_pids+=($!)
    for _ in $(seq 50); do
        [[ -S $slow_path ]] && break
        sleep 0.1
    done
    env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_RUNTIME_DIR="$work/run" DISPLAY=":$slow" \
        timeout 20 "$exe" >"$work/slow.out" 2>"$work/slow.err" &
    slow_pid=$!
    shown=0
    for _ in $(seq 150); do
        if xwininfo -display ":$n" -root -tree 2>/dev/null | grep -q '("pebblecast" "pebblecast")'; then
            shown=1
            break
        fi
        kill -0 "$slow_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill "$slow_pid" 2>/dev/null
    wait "$slow_pid" 2>/dev/null
    if [[ $shown -eq 1 ]]; then
        echo "ok   x_display_that_answers_slowly: the window opened"
    else
        echo "FAIL x_display_that_answers_slowly: no window; stderr: $(cat "$work/slow.err")"
        failures=$((failures + 1))
    fi
else
    echo "skip x_display_that_answers: no Xvfb"
fi

[[ $failures -eq 0 ]]
