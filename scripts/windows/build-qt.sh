#!/usr/bin/env bash
# Builds Qt 6 for Windows x86-64 from Debian's own source package of the host Qt (same version,
# with Debian's patches applied), cross-compiled with Debian's MinGW-w64, and installs it once
# into a cache outside the tree. Prints the prefix it installed to (or found) on its last line.
#
# Usage: scripts/windows/build-qt.sh
#   PEBBLE_QT_WINDOWS_CACHE  the folder the builds are cached in
#                            (default ${XDG_CACHE_HOME:-$HOME/.cache}/pebblecast)
#   PEBBLE_QT_KEEP_BUILD=1   keep the unpacked source and the build folder afterwards
#   PEBBLE_JOBS              parallel compile jobs (default: the number of cores)
#
# The prefix is qt-<version>-mingw-<key>, the key a hash of the Qt source version, the configure
# line, the toolchain file and the compiler's version: a change to any of them builds anew, and an
# existing prefix is used as it is. The system's package sources are never changed: the source
# package is fetched with a private apt configuration (its own sources list with a deb-src entry
# for the archive the host Qt came from, its own lists and cache) in a work folder beside the cache.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/scripts/setup.sh"
pebble_install windows

source "$root/scripts/windows/steps.sh"

package=qt6-base
host_package=qt6-base-dev
version=$(dpkg-query -W -f='${Version}' "$host_package")
upstream=${version%%-*}
upstream=${upstream%%+*}
toolchain=$root/cmake/toolchains/mingw-w64-x86_64.cmake
# The compiler's own --version says only "12-posix"; the package's version names the build.
compiler="$(x86_64-w64-mingw32-g++-posix --version | head -n1), g++-mingw-w64-x86-64-posix $(
    dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)"

# Only what Pebblecast and its tests use: Core, Gui, Widgets and Test, the windows platform plugin
# for the desktop and the offscreen one for tests under Wine. Direct2D stays (the windows plugin
# does not link without it), only its 1.1 feature goes; Debian's source has no wintab, so no
# tablet events. Zlib, libpng, FreeType, HarfBuzz and PCRE2 are the copies in the source.
configure_args=(
    -release -shared -xplatform win32-g++
    -nomake examples -nomake tests
    -no-opengl -no-dbus -no-icu -no-glib -no-fontconfig
    -no-feature-network -no-feature-sql -no-feature-xml -no-feature-printsupport
    -no-feature-concurrent -no-feature-direct2d1_1 -no-feature-tabletevent
    -no-feature-vulkan -no-feature-jpeg -no-feature-gif
    -qt-zlib -qt-libpng -qt-freetype -qt-harfbuzz -qt-pcre -qt-doubleconversion
)
key=$(printf '%s\n' "$version" "${configure_args[*]}" "$compiler" "$(sha256sum <"$toolchain")" \
    | sha256sum | cut -c1-12)
cache=${PEBBLE_QT_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/pebblecast}
prefix=$cache/qt-$upstream-mingw-$key

# One build of a given Qt at a time: a second one waits for the first and then finds its cache
# (rather than removing the first one's work folder under it).
mkdir -p "$cache"
exec 9>"$prefix.lock"
if ! flock -n 9; then
    echo "Waiting for another build of this Qt to finish ($prefix.lock)"
    flock 9
fi

# Qt's own texts (its buttons and dialogs) in the user's language: the translation files are the
# same on every system, so the host's (qt6-translations-l10n, built from the same Qt release) are
# put where the Windows Qt looks for them. Done for a cache built before this step too.
install_translations() {
    local from=/usr/share/qt6/translations
    compgen -G "$from/qtbase_*.qm" >/dev/null || { echo "No Qt translations in $from" >&2; exit 1; }
    if ! compgen -G "$prefix/translations/qtbase_*.qm" >/dev/null; then
        mkdir -p "$prefix/translations"
        cp "$from"/qtbase_*.qm "$prefix/translations/"
    fi
}

if [[ -f $prefix/.pebble-complete ]]; then
    echo "Qt $version for Windows is already built"
    install_translations
    echo "$prefix"
    exit 0
fi

echo "Building Qt $version for Windows into $prefix"
echo "compiler: $compiler"
work=$cache/work-$key
rm -rf "$work" "$prefix"
mkdir -p "$work"
started=$SECONDS

step "fetching Debian's source package $package $version"
# The archive (and suite) the installed host Qt came from, read from apt's own answer, so that
# the deb-src entry names exactly the archive the system uses.
origin=$(apt-cache policy "$host_package" | awk -v v="$version" '
    $1 == "***" && $2 == v { mine = 1; next }
    mine && $2 ~ /^[a-z]+:\/\// { split($3, s, "/"); print $2, s[1], s[2]; exit }
    mine && $1 ~ /^[0-9]/ && NF == 2 { exit }')
[[ -n $origin ]] || { echo "No archive found that holds $host_package $version" >&2; exit 1; }
read -r uri suite component <<<"$origin"
apt_dir=$work/apt
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/state/lists/partial" "$apt_dir/cache/archives/partial"
signed_by=
[[ -f /usr/share/keyrings/debian-archive-keyring.gpg ]] \
    && signed_by='[signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] '
echo "deb-src $signed_by$uri $suite $component" >"$apt_dir/sources.list"
cat "$apt_dir/sources.list"
apt_private=(
    -o "Dir::Etc::sourcelist=$apt_dir/sources.list"
    -o "Dir::Etc::sourceparts=$apt_dir/sources.list.d"
    -o "Dir::State=$apt_dir/state"
    -o "Dir::Cache=$apt_dir/cache"
    -o "APT::Sandbox::User=$(id -un)"
)
apt-get "${apt_private[@]}" -qq update
(cd "$work" && apt-get "${apt_private[@]}" -qq source --download-only "$package=$version")
step_done fetching

step "unpacking and applying Debian's patches"
src=$work/src
# apt checked the files against the archive's signed index; dpkg-source's own check of the .dsc
# signature needs the maintainers' keyring, which is not installed, and only warns.
dpkg-source --skip-patches -x "$work"/"${package}_${version#*:}.dsc" "$src" >/dev/null
if [[ -s $src/debian/patches/series ]]; then
    (cd "$src" && QUILT_PATCHES=debian/patches quilt push -a -q >/dev/null)
    echo "applied $(cd "$src" && QUILT_PATCHES=debian/patches quilt applied | wc -l) patches"
fi
step_done unpacking

step "configuring"
build=$work/build
mkdir -p "$build"
(cd "$build" && "$src/configure" -prefix "$prefix" "${configure_args[@]}" \
    -qt-host-path /usr -- \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake) >"$work/configure.log" 2>&1 \
    || { tail -n 60 "$work/configure.log" >&2; exit 1; }
# What was chosen, in the configure summary's own words.
sed -n '/Configure summary:/,$p' "$work/configure.log" \
    | grep -E '^  Qt [A-Z-]+[a-zA-Z ]* \.|^    (Direct 2D|DirectWrite) |^  (ICU|FreeType|HarfBuzz|OpenGL) \.' || true
step_done configuring

step "building"
cmake --build "$build" --parallel "${PEBBLE_JOBS:-$(nproc)}"
step_done building

step "installing"
cmake --install "$build" >/dev/null
for plugin in qwindows qoffscreen; do
    [[ -f $prefix/plugins/platforms/$plugin.dll ]] || { echo "No $plugin.dll was built" >&2; exit 1; }
done
install_translations
printf '%s\n' "$version" "${configure_args[*]}" "$compiler" >"$prefix/.pebble-complete"
step_done installing

if [[ ${PEBBLE_QT_KEEP_BUILD:-0} != 1 ]]; then
    rm -rf "$work"
fi
took=$((SECONDS - started))
printf '== Qt for Windows: %d min %02d s in all, %s installed\n' $((took / 60)) $((took % 60)) \
    "$(du -sh "$prefix" | cut -f1)"
echo "$prefix"
