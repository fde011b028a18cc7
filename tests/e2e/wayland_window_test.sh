#!/usr/bin/env bash
# The program on Wayland, natively (Qt's Wayland platform plugin), under a headless sway of
# the test's own: its window appears at the template's fixed size with the board drawn, a click
# of a virtual pointer places a stone, and Shift+F10 from a virtual keyboard opens the window
# menu as a popup over the window's top-left corner, which Esc closes again. Everything is
# checked from outside: the window's geometry in sway's tree, the pixels in grim's screenshots.
#
# Usage: wayland_window_test.sh PATH_TO_PEBBLECAST
# Needs sway, swaymsg, grim, wtype, Debian's python3, ImageMagick's convert and Qt's Wayland
# plugin (qt6-wayland); exits 77 (skipped) without them, or when sway cannot start here.
# Set PEBBLE_E2E_SHOTS to a folder to keep the screenshots there.
#
# sway refuses to run as root, so under root it runs as nobody (65534) in a private runtime
# folder given to that user; the program and the input clients stay root and reach sway's
# socket by its path. No session is opened, as in main_window_test.sh.

set -u

program=${1:?usage: wayland_window_test.sh PATH_TO_PEBBLECAST}
[[ -x $program ]] || { echo "not an executable: $program" >&2; exit 1; }

for tool in sway swaymsg grim wtype convert /usr/bin/python3; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is not installed"
        exit 77
    fi
done
if ! compgen -G '/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so' >/dev/null; then
    echo "SKIP: Qt's Wayland platform plugin is not installed (Debian package qt6-wayland)"
    exit 77
fi

work=$(mktemp -d)
chmod 755 "$work"
sway_pid=
keyboard_pid=
pointer_pid=
app_pid=
failures=0

cleanup() {
    exec 7>&- 2>/dev/null
    local pid
    for pid in "$app_pid" "$keyboard_pid" "$pointer_pid" "$sway_pid"; do
        [[ -n $pid ]] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "$0")/common.sh"

# ---------------------------------------------------------------------------------------------
# The compositor: one headless output of 1024 x 768, no input devices but the virtual ones made
# below, software rendering, no XWayland (the program must not fall back to X), no borders.
screen_w=1024
screen_h=768
runtime=$work/sway-runtime
mkdir -m 700 "$runtime"
cat >"$work/sway.config" <<EOF
output HEADLESS-1 resolution ${screen_w}x$screen_h position 0 0
xwayland disable
default_border none
default_floating_border none
EOF
as_sway=()
if [[ $(id -u) -eq 0 ]]; then
    chown 65534:65534 "$runtime"
    as_sway=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
"${as_sway[@]}" env -i PATH=/usr/bin:/bin HOME="$runtime" XDG_RUNTIME_DIR="$runtime" \
    WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    sway -c "$work/sway.config" >"$work/sway.log" 2>&1 &
sway_pid=$!
sway_up() { compgen -G "$runtime/wayland-*.lock" >/dev/null && compgen -G "$runtime/sway-ipc.*.sock" >/dev/null; }
if ! wait_for 15 sway_up || ! kill -0 "$sway_pid" 2>/dev/null; then
    echo "SKIP: sway cannot run here (headless back end, pixman renderer):"
    tail -n 15 "$work/sway.log"
    exit 77
fi
lock=$(compgen -G "$runtime/wayland-*.lock" | head -n 1)
export WAYLAND_DISPLAY=${lock%.lock}
export SWAYSOCK=$(compgen -G "$runtime/sway-ipc.*.sock" | head -n 1)
# The clients' own runtime folder (Qt wants one that belongs to it); the compositor's socket is
# reached by its absolute path.
export XDG_RUNTIME_DIR=$work/client-runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset DISPLAY
echo "sway on $WAYLAND_DISPLAY"

# A seat without devices offers clients neither pointer nor keyboard, so both virtual devices
# are made before the program starts and live until the end: the pointer by wayland_pointer.py
# (commands through fd 7), the keyboard by a wtype that only waits. Keys are then typed by
# further wtype runs.
mkfifo "$work/pointer.in"
/usr/bin/python3 "$(dirname "$0")/wayland_pointer.py" "$screen_w" "$screen_h" \
    <"$work/pointer.in" >"$work/pointer.out" 2>&1 &
pointer_pid=$!
exec 7>"$work/pointer.in"
pointer_answers() { [[ $(grep -c . "$work/pointer.out") -ge $1 ]]; }
pointer_ok=1
# Sends one command to the pointer and waits for the compositor to have processed it.
pointer() {
    local before
    before=$(grep -c . "$work/pointer.out")
    echo "$*" >&7
    if ! wait_for 5 pointer_answers $((before + 1)) || [[ $(tail -n 1 "$work/pointer.out") != ok ]]; then
        fail "virtual pointer '$*': $(tail -n 1 "$work/pointer.out")"
        pointer_ok=0
    fi
}
if ! wait_for 5 pointer_answers 1 || [[ $(head -n 1 "$work/pointer.out") != ok ]]; then
    echo "FAIL: no virtual pointer: $(cat "$work/pointer.out")"
    exit 1
fi
wtype -s 600000 >"$work/keyboard.log" 2>&1 &
keyboard_pid=$!

# ---------------------------------------------------------------------------------------------
# The program, natively on Wayland.
env -u QT_QPA_PLATFORM QT_QPA_PLATFORM=wayland "$program" >"$work/app.log" 2>&1 &
app_pid=$!

# "x y w h" of the client area of the window titled Pebblecast, from sway's tree.
window_geometry() {
    swaymsg -t get_tree 2>/dev/null | /usr/bin/python3 -c '
import json, sys
def walk(node):
    if node.get("name") == "Pebblecast" and node.get("pid"):
        r, w = node["rect"], node["window_rect"]
        print(r["x"] + w["x"], r["y"] + w["y"], w["width"], w["height"], node.get("app_id"), node.get("shell"))
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        walk(child)
walk(json.load(sys.stdin))'
}
find_window() { geometry=$(window_geometry); [[ -n $geometry ]]; }
geometry=
if ! wait_for 20 find_window; then
    echo "FAIL: no window titled \"Pebblecast\" appeared in sway's tree"
    cat "$work/app.log"
    exit 1
fi
read -r win_x win_y win_w win_h app_id shell <<<"$geometry"
echo "client area ${win_w}x$win_h at $win_x,$win_y; app_id $app_id, shell $shell"
# Wayland proper, not XWayland (which is disabled here anyway).
[[ $shell == xdg_shell ]] || fail "the window's shell is '$shell', not xdg_shell"
# The template is 361 x 265 dialog units: 632 x 431 pixels, as on X11.
[[ $win_w == 632 && $win_h == 431 ]] || fail "window is ${win_w}x$win_h, expected 632x431"

# The pointer rests outside the window, so that no cursor lies over what is checked.
pointer move $((screen_w - 4)) $((screen_h - 4))

# Takes a screenshot of the window's client area into NAME.png and window.rgb, after letting
# pending paints settle.
snap() { # name
    sleep 1
    grim -t png "$work/screen.png" || { echo "FAIL: grim could not take a screenshot"; exit 1; }
    convert "$work/screen.png" -crop "${win_w}x${win_h}+${win_x}+${win_y}" +repage "png:$work/$1.png"
    convert "$work/$1.png" -depth 8 "rgb:$work/window.rgb"
}

# ---------------------------------------------------------------------------------------------
# The board, drawn unscaled at the same place as on X11: the picture's top-left pixel is at
# (11, 10) of the client area.
snap window
ox=11
oy=10
olive="128,128,0"
grey="192,192,192"
for p in "0 0" "379 379" "375 190"; do
    set -- $p
    expect_pixel $((ox + $1)) $((oy + $2)) "$olive" "olive board margin"
done
for c in 69 189 309; do
    for r in 69 189 309; do
        expect_pixel $((ox + c)) $((oy + r)) "$grey" "star point"
    done
done
expect_pixel $((ox + 10)) $((oy + 100)) "0,0,0" "grid line 0 (black)"
expect_pixel $((ox + 15)) $((oy + 15)) "0,128,0" "green field"

# ---------------------------------------------------------------------------------------------
# A left click on cell (3, 15) places a white stone with the red marker of the last placed one.
cell_x() { echo $((ox + $1 * 20)); }
cell_y() { echo $((oy + $1 * 20)); }
white_before=$(count_colour "$(cell_x 3)" "$(cell_y 15)" 20 20 "255 255 255")
pointer move $((win_x + $(cell_x 3) + 10)) $((win_y + $(cell_y 15) + 10))
pointer click left
pointer move $((screen_w - 4)) $((screen_h - 4))
snap stone
red=$(count_colour "$(cell_x 3)" "$(cell_y 15)" 10 10 "255 0 0")
white=$(count_colour "$(cell_x 3)" "$(cell_y 15)" 20 20 "255 255 255")
((white_before == 0)) || fail "cell (3, 15) showed white before the click"
((white > 0 && red > 0)) || fail "no white stone with its marker at (3, 15) after the click ($white white, $red red pixels)"
((white > 0 && red > 0)) && echo "ok: white stone at (3, 15): $white white, $red marker pixels"

# ---------------------------------------------------------------------------------------------
# Shift+F10 opens the window menu at the window's top-left corner: a popup surface over the
# board there, which hides the board's green in that corner; Esc closes it and the board shows
# again. The corner cells hold no stone, so all their green shows when nothing covers them.
corner_green() { count_colour $((ox + 20)) $((oy + 20)) 100 50 "0 128 0"; }
green_before=$(corner_green)
wtype -M shift -k F10 -m shift
snap menu
green_menu=$(corner_green)
menu_colours=$(convert "$work/menu.png" -crop 100x50+$((ox + 20))+$((oy + 20)) +repage -format %k info:)
wtype -k Escape
snap closed
green_closed=$(corner_green)
echo "green pixels in the corner: $green_before before, $green_menu with the menu, $green_closed after Esc"
((green_before > 2500)) || fail "the board's corner shows only $green_before green pixels before the menu"
((green_menu == 0)) || fail "Shift+F10: the board's corner still shows $green_menu green pixels; no window menu over it"
((menu_colours >= 2)) || fail "Shift+F10: the corner is one plain colour, not a menu with text"
((green_closed == green_before)) || fail "Esc: the corner shows $green_closed green pixels, $green_before before the menu"

kill -0 "$app_pid" 2>/dev/null || fail "the program ended"
((pointer_ok)) || fail "the virtual pointer failed"

if [[ -n ${PEBBLE_E2E_SHOTS:-} ]]; then
    mkdir -p "$PEBBLE_E2E_SHOTS" && cp "$work"/{window,stone,menu,closed}.png "$PEBBLE_E2E_SHOTS/" &&
        echo "screenshots kept in $PEBBLE_E2E_SHOTS (window, stone, menu, closed .png)"
fi

if ((failures > 0)); then
    echo "$failures check(s) failed"
    echo "--- program output"
    cat "$work/app.log"
    exit 1
fi
echo "PASS"
