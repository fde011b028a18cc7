# Sourced by the end-to-end tests: starts an X server of the test's own.
#
# start_xvfb FIRST LAST GEOMETRY LOG: starts Xvfb on the first display number from FIRST to LAST
# that it can take, and sets `display` (":N", empty if none could be had) and `xvfb_pid`. A
# number can be held by a server that /tmp/.X11-unix does not show (another mount namespace
# sharing the network's abstract sockets), so a failed start moves on to the next number.
# Needs wait_for from common.sh, sourced first, and xdotool.
start_xvfb() {
    local first=$1 last=$2 geometry=$3 log=$4 n
    display=
    xvfb_pid=
    for n in $(seq "$first" "$last"); do
        [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] && continue
        # -noreset: a server whose last client leaves resets itself, and a client that connects
        # meanwhile is refused; the check below is such a client, and so is every xdotool call.
        Xvfb ":$n" -screen 0 "$geometry" -nolisten tcp -noreset >"$log" 2>&1 &
        xvfb_pid=$!
        # The socket comes before the server answers on it; a loaded machine can keep the
        # two seconds apart, and a program started in between finds no display.
        if wait_for 10 test -S "/tmp/.X11-unix/X$n" && kill -0 "$xvfb_pid" 2>/dev/null &&
            wait_for 10 env DISPLAY=":$n" xdotool getdisplaygeometry >/dev/null 2>&1; then
            display=:$n
            return 0
        fi
        kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
        xvfb_pid=
    done
    return 1
}
