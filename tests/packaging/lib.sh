# Shared by the packaging tests: failure and skip reporting, and the names every installed
# file must carry. Sourced, not run.

# The one application id: the desktop entry, the metainfo and the icons are named by it.
APP_ID=io.github.pebblecast.Pebblecast
# The hicolor sizes the program's icon is installed in, besides the scalable one.
ICON_SIZES=(16 22 24 32 48 64 128 256)

failures=0

# Records a failed check and carries on, so one run lists every fault.
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Ends the test as skipped (ctest SKIP_RETURN_CODE) when a tool it needs is not installed.
require_tools() {
    local tool
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "SKIP: $tool is not installed" >&2
            exit 77
        fi
    done
}

# A scratch directory removed when the test ends, however it ends.
make_scratch() {
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/pebble-package.XXXXXX")
    trap 'rm -rf "$scratch"' EXIT
}

# Installs build tree $1 into root $2 with the prefix /usr, laid out as a package would be.
install_into() {
    local build_dir=$1 root=$2
    if ! DESTDIR=$root "$CMAKE" --install "$build_dir" --prefix /usr >"$root.log" 2>&1; then
        cat "$root.log" >&2
        echo "FAIL: cmake --install into $root failed" >&2
        exit 1
    fi
}

# The value of key $2 in the [Desktop Entry] group of desktop file $1 (empty if absent).
desktop_value() {
    local key=${2//[/\\[}
    key=${key//]/\\]}
    sed -n '/^\[Desktop Entry\]/,/^\[/{s/^'"$key"'=//p}' "$1" | head -n 1
}

finish() {
    if ((failures > 0)); then
        echo "$failures check(s) failed" >&2
        exit 1
    fi
    echo "all checks passed"
}
