#!/usr/bin/env bash
# Installs the Debian packages Pebblecast needs to build, run and test, if any is missing.
# Usage: scripts/setup.sh [run|test|fuzz|windows]   (sourced by run.sh, test.sh and fuzz/run.sh;
# `windows` is what scripts/windows/ needs to cross-build for Windows and test under Wine)
set -euo pipefail

pebble_packages() {
    local kind=${1:-run}
    # dpkg-dev and file: `cpack -G DEB` needs dpkg-shlibdeps and file to compute the package's
    # library dependencies, and the README's packaging commands come right after run.sh.
    # qt6-translations-l10n: the toolkit's own buttons and dialogs in the user's language.
    local pkgs=(cmake g++ make pkg-config qt6-base-dev libgl-dev fonts-ipafont-gothic qt6-translations-l10n dpkg-dev file)
    if [[ $kind == test || $kind == fuzz ]]; then
        pkgs+=(libgtest-dev libbenchmark-dev clang-format qt6-base-dev-tools xvfb xdotool x11-apps x11-utils imagemagick iproute2 iptables python3 desktop-file-utils appstream lintian)
        # The Wayland end-to-end test: a headless compositor, its input and screenshot clients,
        # and Qt's Wayland platform plugin.
        pkgs+=(sway wtype grim qt6-wayland)
        # The firewall definitions are read by ufw's and firewalld's own parsers (python
        # modules only; no firewall is enabled or changed).
        pkgs+=(ufw python3-firewall)
        # The accessibility end-to-end test: the AT-SPI bus and its Python client, as a screen
        # reader reads the program.
        pkgs+=(at-spi2-core dbus python3-pyatspi)
    fi
    if [[ $kind == fuzz ]]; then
        pkgs+=(clang-14 libclang-rt-14-dev)
    fi
    if [[ $kind == windows ]]; then
        # The cross tool chain (posix threads, so std::thread and std::mutex work), Wine to run
        # what it builds, and what unpacks and patches Debian's own Qt source package (dpkg-dev
        # for dpkg-source, quilt for its patch series). libgtest-dev brings GoogleTest's sources
        # (/usr/src/googletest), which the cross build compiles for Windows; python3 packs the
        # program's icon.
        pkgs+=(g++-mingw-w64-x86-64-posix wine64 quilt xz-utils ninja-build libgtest-dev python3)
        # The installer and the zip (scripts/windows/package.sh), and what their test needs: an X
        # server for the program's window, its window lister, and namespaces.
        pkgs+=(nsis zip unzip xvfb x11-utils iproute2)
        # The Linux-and-Windows session test: the Windows copy's window runs far faster under a
        # window manager, and its Japanese chat line is pasted from the X clipboard; input is
        # driven with xdotool and the windows are captured with xwd and compared with convert.
        pkgs+=(openbox xclip xdotool x11-apps imagemagick)
    fi
    printf '%s\n' "${pkgs[@]}"
}

pebble_install() {
    local kind=${1:-run}
    local missing=()
    local p
    while read -r p; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$p")
        fi
    done < <(pebble_packages "$kind")
    [[ ${#missing[@]} -eq 0 ]] && return 0

    echo "Installing: ${missing[*]}"
    local sudo=()
    if [[ $(id -u) -ne 0 ]]; then
        command -v sudo >/dev/null || { echo "Need root or sudo to install: ${missing[*]}" >&2; exit 1; }
        sudo=(sudo)
    fi
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
    pebble_install "${1:-run}"
fi
