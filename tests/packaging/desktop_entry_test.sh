#!/usr/bin/env bash
# The desktop entry passes desktop-file-validate without a single remark and carries what a
# desktop needs to list, search, launch and match the program's window.
# Usage: desktop_entry_test.sh SOURCE_DIR
set -uo pipefail
source "$(dirname "$0")/lib.sh"
require_tools desktop-file-validate

desktop=$1/packaging/$APP_ID.desktop
[[ -f $desktop ]] || { echo "FAIL: $desktop is missing" >&2; exit 1; }

remarks=$(desktop-file-validate "$desktop" 2>&1)
status=$?
if ((status != 0)) || [[ -n $remarks ]]; then
    fail "desktop-file-validate (exit $status):"
    echo "$remarks" >&2
fi

# key, then the value it must have ("*" for any value that is not empty).
# StartupWMClass is the class Qt gives the window: the application name, which the program
# leaves at the executable's name.
expected=(
    "Type" "Application"
    "Name" "Pebblecast"
    "Name[ja]" "*"
    "Comment" "*"
    "Comment[ja]" "*"
    "Exec" "pebblecast"
    "Icon" "$APP_ID"
    "Terminal" "false"
    "Categories" "*"
    "Keywords" "*"
    "Keywords[ja]" "*"
    "StartupWMClass" "pebblecast"
)
for ((i = 0; i < ${#expected[@]}; i += 2)); do
    key=${expected[i]} want=${expected[i + 1]}
    got=$(desktop_value "$desktop" "$key")
    if [[ $want == "*" ]]; then
        [[ -n $got ]] || fail "$key is missing"
    elif [[ $got != "$want" ]]; then
        fail "$key is '$got', expected '$want'"
    fi
done

finish
