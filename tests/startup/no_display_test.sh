#!/bin/bash
# The built program started without a display that answers: it says so in one line on standard
# error and exits with status 1 (no abort, no advice to reinstall). With a display that answers,
# or a platform that needs none, it starts and keeps running. Every run is bounded by timeout.
# Usage: no_display_test.sh PEBBLECAST
set -u
exe=$1
work=$(mktemp -d)
xvfb_pid=
cleanup() {
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/home" "$work/run"
chmod 700 "$work/run"
failures=0

# A display number that no server holds, as a file or an abstract socket.
free_display() {
    local n
    for n in $(seq 150 199); do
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
    env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_RUNTIME_DIR="$work/run" "$@" \
        timeout "$seconds" "$exe" >"$work/$name.out" 2>"$work/$name.err"
    rc=$?
    err=$(cat "$work/$name.err")
}

# refused NAME EXPECTED-TEXT VAR=VALUE...
refused() {
    local name=$1 expected=$2
    shift 2
    start "$name" 20 "$@"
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

n=$(free_display) || { echo "no free display number"; exit 77; }

refused nothing_set "WAYLAND_DISPLAY is not set and DISPLAY is not set"
refused x_display_without_server "X display :$n does not answer" DISPLAY=":$n"
refused wayland_display_without_compositor "Wayland display wayland-none does not answer" WAYLAND_DISPLAY=wayland-none
refused x11_platform_without_display "DISPLAY is not set" QT_QPA_PLATFORM=xcb WAYLAND_DISPLAY=wayland-none
refused wayland_platform_without_compositor "Wayland display wayland-0 does not answer" QT_QPA_PLATFORM=wayland
refused both_named_neither_answers "X display :$n does not answer and Wayland display wayland-none does not answer" \
    QT_QPA_PLATFORM="xcb;wayland" DISPLAY=":$n" WAYLAND_DISPLAY=wayland-none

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
else
    echo "skip x_display_that_answers: no Xvfb"
fi

[[ $failures -eq 0 ]]
