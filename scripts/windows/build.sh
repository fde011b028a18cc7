#!/usr/bin/env bash
# Cross-builds Pebblecast for Windows x86-64 with Debian's MinGW-w64 and runs its tests under
# Debian's Wine, printing how long each step took.
#
# Usage: scripts/windows/build.sh [--core-only] [--no-tests] [--package] [--linux-peer PATH]
#   --core-only  the core library and its tests alone, without Qt (build/windows-core); otherwise
#                Qt for Windows is built first if its cache lacks it (scripts/windows/build-qt.sh,
#                20-40 minutes once) and the whole program is built (build/windows)
#   --no-tests   build only (but see --package and --linux-peer)
#   --package    then make the installer and the zip (scripts/windows/package.sh, into
#                build/windows/packages) and, with the tests, try them in a Wine prefix of their
#                own (tests/packaging/windows_installer_test.sh, as root)
#   --linux-peer PATH
#                then runs pebblecast.exe under Wine in one session with the Linux program PATH
#                (tests/wine/linux_windows_session_test.sh: root, Xvfb and openbox; it skips
#                without them), after the tests or, with --no-tests, alone. Its output goes to
#                build/windows/linux-windows-session.log too, and a failed run leaves its
#                screenshots in build/windows/linux-windows-session.failed/
#   PEBBLE_JOBS  parallel compile jobs (default: the number of cores)
#
# The tests run in a Wine prefix of their own in a temporary folder, made for the run and removed
# afterwards, with its wineserver ended through that prefix. Nothing here opens a socket.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/scripts/setup.sh"
pebble_install windows

core_only=0
run_tests=1
package=0
linux_peer=
usage="usage: $0 [--core-only] [--no-tests] [--package] [--linux-peer PATH]"
while (($#)); do
    case $1 in
    --core-only) core_only=1 ;;
    --no-tests) run_tests=0 ;;
    --package) package=1 ;;
    --linux-peer)
        (($# >= 2)) || { echo "$usage" >&2; exit 2; }
        linux_peer=$(realpath "$2")
        shift
        ;;
    *)
        echo "$usage" >&2
        exit 2
        ;;
    esac
    shift
done
if ((core_only)) && { ((package)) || [[ -n $linux_peer ]]; }; then
    echo "--package and --linux-peer need the whole program: not with --core-only" >&2
    exit 2
fi

source "$root/scripts/windows/steps.sh"

# Debian's wine64 package has no wrapper on PATH; its loader and server are these.
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
jobs=${PEBBLE_JOBS:-$(nproc)}

configure=(
    -G Ninja
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64-x86_64.cmake"
    -DCMAKE_BUILD_TYPE=Release
    -DPEBBLE_WERROR=ON
    -DPEBBLE_GTEST_SOURCE_DIR=/usr/src/googletest
    -DCMAKE_CROSSCOMPILING_EMULATOR="$wine"
)
if ((core_only)); then
    build=$root/build/windows-core
    configure+=(-DPEBBLE_CORE_ONLY=ON)
else
    build=$root/build/windows
    # Its progress goes to the terminal too; its last line is the prefix.
    qt=$("$root/scripts/windows/build-qt.sh" | tee >(cat >&2) | tail -n1)
    # Qt for Windows is found in its cache; its build tools (moc, rcc, uic) are the host's.
    configure+=(
        -DCMAKE_PREFIX_PATH="$qt"
        -DCMAKE_FIND_ROOT_PATH="$qt"
        -DQT_HOST_PATH=/usr
        -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
    )
fi

mkdir -p "$(dirname "$build")"
step "configuring $build"
cmake -S "$root" -B "$build" "${configure[@]}" >"$build.configure.log" 2>&1 || {
    cat "$build.configure.log" >&2
    exit 1
}
step_done configuring

step "building"
cmake --build "$build" --parallel "$jobs"
step_done building

# Makes the installer and the zip and, with the tests, tries them under Wine.
make_packages() {
    local version name rc=0
    "$root/scripts/windows/package.sh" "$build" "$build/packages" || return 1
    ((run_tests)) || return 0
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
    name=$build/packages/Pebblecast-$version-win64
    step "trying the installer and the zip under Wine"
    bash "$root/tests/packaging/windows_installer_test.sh" "$name-setup.exe" "$name.zip" "$version" || rc=$?
    step_done "the installer test"
    case $rc in
    0) ;;
    77) echo "== the installer test was skipped (its reason is above)" ;;
    *) return 1 ;;
    esac
}

# The session of a Linux copy and this build's copy; it makes its own Wine prefix, in a network
# namespace of its own.
session_test() {
    step "a Linux copy and a Windows copy in one session"
    local status=0
    rm -rf "$build/linux-windows-session.failed"
    "$root/tests/wine/linux_windows_session_test.sh" "$linux_peer" "$build/pebblecast.exe" "$qt" \
        "$build/linux-windows-session.failed" 2>&1 | tee "$build/linux-windows-session.log" ||
        status=${PIPESTATUS[0]}
    step_done "the session test"
    ((status == 0 || status == 77))
}

if ! ((run_tests)); then
    status=0
    if ((package)); then
        make_packages || status=1
    fi
    if [[ -n $linux_peer ]]; then
        session_test || status=1
    fi
    exit "$status"
fi

step "making a Wine prefix"
wine_home=$(mktemp -d "${TMPDIR:-/tmp}/pebble-wine.XXXXXX")
export WINEPREFIX=$wine_home/prefix WINEDEBUG=-all WINEARCH=win64
# No Mono or Gecko: nothing here needs .NET or HTML, and asking for them would wait on a dialog.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
finish() {
    "$wineserver" -k 2>/dev/null || true
    "$wineserver" -w 2>/dev/null || true
    rm -rf "$wine_home"
}
trap finish EXIT
# The server is kept between the test programs (each would otherwise start and stop one).
mkdir "$WINEPREFIX"
"$wineserver" -p
"$wine" wineboot --init >"$wine_home/wineboot.log" 2>&1
# Wine brings no Japanese font; the program's texts need one, as on a Windows without them.
cp /usr/share/fonts/opentype/ipafont-gothic/ipag*.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
step_done "a fresh Wine prefix"

step "running the tests under Wine"
status=0
ctest --test-dir "$build" --output-on-failure -j"$jobs" || status=1
step_done testing
if ((package)); then
    make_packages || status=1
fi
if [[ -n $linux_peer ]]; then
    session_test || status=1
fi
exit "$status"
