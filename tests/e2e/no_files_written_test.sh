#!/usr/bin/env bash
# The real program writes nothing but the board files the user saves: started as an ordinary
# user with a home and XDG folders of its own (the runtime folder included), all empty, it
# opens a session, saves a board through the Save As dialog, loads it back through the Open
# dialog and is closed through its window menu; the home and XDG folders are still empty, and
# the board's folder holds the board and nothing else.
#
# Usage: no_files_written_test.sh PATH_TO_PEBBLECAST
# Needs root (a network namespace, and the switch to the user nobody), iproute2, setpriv,
# Xvfb, xdotool and xwininfo; exits 77 (skipped) without them.
#
# The session is opened inside a network namespace that this script makes and removes, with
# nothing in it but the loopback interface; nothing is sent in the machine's own namespace.

set -u

program=${1:?usage: no_files_written_test.sh PATH_TO_PEBBLECAST}
[[ -x $program ]] || { echo "not an executable: $program" >&2; exit 1; }

if [[ $(id -u) != 0 ]]; then
    echo "SKIP: network namespaces need root"
    exit 77
fi
for tool in Xvfb xdotool xwininfo ip setpriv ss; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is not installed"
        exit 77
    fi
done

user_id=65534 # nobody
work=$(mktemp -d)
namespace="pbnofiles$$"
xvfb_pid=
app_pid=
failures=0

cleanup() {
    local i
    if [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null; then
        for ((i = 0; i < 50; i++)); do
            kill -0 "$app_pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$app_pid" 2>/dev/null
        wait "$app_pid" 2>/dev/null
    fi
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    ip netns del "$namespace" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

source "$(dirname "$0")/common.sh"

# Stops the test at once: what follows depends on it.
die() {
    echo "FAIL: $*"
    [[ -s $work/app.log ]] && { echo "--- app.log"; tail -n 20 "$work/app.log"; }
    exit 1
}

# ---------------------------------------------------------------------------------------------
# A display of our own, from :130 on.
source "$(dirname "$0")/xvfb.sh"
start_xvfb 130 169 1024x768x24 "$work/xvfb.log" || true
[[ -n $display ]] || die "could not start Xvfb on any display from :130 to :169"
export DISPLAY=$display

# ---------------------------------------------------------------------------------------------
# The user's folders, empty and the user's own, and a folder for the board.
chmod 755 "$work"
folders=(home config data cache state runtime)
for folder in "${folders[@]}" boards; do
    mkdir "$work/$folder" && chown "$user_id:$user_id" "$work/$folder" || die "cannot make $work/$folder"
done
chmod 700 "$work/runtime" # as the toolkit requires of a runtime folder
board="$work/boards/board.pbl"

ip netns add "$namespace" && ip -n "$namespace" link set lo up || die "cannot make network namespace $namespace"

# Every program in the chain (ip, env, setpriv) replaces itself by the next, so $! is the
# program's own process.
ip netns exec "$namespace" env -u QT_QPA_PLATFORM QT_QPA_PLATFORM=xcb DISPLAY="$display" \
    HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
    XDG_CACHE_HOME="$work/cache" XDG_STATE_HOME="$work/state" XDG_RUNTIME_DIR="$work/runtime" \
    setpriv --reuid="$user_id" --regid="$user_id" --clear-groups "$program" >"$work/app.log" 2>&1 &
app_pid=$!

window_named() { # title -> the first visible window of the program with that title
    xdotool search --all --onlyvisible --pid "$app_pid" --name "^$1\$" 2>/dev/null | head -n 1
}
shows() { [[ -n $(window_named "$1") ]]; }
gone() { ! shows "$1"; }
wait_for 30 shows Pebblecast || die "no window titled Pebblecast appeared"
window=$(window_named Pebblecast)
read -r wx wy <<<"$(xwininfo -id "$window" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}')"
[[ -n ${wy:-} ]] || die "cannot tell where the window is"

# ---------------------------------------------------------------------------------------------
# A session, opened with the connect button (client 551,374, 70 x 49) and the session
# dialog's defaults.
xdotool mousemove --sync $((wx + 586)) $((wy + 398)) click 1
wait_for 10 shows Session || die "no session dialog after clicking connect"
xdotool windowfocus --sync "$(window_named Session)" 2>/dev/null
xdotool key Return
wait_for 10 gone Session || die "the session dialog stayed open after Enter"
bound() { ip netns exec "$namespace" ss -Hulpn 'sport = :1500' | grep -q "pid=$app_pid,"; }
wait_for 10 bound || fail "the program holds no UDP socket on port 1500: no session"

# ---------------------------------------------------------------------------------------------
# The window menu (Shift+F10) holds Minimize, Close, Load..., Save as..., Version info.
menu_entry() { # number of Down presses to the entry
    xdotool windowfocus --sync "$window" 2>/dev/null
    xdotool key shift+F10
    sleep 0.5
    local i
    for ((i = 0; i < $1; i++)); do
        xdotool key Down
    done
    xdotool key Return
}
# Types the path into the file dialog titled `title` and accepts it.
choose() { # title path
    wait_for 10 shows "$1" || die "no \"$1\" dialog"
    xdotool windowfocus --sync "$(window_named "$1")" 2>/dev/null
    xdotool key ctrl+a
    xdotool type --delay 20 "$2"
    xdotool key Return
    wait_for 10 gone "$1" || die "the \"$1\" dialog stayed open"
}

menu_entry 4
choose "Save As" "$board"
saved() { [[ -f $board && $(stat -c %s "$board") == 399 ]]; }
wait_for 10 saved || fail "Save as wrote no 399-byte board to $board"

menu_entry 3
choose Open "$board"
sleep 0.5
others=$(xdotool search --all --onlyvisible --pid "$app_pid" --name '.' 2>/dev/null | grep -vx "$window" || true)
[[ -z $others ]] && echo "the load showed no message" || fail "a window other than the main one is open after the load: $others"

# Closed through the window menu, as a user would.
menu_entry 2
ended() { ! kill -0 "$app_pid" 2>/dev/null; }
if wait_for 10 ended; then
    wait "$app_pid" 2>/dev/null
    app_pid=
else
    fail "the program did not end after Close"
fi

# ---------------------------------------------------------------------------------------------
for folder in "${folders[@]}"; do
    written=$(find "$work/$folder" -mindepth 1 2>/dev/null)
    [[ -z $written ]] || fail "the program wrote into its $folder folder: $written"
done
others=$(find "$work/boards" -mindepth 1 ! -path "$board")
[[ -z $others ]] || fail "the board's folder holds more than the board: $others"

if ((failures)); then
    echo "--- app.log"
    cat "$work/app.log"
    exit 1
fi
echo "PASS: nothing written but $board"
