# Sourced by the Windows build scripts: `step TEXT` starts a step and says so, `step_done NAME`
# says how long it took.
step_started=0
step() {
    step_started=$SECONDS
    echo "== $*"
}
step_done() {
    local took=$((SECONDS - step_started))
    printf '== %s took %d min %02d s\n' "$1" $((took / 60)) $((took % 60))
}
