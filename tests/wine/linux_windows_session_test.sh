#!/usr/bin/env bash
# A Linux copy and a Windows copy (under Wine) of the program in one session on a simulated LAN,
# each on an X server of its own, driven with real keyboard and mouse input:
# - each adopts the other's board when it joins: the Windows copy joins the Linux copy's
#   session, and later the Linux copy leaves and joins again while the Windows copy is there;
# - a stone placed with the mouse on either shows on the other's screen, and its board goes over
#   the wire byte for byte as the Linux copy would send it;
# - a Japanese line (NEC special row 13 and IBM extension characters among others) typed on
#   either goes over the wire as the same code page 932 bytes, and each copy draws the line it
#   received exactly as the one it sent itself;
# - a board file saved by one (Save As) loads on the other (Open), and the file the other saves
#   then is the same byte for byte;
# - the board area and the window's size are the same on both.
# A third host listens on the session port and checks what went over the wire.
#
# Usage: linux_windows_session_test.sh LINUX_PROGRAM WINDOWS_EXE QT_FOR_WINDOWS [KEEP_DIR]
#   QT_FOR_WINDOWS  the Qt for Windows install (its bin/ holds the DLLs, plugins/ the plugins)
#   KEEP_DIR        where a failed run leaves its screenshots and logs (default: a folder beside
#                   WINDOWS_EXE)
# Needs root (network namespaces), iproute2, python3, Xvfb, openbox, xdotool, xclip, xwd,
# xwininfo, ImageMagick's convert, Debian's wine64 and the MinGW-w64 compiler (for the path of
# its runtime DLLs); exits 77 (skipped) without them.
#
# Sessions broadcast, so both copies, and the Wine server the Windows copy talks to, run inside
# network namespaces that this script makes and removes; nothing is sent in the machine's own
# namespace. The Wine prefix is made for the run and removed with its server.

set -u

linux_program=${1:?usage: linux_windows_session_test.sh LINUX_PROGRAM WINDOWS_EXE QT_FOR_WINDOWS [KEEP_DIR]}
windows_exe=${2:?usage: linux_windows_session_test.sh LINUX_PROGRAM WINDOWS_EXE QT_FOR_WINDOWS [KEEP_DIR]}
qt=${3:?usage: linux_windows_session_test.sh LINUX_PROGRAM WINDOWS_EXE QT_FOR_WINDOWS [KEEP_DIR]}
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
mingw=x86_64-w64-mingw32-g++-posix

if [[ $(id -u) != 0 ]]; then
    echo "SKIP: network namespaces need root"
    exit 77
fi
for tool in Xvfb openbox xdotool xclip xwd xwininfo convert ip python3 iconv "$mingw"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is not installed"
        exit 77
    fi
done
for tool in "$wine" "$wineserver"; do
    [[ -x $tool ]] || { echo "SKIP: $tool is not installed (Debian's wine64)"; exit 77; }
done

windows_exe=$(realpath "$windows_exe")
keep=${4:-$(dirname "$windows_exe")/linux-windows-session.failed}
[[ -x $linux_program ]] || { echo "not an executable: $linux_program" >&2; exit 1; }
[[ -f $windows_exe ]] || { echo "no such file: $windows_exe" >&2; exit 1; }
[[ -f $qt/bin/Qt6Core.dll ]] || { echo "no Qt for Windows in $qt" >&2; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
e2e=$(cd "$here/../e2e" && pwd)
wire="$e2e/session_wire.py"
pix="$e2e/session_pixels.py"

port=1760
login=$(id -un)
work=$(mktemp -d)
xvfb_pids=()
pids=()
namespaces=()
listener_pid=
wine_started=0
failures=0

export WINEPREFIX=$work/wine WINEDEBUG=-all WINEARCH=win64
# No Mono or Gecko: nothing here needs .NET or HTML, and asking for them would wait on a dialog.
export WINEDLLOVERRIDES="mscoree,mshtml="

keep_evidence() {
    mkdir -p "$keep" || return
    local f
    for f in "$work"/*.ppm; do
        [[ -f $f ]] && convert "$f" "$keep/$(basename "${f%.ppm}").png"
    done
    cp "$work"/*.log "$work"/heard.txt "$work"/*.pbl "$keep/" 2>/dev/null
    echo "screenshots and logs of this run are in $keep"
}

cleanup() {
    local pid ns
    ((failures > 0)) && keep_evidence
    for pid in "${pids[@]}" $listener_pid; do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    # The Wine server of our prefix, and with it every Windows process it serves.
    if ((wine_started)); then
        "$wineserver" -k 2>/dev/null
        "$wineserver" -w 2>/dev/null
    fi
    for pid in "${xvfb_pids[@]}"; do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    for ns in "${namespaces[@]}"; do
        ip netns del "$ns" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

source "$e2e/common.sh"

# within SECONDS COMMAND...: COMMAND until it succeeds (0), at most 600 times and until SECONDS
# have passed (1). Unlike wait_for, a COMMAND that takes screenshots cannot stretch the time.
within() {
    local end=$((SECONDS + $1)) n
    shift
    for ((n = 0; n < 600; n++)); do
        "$@" && return 0
        ((SECONDS >= end)) && return 1
        sleep 0.2
    done
    return 1
}

# Stops the test at once: what follows depends on it.
die() {
    echo "FAIL: $*"
    failures=$((failures + 1))
    for log in "$work"/*.log; do
        [[ -s $log ]] && { echo "--- $(basename "$log")"; tail -n 20 "$log"; }
    done
    exit 1
}

hex() { printf '%s' "$1" | od -An -v -tx1 | tr -d ' \n'; }
cp932_hex() { printf '%s' "$1" | iconv -f UTF-8 -t CP932 | od -An -v -tx1 | tr -d ' \n'; }

# ---------------------------------------------------------------------------------------------
# Two displays: L for the Linux copy (no window manager, as the other end-to-end tests), W for
# the Windows copy with openbox, under which Wine's windows map and paint far sooner.
source "$e2e/xvfb.sh"
start_xvfb 170 209 1024x768x24 "$work/xvfb-l.log" || true
[[ -n $display ]] || die "could not start Xvfb on any display from :170 to :209"
xvfb_pids+=("$xvfb_pid")
dl=$display
start_xvfb 210 249 1024x768x24 "$work/xvfb-w.log" || true
[[ -n $display ]] || die "could not start Xvfb on any display from :210 to :249"
xvfb_pids+=("$xvfb_pid")
dw=$display
DISPLAY=$dw openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
echo "Linux copy on $dl, Windows copy on $dw (openbox)"

# ---------------------------------------------------------------------------------------------
# The LAN: a switch namespace with a bridge, and hosts l (10.80.0.1), w (.2) and the listener
# (.3). Every host's default route goes through a gateway (.254, which nobody holds: broadcasts
# need none), as on a real LAN: Wine fails GetAdaptersAddresses with prefixes asked for when the
# default route has no gateway. (The program does not ask for them, and passes without one too.)
prefix="pbwin$$"
source "$e2e/lan.sh"
make_lan "$prefix" 10.80.0 254 l w n || die "could not make the LAN"
ns_l="$prefix-l"
ns_w="$prefix-w"
ns_n="$prefix-n"

listen_on_lan "$ns_n" 900 "$ns_l" "$ns_w" || die "the listener is not reached"
: >"$heard"

# ---------------------------------------------------------------------------------------------
# The Wine prefix, its server started inside host w's namespace (a Windows socket belongs to
# the namespace of the server), and a Japanese font, which Wine does not bring.
wine_paths=("Z:$qt/bin")
for dll in libstdc++-6.dll libwinpthread-1.dll libgcc_s_seh-1.dll; do
    path=$("$mingw" -print-file-name="$dll")
    [[ $path == /* ]] && wine_paths+=("Z:$(dirname "$(realpath "$path")")")
done
export WINEPATH
WINEPATH=$(IFS=';' && echo "${wine_paths[*]}")
mkdir "$WINEPREFIX"
ip netns exec "$ns_w" "$wineserver" -p || die "cannot start the Wine server in $ns_w"
wine_started=1
ip netns exec "$ns_w" env DISPLAY="$dw" "$wine" wineboot --init >"$work/wineboot.log" 2>&1 ||
    die "wineboot failed"
fonts="$WINEPREFIX/drive_c/windows/Fonts"
mkdir -p "$fonts"
cp /usr/share/fonts/opentype/ipafont-gothic/ipag*.ttf "$fonts/" || die "no IPA Gothic font to give Wine"
echo "Wine prefix ready"

# ---------------------------------------------------------------------------------------------
# The copies. Each side is named by a letter: l (Linux) or w (Windows); its display, process,
# window and the window's client origin are kept in variables ending in that letter.
ip netns exec "$ns_l" env -u QT_QPA_PLATFORM QT_QPA_PLATFORM=xcb DISPLAY="$dl" "$linux_program" \
    >"$work/copy-l.log" 2>&1 &
pids+=($!)
pid_l=$!
ip netns exec "$ns_w" env DISPLAY="$dw" "$wine" "$windows_exe" -platform windows >"$work/copy-w.log" 2>&1 &
pids+=($!)
pid_w=$!

disp() { if [[ $1 == l ]]; then echo "$dl"; else echo "$dw"; fi; }
on() { # side command... : the command with DISPLAY of that side
    local d
    d=$(disp "$1")
    shift
    DISPLAY=$d "$@"
}
window_named() { # side title -> the first visible window with exactly that title on the side's display
    local w
    # xdotool matches names ignoring case, and the question boxes are titled "pebblecast".
    for w in $(on "$1" xdotool search --onlyvisible --name "^$2\$" 2>/dev/null); do
        [[ $(on "$1" xdotool getwindowname "$w" 2>/dev/null) == "$2" ]] && { echo "$w"; return; }
    done
}
shows() { [[ -n $(window_named "$1" "$2") ]]; }
gone() { ! shows "$1" "$2"; }
origin() { # side window -> "x y" of its client area on the screen
    on "$1" xwininfo -id "$2" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}'
}
size() { # side window -> "w h"
    on "$1" xwininfo -id "$2" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w, h}'
}
within 60 shows l Pebblecast || die "the Linux copy shows no window"
within 120 shows w Pebblecast || die "the Windows copy shows no window"
win_l=$(window_named l Pebblecast)
win_w=$(window_named w Pebblecast)
read -r xl yl <<<"$(origin l "$win_l")"
read -r xw yw <<<"$(origin w "$win_w")"
echo "Linux window at $xl,$yl ($(size l "$win_l")), Windows window at $xw,$yw ($(size w "$win_w"))"

ox() { if [[ $1 == l ]]; then echo "$xl"; else echo "$xw"; fi; }
oy() { if [[ $1 == l ]]; then echo "$yl"; else echo "$yw"; fi; }
win() { if [[ $1 == l ]]; then echo "$win_l"; else echo "$win_w"; fi; }
focus() { on "$1" xdotool windowactivate --sync "$(win "$1")" 2>/dev/null || on "$1" xdotool windowfocus --sync "$(win "$1")" 2>/dev/null; }
click() { # side client-x client-y [button]
    on "$1" xdotool mousemove --sync $(($(ox "$1") + $2)) $(($(oy "$1") + $3)) click "${4:-1}"
}
snap() { # side name -> $work/NAME.ppm, the side's whole screen after pending paints
    sleep 0.7
    on "$1" xwd -root -silent | convert xwd:- "ppm:$work/$2.ppm" || die "screenshot of $1 failed"
}

# The client layout of the main window, the same on both: the board picture's top-left pixel at
# (11, 10), cell (x, y) 20 pixels a side from there; the connect button at 551,374 (70 x 49);
# the message entry at 394,341 (184 x 24); the chat log at 394,49 (228 x 284).
pic_x=11
pic_y=10
cell_click() { click "$1" $((pic_x + $2 * 20 + 10)) $((pic_y + $3 * 20 + 10)); }

# ---------------------------------------------------------------------------------------------
# Wire helpers.
datagram_line() { python3 "$wire" find "$heard" "$1" "$2" "$3"; }
# A board as the wire carries it: "x,y,colour" cells, then the last-placed column and row.
board_hex() { # "x,y,c ..." lastx lasty
    python3 -c '
import sys
b = bytearray(361)
for cell in sys.argv[1].split():
    x, y, c = (int(v) for v in cell.split(","))
    b[x * 19 + y] = c
sys.stdout.write((bytes(b) + int(sys.argv[2]).to_bytes(4, "little") + int(sys.argv[3]).to_bytes(4, "little")).hex())
' "$@"
}
# The same board as a board file: 19 lines of 19 digits (row by row), CR LF each.
board_file() { # "x,y,c ..." out
    python3 -c '
import sys
rows = [["0"] * 19 for _ in range(19)]
for cell in sys.argv[1].split():
    x, y, c = (int(v) for v in cell.split(","))
    rows[y][x] = str(c)
open(sys.argv[2], "wb").write(b"".join("".join(r).encode() + b"\r\n" for r in rows))
' "$@"
}

# Stone pixels of cell (x, y) in a screenshot of a side: white stone and red marker counts.
stone_at() { # side shot x y colour(255,255,255|0,0,0)
    python3 "$pix" count "$work/$2.ppm" $(($(ox "$1") + pic_x + $3 * 20 + 4)) $(($(oy "$1") + pic_y + $4 * 20 + 4)) 12 12 "$5"
}
shows_stone() { # side shot x y colour -> true when most of the cell's middle is that colour
    snap "$1" "$2"
    (($(stone_at "$@") > 12 * 12 / 2))
}

# ---------------------------------------------------------------------------------------------
# Opening a session through the session dialog: port typed, Tab three times to the name.
connect() { # side name
    local side=$1 name=$2 dialog
    click "$side" 586 398
    within 30 shows "$side" Session || die "no session dialog after clicking connect ($side)"
    dialog=$(window_named "$side" Session)
    on "$side" xdotool windowactivate --sync "$dialog" 2>/dev/null || on "$side" xdotool windowfocus --sync "$dialog" 2>/dev/null
    sleep 0.3
    on "$side" xdotool key --delay 50 ctrl+a
    on "$side" xdotool type --delay 50 "$port"
    on "$side" xdotool key --delay 50 Tab Tab Tab ctrl+a
    on "$side" xdotool type --delay 50 "$name"
    on "$side" xdotool key Return
    within 30 gone "$side" Session || die "the session dialog stayed open after Enter ($side)"
}
# Leaving the session: the connect button, then Yes (the default button) in the question.
disconnect() { # side
    local side=$1 box
    click "$side" 586 398
    within 30 shows "$side" pebblecast || die "no question after clicking connect to leave ($side)"
    box=$(window_named "$side" pebblecast)
    on "$side" xdotool windowactivate --sync "$box" 2>/dev/null || on "$side" xdotool windowfocus --sync "$box" 2>/dev/null
    sleep 0.3
    on "$side" xdotool key Return
    within 30 gone "$side" pebblecast || { snap "$side" "$side-question"; die "the question stayed open after Enter ($side)"; }
}
# The sender id of the first entry line for `name` from none of the `others` ids.
entry_sender() { # name others(id|id...)
    python3 - "$heard" "$(hex "$login entry as $1")" "$2" <<'EOF'
import struct, sys
tail = struct.pack("<i", 13).hex() + sys.argv[2] + "0000"
for line in open(sys.argv[1], encoding="ascii"):
    line = line.strip()
    if len(line) == 8 + len(tail) and line[8:] == tail and line[:8] not in sys.argv[3].split("|"):
        print(line[:8])
        sys.exit(0)
sys.exit(1)
EOF
}

echo "== the Windows copy joins the Linux copy's session and adopts its board"
# A white stone on the Linux copy before any session: nothing goes out for it.
focus l
cell_click l 3 15
within 10 shows_stone l l-offline 3 15 255,255,255 || fail "the Linux copy shows no white stone at (3, 15)"
connect l jp
has_id_l() { id_l=$(entry_sender jp none); }
within 15 has_id_l || die "the Linux copy's entry line never reached the listener"
echo "ok: the Linux copy opened a session (sender id $id_l)"
connect w jp
has_id_w() { id_w=$(entry_sender jp "$id_l"); }
within 30 has_id_w || die "the Windows copy's entry line never reached the listener: it sends nothing"
within 10 datagram_line "$id_w" 21 "$(hex "$login")" >/dev/null || fail "the Windows copy's join never reached the listener"
echo "ok: the Windows copy opened a session (sender id $id_w)"
board1="3,15,1"
within 10 datagram_line "$id_l" 23 "$(board_hex "$board1" 3 15)" >/dev/null ||
    fail "the Linux copy did not answer the Windows copy's join with its board"
within 15 shows_stone w w-adopted 3 15 255,255,255 &&
    echo "ok: the Windows copy adopted the Linux copy's board (white stone at (3, 15))" ||
    fail "the Windows copy does not show the Linux copy's stone at (3, 15): it did not hear the reply"

echo "== stones placed on either show on the other"
focus w
cell_click w 5 5
board2="$board1 5,5,1"
within 10 datagram_line "$id_w" 22 "$(board_hex "$board2" 5 5)" >/dev/null &&
    echo "ok: the Windows copy's board went over the wire as 379 bytes" ||
    fail "the Windows copy's placement at (5, 5) did not reach the wire as its board"
within 10 datagram_line "$id_w" 13 "$(hex "jp>")819b$(hex " [5][5]")" >/dev/null ||
    fail "the Windows copy's line jp>○ [5][5] did not reach the wire"
within 10 shows_stone l l-stone-from-w 5 5 255,255,255 && echo "ok: the Linux copy shows the Windows copy's stone" ||
    fail "the Linux copy does not show the stone placed on the Windows copy at (5, 5)"

# Black on the Linux copy: the colour button first.
focus l
click l $((394 + 35)) $((374 + 24))
cell_click l 7 9
board3="$board2 7,9,2"
within 10 datagram_line "$id_l" 22 "$(board_hex "$board3" 7 9)" >/dev/null ||
    fail "the Linux copy's placement at (7, 9) did not reach the wire as its board"
within 10 shows_stone w w-stone-from-l 7 9 0,0,0 && echo "ok: the Windows copy shows the Linux copy's black stone" ||
    fail "the Windows copy does not show the stone placed on the Linux copy at (7, 9)"

echo "== a Japanese line typed on either reaches the other as the same code page 932 bytes"
# Kanji, the NEC special row 13 (① Ⅰ ㈱) and the IBM extension rows (纊 FA5C, whose NEC-selected
# twin is ED40, and ⅰ FA40), as Windows' code page 932 encodes them.
text="日本語①Ⅰ㈱纊ⅰ"
text_hex=93fa967b8cea87408754878afa5cfa40
line_hex=$(hex "jp>")$text_hex
[[ $(cp932_hex "$text") == "$text_hex" ]] ||
    echo "note: iconv's CP932 encodes the line as $(cp932_hex "$text"), Windows as $text_hex"
# The log's text, inside its frame and clear of its scroll bars: the log is at 394,49 (228 x
# 284).
log_x=398
log_y=52
log_w=200
log_h=250
# "PITCH INK" when the log's last two lines are drawn alike (session_pixels.py repeat).
log_repeat() { # side shot
    python3 "$pix" repeat "$work/$2.ppm" $(($(ox "$1") + log_x)) $(($(oy "$1") + log_y)) $log_w $log_h
}
# Types into the message entry (394,341) and sends with Enter. The Linux copy takes the text
# as typed keys. xdotool types a character that the keyboard map lacks by remapping a spare key
# for it, which Wine does not follow (the line arrives as 本本本...), so the Windows copy takes
# the text from the clipboard (Ctrl+V).
send_line() { # side text
    focus "$1"
    click "$1" $((394 + 92)) $((341 + 12))
    sleep 0.3
    if [[ $1 == l ]]; then
        on l xdotool type --delay 80 "$2"
    else
        # xclip owns the clipboard, in the foreground, until it is ended after the paste.
        printf '%s' "$2" | on w xclip -selection clipboard -i -quiet >/dev/null 2>&1 &
        local clip=$!
        pids+=("$clip")
        clip_owned() { [[ $(on w xclip -selection clipboard -o 2>/dev/null) == "$1" ]]; }
        within 5 clip_owned "$2" || fail "the clipboard of $dw does not hold the line to paste"
        on w xdotool key ctrl+v
        sleep 1
        kill "$clip" 2>/dev/null && wait "$clip" 2>/dev/null
    fi
    sleep 0.3
    on "$1" xdotool key Return
}
snap l l-chat-before
snap w w-chat-before
for side in l w; do
    log_repeat "$side" "$side-chat-before" >/dev/null && die "$side: the log's last two lines are alike before the test's lines"
done
send_line l "$text"
within 10 datagram_line "$id_l" 13 "$line_hex" >/dev/null &&
    echo "ok: the Linux copy sent jp>$text as $line_hex" ||
    fail "the Linux copy's line jp>$text did not reach the wire as $line_hex"
send_line w "$text"
within 10 datagram_line "$id_w" 13 "$line_hex" >/dev/null &&
    echo "ok: the Windows copy sent jp>$text as the same bytes" ||
    fail "the Windows copy's line jp>$text did not reach the wire as $line_hex"
# Each log now ends with the same line twice, one typed there and one received (both copies
# use the name jp): a copy that decodes the bytes as the sender meant them draws both alike.
lines_alike_in() { # side shot
    read -r pitch ink <<<"$(log_repeat "$1" "$2")"
    [[ -n ${ink:-} ]] && ((ink > 100))
}
lines_alike() { # side
    snap "$1" "$1-chat-after"
    lines_alike_in "$1" "$1-chat-after"
}
for side in l w; do
    pitch= ink=
    if within 10 lines_alike "$side"; then
        echo "ok: $side draws the line it received exactly as the one it typed ($ink ink pixels, $pitch pixels apart)"
    else
        fail "$side: the log's last two lines are not the typed and the received line drawn alike"
    fi
done
# Older encoders write the IBM extension characters in the NEC-selected rows: 纊 as ED40, ⅰ as
# EEEF. A line so encoded, sent from the listener's host, must show on both exactly as the
# line above it.
nec_hex=$(hex "jp>")93fa967b8cea87408754878aed40eeef
for side in l w; do snap "$side" "$side-nec-before"; done
# Sender id 1, type 13 (chat), the line, two zero bytes.
ip netns exec "$ns_n" python3 "$wire" send "$port" "010000000d000000${nec_hex}0000"
nec_shown() { # side
    snap "$1" "$1-nec-after"
    lines_alike_in "$1" "$1-nec-after" &&
        ! python3 "$pix" differ2 "$work/$1-nec-before.ppm" $(($(ox "$1") + log_x)) $(($(oy "$1") + log_y)) \
            "$work/$1-nec-after.ppm" $(($(ox "$1") + log_x)) $(($(oy "$1") + log_y)) $log_w $log_h 0 | grep -q '^0 '
}
for side in l w; do
    if within 10 nec_shown "$side"; then
        echo "ok: $side shows ED40 and EEEF as 纊 and ⅰ, like FA5C and FA40"
    else
        fail "$side: the line with ED40 and EEEF is not drawn as the one with FA5C and FA40"
    fi
done

echo "== a board saved by one loads on the other, and saved there again is the same file"
# The file dialogs are the toolkit's own on both (Ctrl+Shift+S: "Save As", Ctrl+O: "Open"): the
# name field has the focus; the whole path is typed into it. Wine sees the Linux folders on Z:.
file_dialog() { # side keys title path
    local side=$1 dialog
    focus "$side"
    on "$side" xdotool key "$2"
    within 30 shows "$side" "$3" || { fail "no \"$3\" dialog on $side after $2"; return 1; }
    dialog=$(window_named "$side" "$3")
    on "$side" xdotool windowactivate --sync "$dialog" 2>/dev/null || on "$side" xdotool windowfocus --sync "$dialog" 2>/dev/null
    sleep 0.5
    on "$side" xdotool key ctrl+a
    if [[ $side == w ]]; then
        on w xdotool type --delay 50 "Z:$4"
    else
        on l xdotool type --delay 30 "$4"
    fi
    sleep 0.3
    on "$side" xdotool key Return
    within 30 gone "$side" "$3" || { fail "the \"$3\" dialog on $side stayed open"; return 1; }
}
saved() { [[ -f $1 && $(stat -c %s "$1") == 399 ]]; }
# The last board datagram of a sender whose cells are these: its line number.
board_cells_at() { # sender "x,y,c ..."
    python3 - "$heard" "$1" "$(board_hex "$2" 0 0 | cut -c1-722)" <<'EOF2'
import struct, sys
head = sys.argv[2] + struct.pack("<i", 22).hex() + sys.argv[3]
found = [n for n, line in enumerate(open(sys.argv[1], encoding="ascii"), 1) if line.startswith(head)]
if not found:
    sys.exit(1)
print(found[-1])
EOF2
}
cell_empty() { # side shot x y: the cell's middle is the green field but for its grid lines
    snap "$1" "$2"
    (($(stone_at "$1" "$2" "$3" "$4" 0,128,0) >= 90))
}
expected="$work/expected.pbl"
copy_name() { if [[ $1 == w ]]; then echo "the Windows copy"; else echo "the Linux copy"; fi; }
system_name() { if [[ $1 == w ]]; then echo Windows; else echo Linux; fi; }
# SAVER saves its board BOARD as FIRST, the 399 bytes of BOARD. LOADER then places a stone at
# (X, Y) (cell value VALUE, drawn RGB), which SAVER shows; loads FIRST, which takes the stone away
# on both screens; and saves the board as SECOND, which must be FIRST byte for byte.
file_round_trip() { # saver loader board first second x y value rgb
    local saver=$1 loader=$2 board=$3 first=$4 second=$5 x=$6 y=$7 value=$8 rgb=$9
    local id_var="id_$loader" from to
    from=$(copy_name "$saver")
    to=$(copy_name "$loader")
    if ! { file_dialog "$saver" ctrl+shift+s "Save As" "$first" && within 10 saved "$first"; }; then
        fail "$from saved no 399-byte board to $first"
        return
    fi
    board_file "$board" "$expected"
    cmp -s "$expected" "$first" && echo "ok: $from saved its board (399 bytes)" ||
        fail "the board file $from saved is not its board: $(od -c "$first" | head -n 3)"
    focus "$loader"
    cell_click "$loader" "$x" "$y"
    within 10 datagram_line "${!id_var}" 22 "$(board_hex "$board $x,$y,$value" "$x" "$y")" >/dev/null ||
        fail "$to's stone at ($x, $y) did not go out"
    within 10 shows_stone "$saver" "$saver-before-load" "$x" "$y" "$rgb" ||
        fail "$from does not show the stone at ($x, $y)"
    file_dialog "$loader" ctrl+o Open "$first" || return
    within 10 board_cells_at "${!id_var}" "$board" >/dev/null &&
        echo "ok: $to loaded the file of $from and sent its board" ||
        fail "$to sent no board with the loaded file's cells"
    within 10 cell_empty "$saver" "$saver-after-load" "$x" "$y" && echo "ok: $from shows the loaded board" ||
        fail "$from still shows the stone at ($x, $y) after $to loaded the file"
    if file_dialog "$loader" ctrl+shift+s "Save As" "$second" && within 10 saved "$second"; then
        cmp "$first" "$second" &&
            echo "ok: saved on $(system_name "$saver"), loaded and saved on $(system_name "$loader"): the same bytes" ||
            fail "the file saved on $(system_name "$loader") after loading the $(system_name "$saver") file differs from it"
    else
        fail "$to saved no 399-byte board to $second"
    fi
}
# Windows saves and the Linux copy loads (its black stone taken away); then the other way, after
# a stone of the Linux copy's, the Windows copy's white stone taken away.
file_round_trip w l "$board3" "$work/w1.pbl" "$work/l1.pbl" 9 9 2 0,0,0
cell_click l 11 3
board5="$board3 11,3,2"
within 10 datagram_line "$id_l" 22 "$(board_hex "$board5" 11 3)" >/dev/null || fail "the Linux copy's stone at (11, 3) did not go out"
file_round_trip l w "$board5" "$work/l2.pbl" "$work/w2.pbl" 13 13 1 255,255,255

echo "== the Linux copy leaves and joins again, and adopts the Windows copy's board"
disconnect l
within 10 datagram_line "$id_l" 13 "$(hex "jp>Exit")" >/dev/null || fail "the Linux copy's jp>Exit did not go out"
focus w
cell_click w 15 2
board6="$board5 15,2,1"
within 10 datagram_line "$id_w" 22 "$(board_hex "$board6" 15 2)" >/dev/null || fail "the Windows copy's stone at (15, 2) did not go out"
snap l l-away
(($(stone_at l l-away 15 2 255,255,255) == 0)) || fail "the Linux copy shows the stone at (15, 2) while out of the session"
connect l jp
has_id_l2() { id_l2=$(entry_sender jp "$id_l|$id_w"); }
within 15 has_id_l2 || die "the Linux copy's second entry line never reached the listener"
within 10 datagram_line "$id_w" 23 "$(board_hex "$board6" 15 2)" >/dev/null &&
    echo "ok: the Windows copy answered the Linux copy's join with its board" ||
    fail "the Windows copy did not answer the Linux copy's join with its board (379 bytes)"
within 10 shows_stone l l-adopted 15 2 255,255,255 && echo "ok: the Linux copy adopted the Windows copy's board" ||
    fail "the Linux copy does not show the Windows copy's stone at (15, 2) after joining"
id_l=$id_l2

echo "== the Windows copy leaves and joins again, and adopts the Linux copy's board"
disconnect w
within 10 datagram_line "$id_w" 13 "$(hex "jp>Exit")" >/dev/null || fail "the Windows copy's jp>Exit did not go out"
focus l
cell_click l 17 17
board7="$board6 17,17,2"
within 10 datagram_line "$id_l" 22 "$(board_hex "$board7" 17 17)" >/dev/null || fail "the Linux copy's stone at (17, 17) did not go out"
connect w jp
has_id_w2() { id_w2=$(entry_sender jp "$id_l|$id_w|$id_l2"); }
within 30 has_id_w2 || die "the Windows copy's second entry line never reached the listener"
within 10 datagram_line "$id_l" 23 "$(board_hex "$board7" 17 17)" >/dev/null ||
    fail "the Linux copy did not answer the Windows copy's second join with its board"
within 15 shows_stone w w-adopted-again 17 17 0,0,0 && echo "ok: the Windows copy adopted the Linux copy's board again" ||
    fail "the Windows copy does not show the Linux copy's stone at (17, 17) after joining again"

echo "== the same window on both"
# The Windows copy takes black too, so that both colour buttons show the same icon; the pointer
# leaves both windows, so that no button is drawn hovered.
focus w
click w $((394 + 35)) $((374 + 24))
on l xdotool mousemove --sync 0 0
on w xdotool mousemove --sync 0 0
snap l l-final
snap w w-final
read -r wl hl <<<"$(size l "$win_l")"
read -r ww hw <<<"$(size w "$win_w")"
[[ "$wl $hl" == "$ww $hw" ]] && echo "ok: both windows are ${wl}x$hl" || fail "the Linux window is ${wl}x$hl, the Windows one ${ww}x$hw"
# Both hold the same board with the same last-placed stone now. The board, the logo and the
# icon buttons are drawn by the toolkit's own raster painter from the same images on both, so
# their pixels must match where they stand. The only leeway is 8 in a channel: the window's
# background, which shows through the icons' transparent pixels and the flat buttons, is the
# system's button face on Windows (240 grey under Wine) and the Linux style's (239), 6 apart at
# most where blended. Texts are left out: Windows draws them with its own font rasteriser.
same_area() { # what x y w h
    local differ largest
    read -r differ largest <<<"$(python3 "$pix" differ2 "$work/l-final.ppm" $((xl + $2)) $((yl + $3)) \
        "$work/w-final.ppm" $((xw + $2)) $((yw + $3)) "$4" "$5" 8)"
    if ((differ == 0)); then
        echo "ok: the $1 ($4 x $5 at $2,$3) is the same on both (largest channel difference $largest)"
    else
        fail "the $1 ($4 x $5 at $2,$3) differs in $differ of $(($4 * $5)) pixels by more than 8 (largest $largest)"
    fi
}
same_area "board" "$pic_x" "$pic_y" 380 380
same_area "logo" 394 5 65 34
# The icon buttons (70 x 49) without their outer 4 pixels, where the Windows style draws the
# dotted frame of the button that has the keyboard focus.
same_area "colour button" $((394 + 4)) $((374 + 4)) 62 41
same_area "clear button" $((473 + 4)) $((374 + 4)) 62 41
same_area "connect button" $((551 + 4)) $((374 + 4)) 62 41
same_area "send button" 586 341 35 24

# ---------------------------------------------------------------------------------------------
kill -0 "$pid_l" 2>/dev/null || fail "the Linux copy ended"
kill -0 "$pid_w" 2>/dev/null || fail "the Windows copy ended"
if ((failures > 0)); then
    echo "$failures check(s) failed"
    exit 1
fi
echo "PASS"
