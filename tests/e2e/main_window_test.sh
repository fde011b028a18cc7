#!/usr/bin/env bash
# The main window as a user first sees it, on a real X server: a window captioned Pebblecast
# of the template's size, the board picture unscaled at the board control's client origin
# (olive margin, light grey star points and grid), and the four icon buttons showing icons.
#
# Usage: main_window_test.sh PATH_TO_PEBBLECAST
# Needs Xvfb, xdotool, xwd, xwininfo and ImageMagick's convert; exits 77 (skipped) without them.
# Set PEBBLE_E2E_SHOTS to a folder to keep the screenshot (main-window.png) there.
#
# No session is opened: at start-up the program makes one UDP socket only to check that it
# can, without binding or sending, so this runs in the machine's own network namespace.

set -u

program=${1:?usage: main_window_test.sh PATH_TO_PEBBLECAST}
[[ -x $program ]] || { echo "not an executable: $program" >&2; exit 1; }

for tool in Xvfb xdotool xwd xwininfo convert; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is not installed"
        exit 77
    fi
done

work=$(mktemp -d)
xvfb_pid=
app_pid=
failures=0

cleanup() {
    [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "$0")/common.sh"

# ---------------------------------------------------------------------------------------------
# A display of our own, from :80 on.
source "$(dirname "$0")/xvfb.sh"
start_xvfb 80 119 1024x768x24 "$work/xvfb.log" || true
[[ -n $display ]] || { echo "FAIL: Xvfb did not start on any display between :80 and :119"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=$display

# ---------------------------------------------------------------------------------------------
# The program, in its real platform plugin.
env -u QT_QPA_PLATFORM QT_QPA_PLATFORM=xcb "$program" >"$work/app.log" 2>&1 &
app_pid=$!

find_window() { window=$(xdotool search --onlyvisible --name '^Pebblecast$' 2>/dev/null | head -n 1); [[ -n $window ]]; }
window=
if ! wait_for 20 find_window; then
    echo "FAIL: no visible window titled \"Pebblecast\" appeared"
    cat "$work/app.log"
    exit 1
fi
echo "window $window on $display"

title=$(xdotool getwindowname "$window")
[[ $title == "Pebblecast" ]] || fail "window title is \"$title\""

# Client area position and size on the root window (no window manager, so no frame).
info=$(xwininfo -id "$window")
win_x=$(awk '/Absolute upper-left X/ {print $4}' <<<"$info")
win_y=$(awk '/Absolute upper-left Y/ {print $4}' <<<"$info")
win_w=$(awk '/Width:/ {print $2}' <<<"$info")
win_h=$(awk '/Height:/ {print $2}' <<<"$info")
echo "client area ${win_w}x${win_h} at $win_x,$win_y"

# The template is 361 x 265 dialog units; the program maps 4 units across to 7 pixels and
# 8 units down to 13, rounded: 632 x 431 pixels.
[[ $win_w == 632 && $win_h == 431 ]] || fail "window is ${win_w}x${win_h}, expected 632x431"

# Takes a screenshot of the window's client area into main-window.png and window.rgb, after
# letting pending paints settle.
snap() {
    sleep 1
    xwd -root -silent | convert xwd:- "png:$work/screen.png" || { echo "FAIL: screenshot"; exit 1; }
    convert "$work/screen.png" -crop "${win_w}x${win_h}+${win_x}+${win_y}" +repage "png:$work/main-window.png"
    convert "$work/main-window.png" -depth 8 "rgb:$work/window.rgb"
}

# Real input: a click with `button` at the window's client pixel (x, y).
click() { # x y button
    xdotool mousemove $((win_x + $1)) $((win_y + $2)) click "$3"
}

snap

# ---------------------------------------------------------------------------------------------
# The board picture. The board control stands at 5, 5 dialog units (9, 8 pixels) inside a
# sunken frame two pixels wide, so the picture's top-left pixel is at (11, 10).
ox=11
oy=10
olive="128,128,0"
grey="192,192,192"
for p in "0 0" "8 8" "4 200" "200 4" "379 379" "375 190" "190 375"; do
    set -- $p
    expect_pixel $((ox + $1)) $((oy + $2)) "$olive" "olive board margin"
done
for c in 69 189 309; do
    for r in 69 189 309; do
        expect_pixel $((ox + c)) $((oy + r)) "$grey" "star point"
        expect_pixel $((ox + c + 1)) $((oy + r + 1)) "$grey" "star point"
    done
done
expect_pixel $((ox + 9)) $((oy + 100)) "$grey" "grid line 0 (light grey)"
expect_pixel $((ox + 10)) $((oy + 100)) "0,0,0" "grid line 0 (black)"
expect_pixel $((ox + 15)) $((oy + 15)) "0,128,0" "green field"
# The frame left of the picture is not part of it.
[[ $(pixel $((ox - 1)) $((oy + 100))) != "$olive" ]] || fail "olive left of the picture: the picture is not at the client origin"

# ---------------------------------------------------------------------------------------------
# The icon buttons and the logo: a flat button without its icon is one plain colour.
unique_colours() { # x y w h
    convert "$work/main-window.png" -crop "${3}x${4}+${1}+${2}" +repage -format %k info:
}
check_icon_area() { # name x y w h
    local n
    n=$(unique_colours "$2" "$3" "$4" "$5")
    if ((n < 4)); then
        fail "$1 area ($2,$3 ${4}x$5) shows $n colours: no icon"
    else
        echo "ok: $1 shows $n colours"
    fi
}
check_icon_area "colour button" 394 374 70 49
check_icon_area "clear button" 473 374 70 49
check_icon_area "connect button" 551 374 70 49
check_icon_area "send button" 586 341 35 24
check_icon_area "logo" 394 5 65 34

# ---------------------------------------------------------------------------------------------
# Editing with the real mouse and keyboard: a white stone, then a black one beside it; only
# the last one carries the red marker on the screen. Then a chat line typed and sent.

cell_x() { echo $((ox + $1 * 20)); }
cell_y() { echo $((oy + $1 * 20)); }

click $(($(cell_x 3) + 10)) $(($(cell_y 15) + 10)) 1
snap
red=$(count_colour "$(cell_x 3)" "$(cell_y 15)" 10 10 "255 0 0")
white=$(count_colour "$(cell_x 3)" "$(cell_y 15)" 20 20 "255 255 255")
((red > 0)) || fail "no red marker on the white stone placed at (3, 15)"
((white > 0)) || fail "no white stone at (3, 15)"
echo "ok: white stone at (3, 15) with $red marker pixels"

click $((394 + 35)) $((374 + 24)) 1 # the colour button: black
click $(($(cell_x 4) + 10)) $(($(cell_y 15) + 10)) 1
snap
old_red=$(count_colour "$(cell_x 3)" "$(cell_y 15)" 20 20 "255 0 0")
new_red=$(count_colour "$(cell_x 4)" "$(cell_y 15)" 10 10 "255 0 0")
all_red=$(count_colour "$ox" "$oy" 380 380 "255 0 0")
((old_red == 0)) || fail "the first stone still shows $old_red marker pixels after the second was placed"
((new_red > 0)) || fail "no marker on the black stone placed at (4, 15)"
((all_red == new_red)) || fail "red pixels outside the last-placed stone's upper left quadrant: $all_red in all"
echo "ok: one marker, on the black stone at (4, 15)"

log_before=$(count_colour 398 52 200 40 "255 255 255")
click $((394 + 92)) $((341 + 12)) 1 # into the message entry
xdotool type --delay 20 "hello"
xdotool key Return
snap
log_after=$(count_colour 398 52 200 40 "255 255 255")
((log_after < log_before)) || fail "nothing appeared in the chat log's first lines after sending"
entry_white=$(count_colour 398 345 170 16 "255 255 255")
((entry_white > 170 * 16 * 9 / 10)) || fail "the message entry was not emptied after sending"
echo "ok: lines in the log, entry empty"

# The window is still there, and still the only one: nothing asked the user anything.
kill -0 "$app_pid" 2>/dev/null || fail "the program ended"
others=$(xdotool search --onlyvisible --name '.' 2>/dev/null | grep -vx "$window" | while read -r w; do xdotool getwindowname "$w"; done | grep -v '^$' || true)
[[ -z $others ]] || fail "other windows are open: $others"

if [[ -n ${PEBBLE_E2E_SHOTS:-} ]]; then
    mkdir -p "$PEBBLE_E2E_SHOTS" && cp "$work/main-window.png" "$PEBBLE_E2E_SHOTS/main-window.png"
    echo "screenshot kept in $PEBBLE_E2E_SHOTS/main-window.png"
fi

if ((failures > 0)); then
    echo "$failures check(s) failed"
    exit 1
fi
echo "PASS"
