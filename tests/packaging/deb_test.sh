#!/usr/bin/env bash
# CPack builds a Debian package from the build tree that declares the computed library
# dependencies, the Japanese font, a complete input method and Qt's Wayland plugin, holds the
# installed layout and firewall definitions that ufw's and firewalld's own parsers accept,
# whose program starts from the unpacked tree, in which lintian finds no error, and which comes
# out byte for byte the same when built again, also from a clone in another folder. Without dpkg-shlibdeps cpack refuses to build
# it (checked as root only: the tool is hidden in a private mount namespace).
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
arch=$(dpkg --print-architecture)
# Builds the package into $scratch/$1 as the README does, with no SOURCE_DATE_EPOCH of the
# caller's, and sets deb to it.
build_deb() {
    if ! env -u SOURCE_DATE_EPOCH "$cpack" --config "$build_dir/CPackConfig.cmake" -G DEB -B "$scratch/$1" \
        >"$scratch/cpack-$1.log" 2>&1; then
        cat "$scratch/cpack-$1.log" >&2
        echo "FAIL: cpack failed" >&2
        exit 1
    fi
    deb=$scratch/$1/pebblecast_${version}_$arch.deb
    [[ -f $deb ]] || { echo "FAIL: no $deb; cpack made: $(ls "$scratch/$1")" >&2; exit 1; }
}
build_deb again
# A second build from the same commit at a later second: every time stamp, owner and order
# inside must come from the commit, not from the clock or the build tree.
sleep 1.1
build_deb out
if cmp "$scratch/again/${deb##*/}" "$deb"; then
    echo "ok: two builds from the same commit are the same $(stat -c %s "$deb") bytes"
else
    fail "two builds of the package differ"
fi
source_dir=$(sed -n 's/^Pebblecast_SOURCE_DIR:STATIC=//p' "$build_dir/CMakeCache.txt")
if commit_time=$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null) && [[ -n $commit_time ]]; then
    stamps=$(dpkg-deb --fsys-tarfile "$deb" | tar -t -v --full-time -f - | awk '{print $4 " " $5}' | sort -u)
    [[ $stamps == "$(date -u -d "@$commit_time" '+%F %T')" ]] ||
        fail "file times in the package are not all the commit's ($(date -u -d "@$commit_time" '+%F %T')): $stamps"
    owners=$(dpkg-deb --fsys-tarfile "$deb" | tar -t -v -f - | awk '{print $2}' | sort -u)
    [[ $owners == root/root ]] || fail "files in the package are owned by $owners, not root/root"
else
    echo "not a git checkout: the file times were not compared with the commit's"
fi

# Two clones of the commit in folders of different names and lengths, each built with the
# README's commands, give the same package: no path of the source or the build gets in.
if [[ -n ${commit_time:-} ]]; then
    clone_package() {
        local dir=$1
        git clone -q --no-hardlinks "$source_dir" "$dir" &&
            "${cpack%cpack}cmake" -S "$dir" -B "$dir/build/release" -DCMAKE_BUILD_TYPE=Release -DPEBBLE_BUILD_TESTS=OFF >/dev/null &&
            "${cpack%cpack}cmake" --build "$dir/build/release" -j"$(nproc)" >/dev/null &&
            (cd "$dir/build/release" && env -u SOURCE_DATE_EPOCH "$cpack" -G DEB >/dev/null)
    }
    if clone_package "$scratch/one/src" >"$scratch/clone-one.log" 2>&1 &&
        clone_package "$scratch/clone-in-a-longer-folder/pebblecast-source" >"$scratch/clone-two.log" 2>&1; then
        first=$(echo "$scratch"/one/src/build/release/pebblecast_*.deb)
        second=$(echo "$scratch"/clone-in-a-longer-folder/pebblecast-source/build/release/pebblecast_*.deb)
        if cmp -s "$first" "$second"; then
            echo "ok: clones in two folders build the same $(stat -c %s "$first") bytes"
        else
            fail "clones in two folders build different packages"
            cmp -l "$scratch"/one/src/build/release/pebblecast \
                "$scratch"/clone-in-a-longer-folder/pebblecast-source/build/release/pebblecast | head -5 >&2
        fi
    else
        fail "building a clone failed:"
        tail -20 "$scratch"/clone-*.log >&2
    fi
else
    echo "not a git checkout: no clones were built"
fi

# Without dpkg-shlibdeps CPack would quietly leave out the library dependencies; the project
# makes that an error. Hidden by a bind mount of a non-executable file in a mount namespace
# of this test's own, so nothing outside the test sees it.
shlibdeps=$(command -v dpkg-shlibdeps)
if [[ $(id -u) -eq 0 ]] && command -v unshare >/dev/null; then
    if unshare -m sh -c 'mount --bind /dev/null "$1" && shift && exec env -u SOURCE_DATE_EPOCH "$@"' sh \
        "$shlibdeps" "$cpack" --config "$build_dir/CPackConfig.cmake" -G DEB -B "$scratch/noshlibdeps" \
        >"$scratch/noshlibdeps.log" 2>&1; then
        fail "cpack built a package without dpkg-shlibdeps"
        cat "$scratch/noshlibdeps.log" >&2
    elif ! grep -q 'dpkg-shlibdeps is not installed' "$scratch/noshlibdeps.log"; then
        fail "cpack without dpkg-shlibdeps failed without saying why:"
        cat "$scratch/noshlibdeps.log" >&2
    else
        echo "ok: cpack refuses to build without dpkg-shlibdeps"
    fi
else
    echo "not root: cpack without dpkg-shlibdeps was not tried"
fi

# Control fields: field, then a pattern its value must match.
field_patterns=(
    Package '^pebblecast$'
    Version "^${version//./\\.}\$"
    Architecture "^$arch\$"
    Section '^[a-z0-9]+$'
    Maintainer '^[^<]+ <[^@>]+@[^>]+>$'
    Description '.'
    Homepage '^https://'
    # Found by dpkg-shlibdeps from the program, so the library dependencies are computed.
    Depends '(^|, )libqt6widgets6( \(>= [^)]+\))?(,|$)'
    Depends '(^|, )libc6( \(>= [^)]+\))?(,|$)'
    Depends '(^|, )fonts-ipafont-gothic(,|$)'
    Depends '(^|, )qt6-translations-l10n(,|$)'
    # A complete input method for Qt 6: (fcitx5-mozc and fcitx5-frontend-qt6) or ibus-mozc.
    Recommends '(^|, )fcitx5-mozc \| ibus-mozc(,|$)'
    Recommends '(^|, )fcitx5-frontend-qt6 \| ibus-mozc(,|$)'
    Recommends '(^|, )qt6-wayland(,|$)'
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
# The package and its software-centre data name the same site.
homepage=$(sed -n 's:.*<url type="homepage">\(.*\)</url>.*:\1:p' "$root/usr/share/metainfo/$APP_ID.metainfo.xml")
[[ $(dpkg-deb -f "$deb" Homepage) == "$homepage" ]] || fail "Homepage is not the metainfo's homepage '$homepage'"

# Outside /usr only the ufw profile, where ufw reads it, and as a conffile so that dpkg keeps
# an administrator's edits.
ufw_profile=etc/ufw/applications.d/pebblecast
outside=$(cd "$root" && find . -path ./usr -prune -o -type f -print | sed 's:^\./::')
[[ $outside == "$ufw_profile" ]] || fail "files outside /usr: '$outside', expected only /$ufw_profile"
conffiles=$(dpkg-deb --ctrl-tarfile "$deb" | tar -xO -f - ./conffiles 2>/dev/null)
[[ $conffiles == "/$ufw_profile" ]] || fail "conffiles is '$conffiles', expected /$ufw_profile"

# The firewall definitions, read by ufw's and firewalld's own parsers from copies in the
# scratch directory: this machine's firewall is neither read nor changed.
mkdir -p "$scratch/ufw" "$scratch/firewalld"
cp "$root/$ufw_profile" "$scratch/ufw/"
cp "$root/usr/lib/firewalld/services/pebblecast.xml" "$scratch/firewalld/" 2>/dev/null ||
    fail "package lacks /usr/lib/firewalld/services/pebblecast.xml"
# Debian's own python3, whose path holds ufw's and firewalld's modules.
if /usr/bin/python3 -c 'import ufw.applications' 2>/dev/null; then
    /usr/bin/python3 - "$scratch/ufw" <<'PY' || fail "ufw does not accept the application profile"
import gettext, sys
gettext.install("ufw")
import ufw.applications as apps
profiles = apps.get_profiles(sys.argv[1])  # skips, with a warning, a profile it rejects
assert list(profiles) == ["Pebblecast"], "profiles read: %s" % list(profiles)
apps.verify_profile("Pebblecast", profiles["Pebblecast"])
ports = apps.get_ports(profiles["Pebblecast"])
assert ports == ["1500:2000/udp"], "ports: %s" % ports
print("ok: ufw reads profile Pebblecast, ports %s" % ports)
PY
else
    echo "ufw is not installed: its profile was not parsed"
fi
if /usr/bin/python3 -c 'import firewall.core.io.service' 2>/dev/null; then
    /usr/bin/python3 - "$scratch/firewalld" <<'PY' || fail "firewalld does not accept the service"
import sys
from firewall.core.io.service import service_reader
service = service_reader("pebblecast.xml", sys.argv[1])
assert service.name == "pebblecast", service.name
assert service.ports == [("1500-2000", "udp")], service.ports
print("ok: firewalld reads service %s, ports %s" % (service.name, service.ports))
PY
else
    echo "firewalld's python modules (python3-firewall) are not installed: its service was not parsed"
fi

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
