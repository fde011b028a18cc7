#!/usr/bin/env bash
# The board by keyboard and screen reader, on a real X server with the AT-SPI bus: Tab to the
# board, move with the arrows, Home, End and Ctrl+Home/End, place with Space and Shift+Space,
# empty with Delete, and read back through AT-SPI the focused cell's name, the names of all
# 361 cells of the board's table, the readout, the log's name, and a peer's chat line spoken
# as a notification (tests/e2e/atspi_board.py does the driving and the reading).
#
# Usage: accessibility_test.sh PATH_TO_PEBBLECAST
# Needs root (a network namespace), iproute2, Xvfb, xdotool, dbus-run-session, the AT-SPI bus
# (at-spi2-core) and python3-pyatspi; exits 77 (skipped) without them.
#
# The program runs inside a network namespace that this script makes and removes, with
# nothing in it but the loopback interface, and with a D-Bus session bus of its own, on which
# the AT-SPI bus is started; nothing is sent in the machine's own namespace.

set -u

program=${1:?usage: accessibility_test.sh PATH_TO_PEBBLECAST}
[[ -x $program ]] || { echo "not an executable: $program" >&2; exit 1; }

if [[ $(id -u) != 0 ]]; then
    echo "SKIP: network namespaces need root"
    exit 77
fi
for tool in Xvfb xdotool ip ss dbus-run-session; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is not installed"
        exit 77
    fi
done
# The system's Python: python3-pyatspi is installed for it, not for another python3 on PATH.
python=/usr/bin/python3
if ! "$python" -c 'import pyatspi' 2>/dev/null || [[ ! -x /usr/libexec/at-spi-bus-launcher ]]; then
    echo "SKIP: the AT-SPI bus or python3-pyatspi is not installed"
    exit 77
fi

work=$(mktemp -d)
namespace="pba11y$$"
xvfb_pid=
driver_pid=

cleanup() {
    [[ -n $driver_pid ]] && kill "$driver_pid" 2>/dev/null && wait "$driver_pid" 2>/dev/null
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    ip netns del "$namespace" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

source "$(dirname "$0")/common.sh"

# A display of our own, from :170 on.
source "$(dirname "$0")/xvfb.sh"
start_xvfb 170 209 1024x768x24 "$work/xvfb.log" || true
[[ -n $display ]] || { echo "FAIL: could not start Xvfb on any display from :170 to :209"; exit 1; }

ip netns add "$namespace" && ip -n "$namespace" link set lo up || { echo "FAIL: cannot make network namespace $namespace"; exit 1; }

# The toolkit's bridge to AT-SPI starts only when a screen reader is said to run, or when
# asked to always; the session bus of dbus-run-session starts the AT-SPI bus on demand. The
# driver is bounded: it gives up on every wait after a few seconds, and the whole run after
# three minutes.
mkdir -m 700 "$work/runtime"
ip netns exec "$namespace" env -u QT_QPA_PLATFORM -u DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM=xcb \
    QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 DISPLAY="$display" \
    XDG_RUNTIME_DIR="$work/runtime" LANG=C.UTF-8 \
    timeout 180 dbus-run-session -- "$python" "$(dirname "$0")/atspi_board.py" "$program" "$work/app.log" \
    >"$work/driver.log" 2>&1 &
driver_pid=$!
wait "$driver_pid"
status=$?
driver_pid=
cat "$work/driver.log"
if ((status != 0)); then
    echo "--- app.log"
    tail -n 30 "$work/app.log"
    echo "FAIL: the AT-SPI checks failed (status $status)"
    exit 1
fi
echo "PASS"
