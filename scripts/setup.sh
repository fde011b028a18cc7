#!/usr/bin/env bash
# Installs the Debian packages Pebblecast needs to build, run and test, if any is missing.
# Usage: scripts/setup.sh [run|test|fuzz]   (sourced by run.sh, test.sh and fuzz/run.sh)
set -euo pipefail

pebble_packages() {
    local kind=${1:-run}
    local pkgs=(cmake g++ make pkg-config qt6-base-dev libgl-dev fonts-ipafont-gothic)
    if [[ $kind == test || $kind == fuzz ]]; then
        pkgs+=(libgtest-dev libbenchmark-dev qt6-base-dev-tools xvfb xdotool x11-apps x11-utils imagemagick iproute2 python3 desktop-file-utils appstream lintian dpkg-dev file)
    fi
    if [[ $kind == fuzz ]]; then
        pkgs+=(clang-14 libclang-rt-14-dev)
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
