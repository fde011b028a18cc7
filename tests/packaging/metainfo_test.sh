#!/usr/bin/env bash
# The AppStream metadata validates on its own and inside the installed tree (where the
# validator also finds the desktop entry it launches), declares the unmoderated chat between
# users in its content rating, lists the project's version as its newest release, and names
# the project's site and screenshots served from under it that are the pictures in docs/.
# Usage: metainfo_test.sh BUILD_DIR CMAKE VERSION
set -uo pipefail
build_dir=$1
CMAKE=$2
version=$3
source "$(dirname "$0")/lib.sh"
require_tools appstreamcli file

make_scratch
install_into "$build_dir" "$scratch/root"
metainfo=$scratch/root/usr/share/metainfo/$APP_ID.metainfo.xml
[[ -f $metainfo ]] || { echo "FAIL: metainfo is not installed" >&2; exit 1; }

# Errors and warnings fail; pedantic remarks (such as the capitals of a reverse-DNS id) do not.
check_validator() {
    local what=$1 out status
    shift
    out=$("$@" 2>&1)
    status=$?
    if ((status != 0)) || grep -qE '^ *[EW]:' <<<"$out"; then
        fail "$what (exit $status):"
        echo "$out" >&2
    fi
}
check_validator "appstreamcli validate" appstreamcli validate --no-net "$metainfo"
check_validator "appstreamcli validate-tree" appstreamcli validate-tree --no-net "$scratch/root"

# Users type free text to anyone in the session and nothing moderates it: OARS "intense".
grep -q '<content_rating type="oars-1\.[01]">' "$metainfo" || fail "no OARS content rating"
chat=$(sed -n 's:.*<content_attribute id="social-chat">\(.*\)</content_attribute>.*:\1:p' "$metainfo")
[[ $chat == intense ]] || fail "social-chat is '${chat:-absent}', expected 'intense'"

# Software centres show the site and the screenshots; each screenshot is a picture of the
# repository's docs/ as the site serves it, with its real size, and one is the default.
homepage=$(sed -n 's:.*<url type="homepage">\(.*\)</url>.*:\1:p' "$metainfo")
[[ $homepage == https://* ]] || fail "no https homepage url: '$homepage'"
source_dir=$(sed -n 's/^Pebblecast_SOURCE_DIR:STATIC=//p' "$build_dir/CMakeCache.txt")
images=$(grep -o '<image [^>]*>[^<]*</image>' "$metainfo")
[[ -n $images ]] || fail "no screenshots"
[[ $(grep -c '<screenshot type="default">' "$metainfo") == 1 ]] || fail "not exactly one default screenshot"
while read -r image; do
    [[ -n $image ]] || continue
    url=$(sed 's:<image [^>]*>\(.*\)</image>:\1:' <<<"$image")
    picture=${url#"$homepage"/raw/main/}
    if [[ $picture == "$url" || $picture != docs/screenshot-*.png ]]; then
        fail "screenshot $url is not a docs/screenshot-*.png under $homepage/raw/main/"
    elif [[ ! -f $source_dir/$picture ]]; then
        fail "screenshot $url: $picture is not in the repository"
    else
        size=$(file -b "$source_dir/$picture" | grep -oE '[0-9]+ x [0-9]+' | tr -d ' ')
        declared=$(sed -E 's:.*width="([0-9]+)" height="([0-9]+)".*:\1x\2:' <<<"$image")
        [[ $size == "$declared" ]] || fail "screenshot $picture is $size, declared $declared"
    fi
done <<<"$images"

newest=$(grep -o '<release [^>]*>' "$metainfo" | head -n 1)
[[ $newest == *"version=\"$version\""* ]] || fail "newest release '$newest' is not version $version"
[[ $newest == *'date="'????-??-??'"'* ]] || fail "newest release '$newest' has no date"

finish
