#!/usr/bin/env bash
# CPack builds a Debian package from the build tree that declares the computed library
# dependencies, the Japanese font and an input method, holds the installed layout, whose
# program starts from the unpacked tree, and in which lintian finds no error.
# Usage: deb_test.sh BUILD_DIR CPACK VERSION
set -uo pipefail
build_dir=$1
cpack=$2
version=$3
source "$(dirname "$0")/lib.sh"
# dpkg-shlibdeps computes the dependencies, and CPack asks `file` which files are programs.
require_tools dpkg-deb dpkg-shlibdeps file lintian timeout

[[ -x $build_dir/pebblecast ]] || { echo "FAIL: build the program first ($build_dir/pebblecast)" >&2; exit 1; }

make_scratch
if ! "$cpack" --config "$build_dir/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log" >&2
    echo "FAIL: cpack failed" >&2
    exit 1
fi
arch=$(dpkg --print-architecture)
deb=$scratch/out/pebblecast_${version}_$arch.deb
[[ -f $deb ]] || { echo "FAIL: no $deb; cpack made: $(ls "$scratch/out")" >&2; exit 1; }

# Control fields: field, then a pattern its value must match.
field_patterns=(
    Package '^pebblecast$'
    Version "^${version//./\\.}\$"
    Architecture "^$arch\$"
    Section '^[a-z0-9]+$'
    Maintainer '^[^<]+ <[^@>]+@[^>]+>$'
    Description '.'
    # Found by dpkg-shlibdeps from the program, so the library dependencies are computed.
    Depends '(^|, )libqt6widgets6( \(>= [^)]+\))?(,|$)'
    Depends '(^|, )libc6( \(>= [^)]+\))?(,|$)'
    Depends '(^|, )fonts-ipafont-gothic(,|$)'
    Recommends '(^|, )fcitx5-frontend-qt6 \| ibus(,|$)'
)
for ((i = 0; i < ${#field_patterns[@]}; i += 2)); do
    field=${field_patterns[i]} pattern=${field_patterns[i + 1]}
    value=$(dpkg-deb -f "$deb" "$field")
    grep -qE -- "$pattern" <<<"$value" || fail "$field is '$value', does not match /$pattern/"
done

root=$scratch/root
dpkg-deb -x "$deb" "$root" || { echo "FAIL: dpkg-deb -x failed" >&2; exit 1; }
for path in usr/bin/pebblecast "usr/share/applications/$APP_ID.desktop" \
    "usr/share/metainfo/$APP_ID.metainfo.xml" "usr/share/icons/hicolor/scalable/apps/$APP_ID.svg" \
    usr/share/doc/pebblecast/copyright usr/share/doc/pebblecast/changelog.gz; do
    [[ -e $root/$path ]] || fail "package lacks /$path"
done
[[ $(find "$root" -mindepth 1 -maxdepth 1 | sed "s:^$root/::") == usr ]] || fail "package installs outside /usr"

# The packaged program starts and stays up until it is told to stop. It opens no socket on
# the network until the user starts a session, so running it here is safe.
mkdir -m 700 "$scratch/runtime"
QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$scratch/runtime \
    timeout -s KILL 60 "$root/usr/bin/pebblecast" >"$scratch/run.log" 2>&1 &
pid=$!
sleep 2
if kill -0 "$pid" 2>/dev/null; then
    kill "$pid"
    wait "$pid" 2>/dev/null
else
    wait "$pid"
    fail "the packaged program ended within 2 s (exit $?):"
    cat "$scratch/run.log" >&2
fi

# Lintian: errors fail; warnings and notes are listed for whoever reads the log.
lintian --display-info "$deb" >"$scratch/lintian.log" 2>&1
echo "lintian:"
sed 's/^/  /' "$scratch/lintian.log"
grep -q '^E: ' "$scratch/lintian.log" && fail "lintian reports errors"

finish
