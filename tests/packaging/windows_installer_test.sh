#!/usr/bin/env bash
# The Windows installer and zip (scripts/windows/package.sh), tried in a fresh Wine prefix: the
# silent install puts every file of the zip and its uninstaller into Program Files\Pebblecast,
# adds the Start menu entry, the Add or remove programs entry and the firewall rule; the
# installed program starts from there, opens its window and loads its own font; the silent
# uninstall takes all of it out again. The program unpacked from the zip starts the same way.
#
# Wine's own netsh does nothing with a firewall, so the prefix's netsh.exe is replaced by
# netsh_recorder.c, which writes down the arguments it was run with: the test proves the command
# lines the installer and uninstaller run, not what Windows' netsh makes of them.
#
# Everything of Wine (its server too), the X server the program draws on and the program run in a
# network namespace of the test's own, with only a loopback interface, removed at the end. Root
# is needed for it; without root, Wine, Xvfb or the cross compiler the test skips itself (77).
#
# Usage: windows_installer_test.sh SETUP_EXE ZIP VERSION
set -uo pipefail
setup=$(realpath "$1")
zip=$(realpath "$2")
version=$3
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
if [[ $(id -u) -ne 0 ]]; then
    echo "SKIP: needs root for its network namespace" >&2
    exit 77
fi
for tool in "$wine" "$wineserver"; do
    [[ -x $tool ]] || { echo "SKIP: $tool is not installed (wine64)" >&2; exit 77; }
done
require_tools ip unzip Xvfb xwininfo timeout x86_64-w64-mingw32-gcc-posix
for f in "$setup" "$zip"; do
    [[ -f $f ]] || { echo "FAIL: no $f (scripts/windows/package.sh makes it)" >&2; exit 1; }
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/pebble-wininst.XXXXXX")
ns=pebble-wininst-$$
xvfb_pid=
export WINEPREFIX=$scratch/prefix WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko (nothing needs them, and asking would wait on a dialog); netsh.exe is the
# recorder put in place below, not Wine's own.
export WINEDLLOVERRIDES="mscoree,mshtml=;netsh.exe=n"
unset WAYLAND_DISPLAY
cleanup() {
    if ip netns list | grep -qw "$ns"; then
        ip netns exec "$ns" "$wineserver" -k 2>/dev/null
        timeout 30 ip netns exec "$ns" "$wineserver" -w 2>/dev/null
    fi
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    ip netns del "$ns" 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT

ip netns add "$ns" || { echo "FAIL: could not make network namespace $ns" >&2; exit 1; }
ip -n "$ns" link set lo up
in_ns() { ip netns exec "$ns" "$@"; }

# The X server the program's windows go to, in the namespace (its abstract socket is the
# namespace's own).
# (`ip netns exec` runs the command in its own place, so $! is the X server's pid.)
ip netns exec "$ns" Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$scratch/display" \
    2>"$scratch/xvfb.log" &
xvfb_pid=$!
for ((i = 0; i < 300; i++)); do
    [[ -s $scratch/display ]] && break
    sleep 0.1
done
[[ -s $scratch/display ]] || { cat "$scratch/xvfb.log" >&2; echo "FAIL: Xvfb did not start" >&2; exit 1; }
DISPLAY=:$(head -n1 "$scratch/display")
export DISPLAY

# Runs Wine in the namespace, at most $1 seconds.
wine_for() {
    local seconds=$1
    shift
    timeout "$seconds" ip netns exec "$ns" "$wine" "$@"
}
# Waits (at most $1 seconds) until every process of the prefix, copies that installers start
# for themselves included, has ended and the server with them.
wait_for_prefix() {
    timeout "$1" ip netns exec "$ns" "$wineserver" -w
}

mkdir "$WINEPREFIX"
if ! wine_for 300 wineboot --init >"$scratch/wineboot.log" 2>&1; then
    cat "$scratch/wineboot.log" >&2
    echo "FAIL: wineboot failed" >&2
    exit 1
fi
wait_for_prefix 120 || { echo "FAIL: the fresh prefix did not settle in 120 s" >&2; exit 1; }
drive_c=$WINEPREFIX/drive_c
if ! x86_64-w64-mingw32-gcc-posix -O2 -o "$scratch/netsh.exe" "$here/windows/netsh_recorder.c"; then
    echo "FAIL: could not build the netsh recorder" >&2
    exit 1
fi
cp "$scratch/netsh.exe" "$drive_c/windows/system32/netsh.exe"

# The files of the zip, which the installation must hold too, with its uninstaller.
mapfile -t zip_files < <(unzip -Z1 "$zip" | grep -v '/$' | LC_ALL=C sort)
for f in pebblecast.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll libstdc++-6.dll libgcc_s_seh-1.dll \
    libwinpthread-1.dll platforms/qwindows.dll qt.conf translations/qtbase_ja.qm fonts/ipagp.ttf \
    fonts/IPA_Font_License.txt LICENSE.txt; do
    printf '%s\n' "${zip_files[@]}" | grep -qxF "$f" || fail "the zip lacks $f"
done
cmp -s <(unzip -p "$zip" fonts/IPA_Font_License.txt 2>/dev/null) /usr/share/doc/fonts-ipafont-gothic/copyright ||
    fail "the zip's fonts/IPA_Font_License.txt is not the font's licence"

# Starts the program $1 (a Windows or Unix path) in the namespace and checks that within 120 s
# its main window is on the display and the process is still running; then ends it by its pid.
# Also checks that it handed its own fonts\ipagp.ttf to the system: Wine's font trace names
# every font file a program adds. (Wine also offers the host's fonts, IPAPGothic among them, so
# what the window is drawn with tells nothing here.)
check_starts() {
    local program=$1 what=$2 pid found=0 i
    # Not through a shell function: $! is then Wine's own process, the program.
    ip netns exec "$ns" env WINEDEBUG=-all,err+module,trace+font "$wine" "$program" \
        >"$scratch/run.log" 2>&1 &
    pid=$!
    for ((i = 0; i < 240; i++)); do
        if in_ns xwininfo -root -tree 2>/dev/null | grep -q '"Pebblecast"'; then
            found=1
            break
        fi
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.5
    done
    if ((found)) && kill -0 "$pid" 2>/dev/null; then
        sleep 2
        if kill -0 "$pid" 2>/dev/null; then
            echo "ok: $what starts and shows its window"
        else
            fail "$what ended after showing its window"
        fi
    elif ((found)); then
        fail "$what showed its window and ended"
    else
        fail "$what did not show its window within 120 s ($(kill -0 "$pid" 2>/dev/null &&
            echo still running || echo ended)); the display's named windows:"
        in_ns xwininfo -root -tree 2>/dev/null | grep -o '"[^"]*"' | sort -u | head -n 20 >&2
        grep -av ':trace:' "$scratch/run.log" | head -n 40 >&2
    fi
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    if grep -aqiF 'fonts\\ipagp.ttf' "$scratch/run.log"; then
        echo "ok: $what loaded its own fonts\\ipagp.ttf"
    else
        fail "$what did not load its own fonts\\ipagp.ttf (Wine's font trace does not name it)"
    fi
    wait_for_prefix 60 || fail "Wine's processes did not end within 60 s of ending $what"
}

# The value of $2 under key $1 of the 64-bit registry, as reg.exe prints it.
reg_value() {
    wine_for 60 reg query "$1" /v "$2" /reg:64 2>/dev/null | tr -d '\r' |
        sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Pebblecast'
installed=$drive_c/'Program Files'/Pebblecast
shortcut=$drive_c/ProgramData/Microsoft/Windows/'Start Menu'/Programs/Pebblecast.lnk
rule_add='advfirewall firewall add rule name="Pebblecast" dir=in action=allow protocol=UDP localport=1500-2000 profile=private program="C:\Program Files\Pebblecast\pebblecast.exe"'
rule_delete='advfirewall firewall delete rule name="Pebblecast"'

# --- The installer ---
cp "$setup" "$drive_c/setup.exe"
wine_for 300 'C:\setup.exe' /S >"$scratch/setup.log" 2>&1 || fail "setup.exe /S failed ($?)"
wait_for_prefix 120 || fail "the installation did not end within 120 s"
for f in "${zip_files[@]}" uninstall.exe; do
    [[ -f $installed/$f ]] || fail "not installed: $f"
done
mapfile -t extra < <(cd "$installed" 2>/dev/null && find . -type f | sed 's|^\./||' | LC_ALL=C sort |
    grep -vxF -f <(printf '%s\n' "${zip_files[@]}" uninstall.exe))
((${#extra[@]} == 0)) || fail "installed but not in the zip: ${extra[*]}"
cmp -s "$installed/fonts/ipagp.ttf" /usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf ||
    fail "the installed font is not IPAPGothic"
[[ -f $shortcut ]] || fail "no Start menu shortcut ($shortcut)"
# The shortcut's target is stored in it as a path, in the Windows spelling.
grep -qaF 'pebblecast.exe' "$shortcut" 2>/dev/null || fail "the shortcut does not name pebblecast.exe"

declare -A expect=(
    [DisplayName]=Pebblecast
    [DisplayVersion]=$version
    [Publisher]='Pebblecast developers'
    [InstallLocation]='C:\Program Files\Pebblecast'
    [UninstallString]='"C:\Program Files\Pebblecast\uninstall.exe"'
    [NoModify]=0x1
    [NoRepair]=0x1
)
for name in DisplayName DisplayVersion Publisher InstallLocation UninstallString NoModify NoRepair; do
    got=$(reg_value "$key" "$name")
    [[ $got == "${expect[$name]}" ]] || fail "registry $name is '$got', not '${expect[$name]}'"
done
calls=$(tr -d '\r' <"$drive_c/netsh-calls.txt" 2>/dev/null)
[[ $calls == "$rule_delete"$'\n'"$rule_add" ]] ||
    fail "the installer ran netsh with: ${calls:-nothing}; expected the old rule deleted and: $rule_add"
wait_for_prefix 60

check_starts 'C:\Program Files\Pebblecast\pebblecast.exe' "the installed program"

# --- The uninstaller: it copies itself to a temporary folder and runs from there; the prefix's
# server ends when that copy has ended. ---
rm -f "$drive_c/netsh-calls.txt"
wine_for 120 'C:\Program Files\Pebblecast\uninstall.exe' /S >"$scratch/uninstall.log" 2>&1 ||
    fail "uninstall.exe /S failed ($?)"
wait_for_prefix 120 || fail "the uninstallation did not end within 120 s"
if [[ -e $installed ]]; then
    fail "the install folder is still there, with: $(cd "$installed" && find . -mindepth 1 | tr '\n' ' ')"
fi
[[ -e $shortcut ]] && fail "the Start menu shortcut is still there"
if wine_for 60 reg query "$key" /reg:64 >/dev/null 2>&1; then
    fail "the uninstall registry key is still there"
fi
calls=$(tr -d '\r' <"$drive_c/netsh-calls.txt" 2>/dev/null)
[[ $calls == "$rule_delete" ]] || fail "the uninstaller ran netsh with: ${calls:-nothing}; expected: $rule_delete"
wait_for_prefix 60

# --- The zip, unpacked anywhere ---
mkdir "$scratch/unzipped"
unzip -q "$zip" -d "$scratch/unzipped" || fail "could not unpack the zip"
check_starts "$scratch/unzipped/pebblecast.exe" "the program unpacked from the zip"

finish
