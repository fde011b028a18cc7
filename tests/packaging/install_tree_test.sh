#!/usr/bin/env bash
# `cmake --install` lays out a desktop program: the executable, a desktop entry, the icon in
# the hicolor sizes and as SVG, AppStream metadata, a manual page and the Debian documents,
# every desktop-facing file named with the one application id and pointing at the others, and
# the firewall definitions where ufw and firewalld read them: /etc for the prefix /usr, the
# prefix's own etc for any other prefix (an install into a prefix never writes to /etc).
# Usage: install_tree_test.sh BUILD_DIR CMAKE
set -uo pipefail
build_dir=$1
CMAKE=$2
source "$(dirname "$0")/lib.sh"

make_scratch
root=$scratch/root
install_into "$build_dir" "$root"
usr=$root/usr

# Width and height of PNG file $1 from its header, as "WxH" (empty if not a PNG).
png_size() {
    local sig
    sig=$(od -An -tx1 -N8 "$1" | tr -d ' \n')
    [[ $sig == 89504e470d0a1a0a ]] || return 0
    local b=($(od -An -tu1 -j16 -N8 "$1"))
    echo "$(((b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3]))x$(((b[4] << 24) | (b[5] << 16) | (b[6] << 8) | b[7]))"
}

# Every file this layout installs where desktops look, and nothing else there.
expected=(
    "share/applications/$APP_ID.desktop"
    "share/metainfo/$APP_ID.metainfo.xml"
    "share/icons/hicolor/scalable/apps/$APP_ID.svg"
)
for n in "${ICON_SIZES[@]}"; do
    expected+=("share/icons/hicolor/${n}x$n/apps/$APP_ID.png")
done
actual=$(cd "$usr" && find share/applications share/metainfo share/icons -type f 2>/dev/null | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
if [[ $actual != "$wanted" ]]; then
    fail "desktop files differ from the expected set:"
    diff <(echo "$wanted") <(echo "$actual") >&2
fi

[[ -f $usr/bin/pebblecast && -x $usr/bin/pebblecast ]] || fail "bin/pebblecast is missing or not executable"
[[ $(stat -c %a "$usr/bin/pebblecast" 2>/dev/null) == 755 ]] || fail "bin/pebblecast is not mode 755"

for n in "${ICON_SIZES[@]}"; do
    icon=$usr/share/icons/hicolor/${n}x$n/apps/$APP_ID.png
    [[ -f $icon ]] || continue
    size=$(png_size "$icon")
    [[ $size == "${n}x$n" ]] || fail "icon in ${n}x$n is '${size:-not a PNG}'"
done
svg=$usr/share/icons/hicolor/scalable/apps/$APP_ID.svg
[[ -f $svg ]] && ! grep -q '<svg' "$svg" && fail "scalable icon is not an SVG document"

# Compressed documents must be sound gzip, with no time stamp, so rebuilds are identical.
for gz in share/man/man1/pebblecast.1.gz share/doc/pebblecast/changelog.gz; do
    if [[ ! -f $usr/$gz ]]; then
        fail "$gz is missing"
    elif ! gzip -t "$usr/$gz"; then
        fail "$gz is not valid gzip"
    elif [[ $(od -An -tx1 -j4 -N4 "$usr/$gz" | tr -d ' \n') != 00000000 ]]; then
        fail "$gz carries a time stamp"
    fi
done
[[ -s $usr/share/doc/pebblecast/copyright ]] || fail "share/doc/pebblecast/copyright is missing"

# The files name each other: desktop entry -> icon and program; metainfo -> desktop entry
# and program.
desktop=$usr/share/applications/$APP_ID.desktop
metainfo=$usr/share/metainfo/$APP_ID.metainfo.xml
if [[ -f $desktop ]]; then
    [[ $(desktop_value "$desktop" Icon) == "$APP_ID" ]] || fail "desktop entry Icon is not $APP_ID"
    exec_bin=$(desktop_value "$desktop" Exec | cut -d' ' -f1)
    [[ -n $exec_bin && -x $usr/bin/$exec_bin ]] || fail "desktop entry Exec '$exec_bin' is not an installed program"
fi
if [[ -f $metainfo ]]; then
    grep -q "<id>$APP_ID</id>" "$metainfo" || fail "metainfo id is not $APP_ID"
    grep -q "<launchable type=\"desktop-id\">$APP_ID.desktop</launchable>" "$metainfo" \
        || fail "metainfo does not launch $APP_ID.desktop"
    binaries=$(sed -n 's:.*<binary>\(.*\)</binary>.*:\1:p' "$metainfo")
    [[ -n $binaries ]] || fail "metainfo provides no binary"
    for b in $binaries; do
        [[ -x $usr/bin/$b ]] || fail "metainfo provides binary '$b', which is not installed"
    done
fi

# Firewall definitions: (prefix, file expected under the DESTDIR).
for case in "/usr etc/ufw/applications.d/pebblecast" "/usr usr/lib/firewalld/services/pebblecast.xml" \
    "/opt/pc opt/pc/etc/ufw/applications.d/pebblecast" "/opt/pc opt/pc/lib/firewalld/services/pebblecast.xml"; do
    set -- $case
    [[ $1 == /usr ]] || [[ -d $scratch/opt ]] ||
        DESTDIR=$scratch "$CMAKE" --install "$build_dir" --prefix "$1" >"$scratch/opt.log" 2>&1 ||
        { cat "$scratch/opt.log" >&2; fail "cmake --install --prefix $1 failed"; }
    [[ $1 == /usr ]] && path=$root/$2 || path=$scratch/$2
    [[ -s $path ]] || fail "prefix $1: /$2 is not installed"
done
[[ ! -e $scratch/etc ]] || fail "an install with the prefix /opt/pc wrote to /etc: $(find "$scratch/etc" -type f)"

finish
