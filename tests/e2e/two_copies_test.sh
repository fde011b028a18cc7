#!/usr/bin/env bash
# Two real copies of the program on a simulated LAN, on a real X server, driven with real
# keyboard and mouse input: each opens a session through the session dialog (port and name
# typed), a stone placed with the mouse in one window appears with its marker in the other,
# and a chat line typed in the other reaches the first. A third host listens on the session
# port and checks what went over the wire.
#
# Usage: two_copies_test.sh PATH_TO_PEBBLECAST
# Needs root (network namespaces), iproute2, python3, Xvfb, xdotool, xwd, xwininfo and
# ImageMagick's convert; exits 77 (skipped) without them.
# Set PEBBLE_E2E_SHOTS to a folder to keep the screenshots there.
#
# Sessions broadcast, so both copies run inside network namespaces that this script makes and
# removes; nothing is sent in the machine's own namespace.

set -u

program=${1:?usage: two_copies_test.sh PATH_TO_PEBBLECAST}
[[ -x $program ]] || { echo "not an executable: $program" >&2; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
wire="$here/session_wire.py"
pix="$here/session_pixels.py"

if [[ $(id -u) != 0 ]]; then
    echo "SKIP: network namespaces need root"
    exit 77
fi
for tool in Xvfb xdotool xwd xwininfo convert ip python3; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is not installed"
        exit 77
    fi
done

port=1750 # not the default: the typed port must reach the program
login=$(id -un)
work=$(mktemp -d)
xvfb_pid=
listener_pid=
pids=()
namespaces=()
failures=0

cleanup() {
    local pid ns
    for pid in "${pids[@]}" $listener_pid; do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    for ns in "${namespaces[@]}"; do
        ip netns del "$ns" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

source "$(dirname "$0")/common.sh"

# Stops the test at once: what follows depends on it.
die() {
    echo "FAIL: $*"
    for log in "$work"/*.log; do
        [[ -s $log ]] && { echo "--- $(basename "$log")"; tail -n 20 "$log"; }
    done
    exit 1
}

hex() { printf '%s' "$1" | od -An -v -tx1 | tr -d ' \n'; }

# ---------------------------------------------------------------------------------------------
# A display of our own, from :90 on.
source "$(dirname "$0")/xvfb.sh"
start_xvfb 90 129 1280x1024x24 "$work/xvfb.log" || true
[[ -n $display ]] || die "could not start Xvfb on any display from :90 to :129"
export DISPLAY=$display
echo "Xvfb on $display"

# ---------------------------------------------------------------------------------------------
# The LAN: a switch namespace with a bridge, and hosts a (10.79.0.1), b (.2) and listener (.3).
prefix="pbe2e$$"
source "$(dirname "$0")/lan.sh"
make_lan "$prefix" 10.79.0 - a b l || die "could not make the LAN"
ns_a="$prefix-a"
ns_b="$prefix-b"
ns_l="$prefix-l"

# The listener on the session port, for as long as the test may take; both hosts reach it
# before the copies start.
listen_on_lan "$ns_l" 300 "$ns_a" "$ns_b" || die "the listener is not reached"
: >"$heard"

# ---------------------------------------------------------------------------------------------
# The two copies, each in its host, on our display through its socket file.
start_copy() { # namespace log
    ip netns exec "$1" env -u QT_QPA_PLATFORM QT_QPA_PLATFORM=xcb DISPLAY="$display" "$program" >"$2" 2>&1 &
    pids+=($!)
}
window_of() { # pid -> the visible window of that process titled Pebblecast
    xdotool search --all --onlyvisible --pid "$1" --name '^Pebblecast$' 2>/dev/null | head -n 1
}
start_copy "$ns_a" "$work/copy-a.log"
pid_a=${pids[-1]}
start_copy "$ns_b" "$work/copy-b.log"
pid_b=${pids[-1]}
has_window() { [[ -n $(window_of "$1") ]]; }
wait_for 30 has_window "$pid_a" || die "copy a shows no window"
wait_for 30 has_window "$pid_b" || die "copy b shows no window"
win_a=$(window_of "$pid_a")
win_b=$(window_of "$pid_b")

# Side by side, so that neither covers the other.
xdotool windowmove --sync "$win_a" 0 0
xdotool windowmove --sync "$win_b" 640 0
origin() { # window -> "x y" of its client area on the screen
    xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}'
}
at_place() { [[ $(origin "$1") == "$2" ]]; }
wait_for 5 at_place "$win_a" "0 0" || die "copy a's window did not move to 0,0 (at $(origin "$win_a"))"
wait_for 5 at_place "$win_b" "640 0" || die "copy b's window did not move to 640,0 (at $(origin "$win_b"))"
read -r ax ay <<<"$(origin "$win_a")"
read -r bx by <<<"$(origin "$win_b")"

# Client layout of the main window (dialog units mapped 7/4 across, 13/8 down): the board
# picture's top-left pixel at (11, 10), the connect button at 551,374 (70 x 49), the message
# entry at 394,341 (184 x 24), the chat log at 394,49 (228 x 284).
pic_x=11
pic_y=10

click() { # window-x window-y x y [button]
    xdotool mousemove --sync $(($1 + $3)) $(($2 + $4)) click "${5:-1}"
}

snap() { # name -> $work/NAME.ppm of the whole screen, after pending paints
    sleep 0.7
    xwd -root -silent | convert xwd:- "ppm:$work/$1.ppm" || die "screenshot failed"
    if [[ -n ${PEBBLE_E2E_SHOTS:-} ]]; then
        mkdir -p "$PEBBLE_E2E_SHOTS" && convert "$work/$1.ppm" "$PEBBLE_E2E_SHOTS/two-copies-$1.png"
    fi
}

# ---------------------------------------------------------------------------------------------
# Connecting through the session dialog, with the keyboard: the port field has the focus and
# its text selected; Tab three times reaches the name field (after OK and Cancel).
connect() { # pid window-x window-y name
    local pid=$1 wx=$2 wy=$3 name=$4 dialog
    click "$wx" "$wy" 586 398
    session_dialog() { dialog=$(xdotool search --all --onlyvisible --pid "$pid" --name '^Session$' 2>/dev/null | head -n 1); [[ -n $dialog ]]; }
    wait_for 10 session_dialog || die "no session dialog after clicking connect ($name)"
    xdotool windowfocus --sync "$dialog" 2>/dev/null
    read -r dx dy <<<"$(origin "$dialog")"
    xdotool mousemove --sync $((dx + 20)) $((dy + 20))
    xdotool type --delay 30 "$port"
    xdotool key --delay 30 Tab Tab Tab
    xdotool type --delay 30 "$name"
    xdotool key Return
    gone() { ! xdotool search --all --onlyvisible --pid "$pid" --name '^Session$' >/dev/null 2>&1; }
    wait_for 10 gone || die "the session dialog stayed open after Enter ($name)"
}

datagram_line() { # sender type payload-hex -> line number in the listener's file
    python3 "$wire" find "$heard" "$1" "$2" "$3"
}
sender_of() { # type payload-hex -> the sender id of the first such datagram
    python3 "$wire" sender "$heard" "$1" "$2"
}

connect "$pid_a" "$ax" "$ay" alice
entry_a=$(hex "$login entry as alice")
has_sender_a() { id_a=$(sender_of 13 "$entry_a"); }
wait_for 10 has_sender_a || die "copy a's entry line \"$login entry as alice\" never reached the listener on port $port"
wait_for 5 datagram_line "$id_a" 21 "$(hex "$login")" >/dev/null || fail "copy a's join never reached the listener"
echo "ok: copy a joined as alice on port $port (sender id $id_a)"

connect "$pid_b" "$bx" "$by" bob
entry_b=$(hex "$login entry as bob")
has_sender_b() { id_b=$(sender_of 13 "$entry_b"); }
wait_for 10 has_sender_b || die "copy b's entry line never reached the listener"
[[ $id_a != "$id_b" ]] || die "both copies have the sender id $id_a"
wait_for 5 datagram_line "$id_b" 21 "$(hex "$login")" >/dev/null || fail "copy b's join never reached the listener"
# Copy a answers the join with its (empty) board.
empty_board=$(printf '%0722d' 0)6400000064000000
wait_for 5 datagram_line "$id_a" 23 "$empty_board" >/dev/null || fail "copy a did not answer copy b's join with its board"
echo "ok: copy b joined as bob (sender id $id_b) and copy a answered"

# ---------------------------------------------------------------------------------------------
# A white stone at (3, 15) placed with the mouse in copy a appears in copy b with its marker.
cell_x=$((pic_x + 3 * 20))
cell_y=$((pic_y + 15 * 20))
snap before
red_before=$(python3 "$pix" count "$work/before.ppm" $((bx + cell_x)) $((by + cell_y)) 20 20 255,0,0)
white_before=$(python3 "$pix" count "$work/before.ppm" $((bx + cell_x)) $((by + cell_y)) 20 20 255,255,255)
((red_before == 0 && white_before == 0)) || fail "copy b's cell (3, 15) is not empty before the placement"

click "$ax" "$ay" $((cell_x + 10)) $((cell_y + 10))
board_hex=$(python3 -c 'import sys; b = bytearray(361); b[3 * 19 + 15] = 1; sys.stdout.write((bytes(b) + (3).to_bytes(4, "little") + (15).to_bytes(4, "little")).hex())')
line_hex=$(hex "alice>")819b$(hex " [3][15]") # "alice>○ [3][15]" in code page 932
placed() { board_at=$(datagram_line "$id_a" 22 "$board_hex") && line_at=$(datagram_line "$id_a" 13 "$line_hex"); }
if wait_for 10 placed; then
    ((board_at < line_at)) || fail "the placement's line went out before its board"
    echo "ok: the board (379 bytes) and then \"alice>○ [3][15]\" went over the wire"
else
    fail "copy a's placement did not reach the wire as a board and the line alice>○ [3][15]"
fi

stone_shown() {
    snap after-stone
    red=$(python3 "$pix" count "$work/after-stone.ppm" $((bx + cell_x)) $((by + cell_y)) 10 10 255,0,0)
    white=$(python3 "$pix" count "$work/after-stone.ppm" $((bx + cell_x)) $((by + cell_y)) 20 20 255,255,255)
    ((red > 0 && white > 0))
}
if wait_for 5 stone_shown; then
    echo "ok: copy b shows the white stone at (3, 15) with $red marker pixels"
else
    fail "copy b does not show the stone at (3, 15) with its marker (red $red, white $white)"
fi
red_a=$(python3 "$pix" count "$work/after-stone.ppm" $((ax + cell_x)) $((ay + cell_y)) 10 10 255,0,0)
((red_a > 0)) || fail "copy a does not show its own stone's marker"

# ---------------------------------------------------------------------------------------------
# A chat line typed in copy b reaches copy a: on the wire, and as a new line in a's log.
log_x=$((394 + 4))
log_y=$((49 + 3))
log_w=200
log_h=250
read -r ink_before lowest_before <<<"$(python3 "$pix" ink "$work/after-stone.ppm" $((ax + log_x)) $((ay + log_y)) $log_w $log_h)"

click "$bx" "$by" $((394 + 92)) $((341 + 12))
xdotool windowfocus --sync "$win_b" 2>/dev/null
xdotool type --delay 30 "hello"
xdotool key Return
chat_hex=$(hex "bob>hello")
wait_for 10 datagram_line "$id_b" 13 "$chat_hex" >/dev/null || fail "copy b's line bob>hello never reached the wire"

log_grew() {
    snap after-chat
    read -r ink_after lowest_after <<<"$(python3 "$pix" ink "$work/after-chat.ppm" $((ax + log_x)) $((ay + log_y)) $log_w $log_h)"
    ((ink_after > ink_before && lowest_after > lowest_before))
}
if wait_for 5 log_grew; then
    echo "ok: copy a's log shows a new line below the others (ink $ink_before -> $ink_after, lowest row $lowest_before -> $lowest_after)"
else
    fail "copy a's log shows no new line after bob>hello (ink $ink_before -> $ink_after, lowest row $lowest_before -> $lowest_after)"
fi
# Copy b's own entry is empty again after sending.
entry_white=$(python3 "$pix" count "$work/after-chat.ppm" $((bx + 398)) $((by + 345)) 170 16 255,255,255)
((entry_white > 170 * 16 * 9 / 10)) || fail "copy b's message entry was not emptied after sending"

# ---------------------------------------------------------------------------------------------
for pid in "$pid_a" "$pid_b"; do
    kill -0 "$pid" 2>/dev/null || fail "copy $pid ended"
done
# Nothing asked anything: only the two main windows are shown.
others=$(xdotool search --onlyvisible --name '.' 2>/dev/null | grep -vx -e "$win_a" -e "$win_b" |
    while read -r w; do xdotool getwindowname "$w"; done | grep -v '^$' || true)
[[ -z $others ]] || fail "other windows are open: $others"

if ((failures > 0)); then
    echo "$failures check(s) failed"
    exit 1
fi
echo "PASS"
