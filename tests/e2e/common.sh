# Sourced by the end-to-end tests: what every one of them reports and waits with.
#
# fail MESSAGE...: counts a failure (in `failures`, which the test starts at 0) and goes on.
# wait_for SECONDS COMMAND...: polls COMMAND every 0.1 s until it succeeds (0) or SECONDS have
# passed (1).
# pixel X Y: "r,g,b" of pixel (X, Y) of the window's screenshot, $work/window.rgb, which is
# $win_w pixels wide, 3 bytes a pixel.
# expect_pixel X Y "R,G,B" WHAT: fails with WHAT unless that pixel has that colour.
# count_colour X Y W H "R G B": how many pixels of that colour the rectangle holds.

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

wait_for() {
    local seconds=$1
    shift
    local tries=$((seconds * 10)) i
    for ((i = 0; i < tries; i++)); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

pixel() {
    local offset=$(((($2) * win_w + ($1)) * 3))
    od -An -tu1 -j "$offset" -N3 "$work/window.rgb" | awk '{print $1 "," $2 "," $3}'
}

expect_pixel() {
    local got
    got=$(pixel "$1" "$2")
    [[ $got == "$3" ]] || fail "$4: pixel ($1, $2) of the window is ($got), expected ($3)"
}

count_colour() { # x y w h "r g b"
    local n=0 row
    for ((row = $2; row < $2 + $4; row++)); do
        n=$((n + $(od -An -tu1 -w3 -v -j $(((row * win_w + $1) * 3)) -N $(($3 * 3)) "$work/window.rgb" |
            awk -v c="$5" '{ if ($1 " " $2 " " $3 == c) k++ } END { print k + 0 }')))
    done
    echo "$n"
}
