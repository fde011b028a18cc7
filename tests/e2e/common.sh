# Sourced by the end-to-end tests: what every one of them reports and waits with.
#
# fail MESSAGE...: counts a failure (in `failures`, which the test starts at 0) and goes on.
# wait_for SECONDS COMMAND...: polls COMMAND every 0.1 s until it succeeds (0) or SECONDS have
# passed (1).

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
