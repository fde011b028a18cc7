#!/usr/bin/env bash
# Makes the Windows installer and zip from a Windows build (scripts/windows/build.sh):
#   Pebblecast-VERSION-win64-setup.exe   an NSIS installer (packaging/windows/pebblecast.nsi)
#   Pebblecast-VERSION-win64.zip         the same files, to unpack and run from any folder
# Both hold pebblecast.exe, the Qt and MinGW runtime DLLs it loads, Qt's windows platform plugin
# and style plugin, Qt's translations, IPAPGothic in fonts\ for systems without a Japanese face,
# and the licences.
#
# Usage: scripts/windows/package.sh [BUILD_DIR [OUT_DIR]]
#   BUILD_DIR  the Windows build (default build/windows)
#   OUT_DIR    where the two files go (default BUILD_DIR/packages)
#   SOURCE_DATE_EPOCH  the time stamp of every packed file (default: the commit's time)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:-$root/build/windows}")
out=${2:-$build/packages}
source "$root/scripts/windows/steps.sh"

triple=x86_64-w64-mingw32
for tool in makensis zip "$triple-objdump" "$triple-strip" "$triple-g++-posix"; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/setup.sh windows)" >&2; exit 1; }
done
exe=$build/pebblecast.exe
[[ -f $exe ]] || { echo "No $exe: build it first (scripts/windows/build.sh)" >&2; exit 1; }
# The Qt the program was linked against, as its build found it.
qt_dir=$(sed -n 's/^Qt6_DIR:PATH=//p' "$build/CMakeCache.txt")
qt=$(realpath "$qt_dir/../../..")
[[ -f $qt/bin/Qt6Core.dll ]] || { echo "No Qt for Windows at $qt (from $build/CMakeCache.txt)" >&2; exit 1; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[[ -n $version ]] || { echo "No project version in $build/CMakeCache.txt" >&2; exit 1; }
font=/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf
font_licence=/usr/share/doc/fonts-ipafont-gothic/copyright
for f in "$font" "$font_licence"; do
    [[ -f $f ]] || { echo "No $f (fonts-ipafont-gothic)" >&2; exit 1; }
done
if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
    SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 315532800)
fi
export SOURCE_DATE_EPOCH

name=Pebblecast-$version-win64
stage=$build/package-stage
rm -rf "$stage"
mkdir -p "$stage/platforms" "$stage/styles" "$stage/fonts" "$out"

# The DLLs a file imports that ship beside the program: Qt's and the MinGW runtime's; every other
# import is the system's own.
runtime_dirs=("$qt/bin")
for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
    runtime_dirs+=("$(dirname "$(realpath "$("$triple-g++-posix" -print-file-name=$dll)")")")
done
find_runtime() {
    local dir
    for dir in "${runtime_dirs[@]}"; do
        [[ -f $dir/$1 ]] && { echo "$dir/$1"; return 0; }
    done
    return 1
}
# Copies $1 into $2, then everything it loads that ships, and what those load.
declare -A copied=()
copy_with_imports() {
    local file=$1 dest=$2 dll path
    cp "$file" "$dest/"
    while read -r dll; do
        [[ -n ${copied[${dll,,}]:-} ]] && continue
        path=$(find_runtime "$dll") || continue
        copied[${dll,,}]=1
        copy_with_imports "$path" "$stage"
    done < <("$triple-objdump" -p "$file" | sed -n 's/^\s*DLL Name: //p')
}

step "gathering the files of $name"
copy_with_imports "$exe" "$stage"
copy_with_imports "$qt/plugins/platforms/qwindows.dll" "$stage/platforms"
for style in "$qt"/plugins/styles/*.dll; do
    [[ -f $style ]] && copy_with_imports "$style" "$stage/styles"
done
rmdir --ignore-fail-on-non-empty "$stage/styles"
# The plugins beside the program, and no prefix outside the install folder for Qt to look in.
printf '[Paths]\nPrefix = .\nPlugins = .\n' >"$stage/qt.conf"
# Qt's own texts (its buttons and standard dialogs) in the user's language, where the prefix
# above puts Qt's translations folder.
compgen -G "$qt/translations/qtbase_*.qm" >/dev/null || { echo "No Qt translations in $qt/translations" >&2; exit 1; }
mkdir -p "$stage/translations"
cp "$qt"/translations/qtbase_*.qm "$stage/translations/"
cp "$font" "$stage/fonts/"
cp "$font_licence" "$stage/fonts/IPA_Font_License.txt"
cp "$root/LICENSE" "$stage/LICENSE.txt"
find "$stage" \( -name '*.exe' -o -name '*.dll' \) -exec "$triple-strip" --strip-unneeded {} +
find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
(cd "$stage" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) >"$build/package-files.txt"
sed 's/^/  /' "$build/package-files.txt"
step_done gathering

step "making $name.zip"
rm -f "$out/$name.zip"
(cd "$stage" && find . -mindepth 1 | sed 's|^\./||' | LC_ALL=C sort | TZ=UTC zip -X -q -D "$out/$name.zip" -@)
step_done "the zip ($(stat -c %s "$out/$name.zip") bytes)"

step "making $name-setup.exe"
# The installer's own lists of what it puts in and takes out, in Windows' spelling.
lists=$build/package-nsis
rm -rf "$lists"
mkdir -p "$lists"
while read -r f; do
    dir=$(dirname "$f")
    if [[ $dir == . ]]; then
        echo "SetOutPath \"\$INSTDIR\""
    else
        echo "SetOutPath \"\$INSTDIR\\${dir//\//\\}\""
    fi
    echo "File \"$stage/$f\""
done <"$build/package-files.txt" >"$lists/install.nsh"
{
    sed 's|/|\\|g; s|^\(.*\)$|Delete "$INSTDIR\\\1"|' "$build/package-files.txt"
    (cd "$stage" && find . -mindepth 1 -type d | sed 's|^\./||' | LC_ALL=C sort -r) \
        | sed 's|/|\\|g; s|^\(.*\)$|RMDir "$INSTDIR\\\1"|'
} >"$lists/uninstall.nsh"
makensis -V2 -NOCD -INPUTCHARSET UTF8 \
    -DVERSION="$version" -DLISTS="$lists" -DOUTFILE="$out/$name-setup.exe" \
    "$root/packaging/windows/pebblecast.nsi"
step_done "the installer ($(stat -c %s "$out/$name-setup.exe") bytes)"
echo "$out/$name-setup.exe"
echo "$out/$name.zip"
