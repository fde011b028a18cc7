#!/usr/bin/env bash
# Checks the README's two set-up commands from nothing: builds a fresh Debian 12 (bookworm) root
# file system with debootstrap, copies a clean clone of the repository into it, and in a chroot
# runs scripts/run.sh (must build and start the program), the README's `cpack -G DEB` (must
# make a package that depends on Qt) and scripts/test.sh (must end green).
# Times every step and measures what apt downloaded. See docs/fresh-install.md.
#
# A manual procedure, not a CTest test: it needs root, debootstrap, the Debian archive and
# 10 to 30 minutes on two cores. Run it on a scratch directory that does not exist yet:
#
#   tests/fresh/verify-fresh-debian.sh [--root DIR] [--logs DIR] [--mirror URL]
#                                      [--repo PATH] [--order run-first|test-first]
#                                      [--base-tar FILE]
#
#   --root DIR       where the new system goes (default /work/fresh-root; must not exist)
#   --logs DIR       logs and summary.txt (default DIR.logs)
#   --mirror URL     Debian archive (default: the first .../debian URI in /etc/apt/sources.list*)
#   --repo PATH      repository to clone, committed HEAD only (default: this script's repository)
#   --order ORDER    run-first (the README's order, default): run.sh on the bare system proves
#                    the run package list alone is enough, then test.sh adds the test packages.
#                    test-first: test.sh on the bare system, then run.sh.
#   --base-tar FILE  unpack this tarball of a pristine debootstrap tree instead of running
#                    debootstrap again (made by a previous run as LOGS/base.tar when asked with
#                    --save-base)
#   --save-base      keep a tarball of the pristine tree as LOGS/base.tar
#   --existing       DIR already holds a pristine tree that debootstrap just made; use it
#
# Safety: the chroot shares this machine's network namespace. Nothing run in it opens a
# session: run.sh only starts the window (offscreen), and the network tests make their own
# namespaces. Package scripts are kept from starting services (policy-rc.d). Every mount made
# here is undone on exit, and the tree is never deleted by this script.

set -euo pipefail

root=/work/fresh-root
logs=
mirror=
repo=$(cd "$(dirname "$0")/../.." && pwd)
order=run-first
base_tar=
save_base=0
existing=0
start_timeout=2400   # seconds for run.sh to install, build and exec the program
alive_after=8        # seconds the program must stay up once started

while (($#)); do
    case $1 in
        --root) root=$2; shift 2 ;;
        --logs) logs=$2; shift 2 ;;
        --mirror) mirror=$2; shift 2 ;;
        --repo) repo=$2; shift 2 ;;
        --order) order=$2; shift 2 ;;
        --base-tar) base_tar=$2; shift 2 ;;
        --save-base) save_base=1; shift ;;
        --existing) existing=1; shift ;;
        -h|--help) sed -n '2,30p' "$0"; exit 0 ;;
        *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done
[[ $order == run-first || $order == test-first ]] || { echo "bad --order: $order" >&2; exit 2; }
root=$(realpath -m "$root")
logs=$(realpath -m "${logs:-$root.logs}")

[[ $(id -u) -eq 0 ]] || { echo "needs root (debootstrap, chroot, mount)" >&2; exit 2; }
for tool in debootstrap chroot git findmnt; do
    command -v "$tool" >/dev/null || { echo "missing tool: $tool (apt-get install $tool)" >&2; exit 2; }
done
if ((existing)); then
    [[ -x $root/usr/bin/apt-get && ! -e $root/debootstrap && ! -e $root/root/pebblecast ]] ||
        { echo "$root is not a pristine, finished debootstrap tree" >&2; exit 2; }
    findmnt -rn -o TARGET | grep -qE "^$root(/|$)" && { echo "something is mounted at or below $root" >&2; exit 2; }
else
    [[ ! -e $root ]] || { echo "$root exists; give a new --root (this script never deletes one)" >&2; exit 2; }
fi
if [[ -z $mirror ]]; then
    mirror=$(grep -rhoE '(URIs:|deb)[[:space:]]+https?://[^[:space:]]+/debian/?([[:space:]]|$)' \
                 /etc/apt/sources.list /etc/apt/sources.list.d/ 2>/dev/null |
             awk '{print $2}' | head -n 1 || true)
    mirror=${mirror%/}
fi
[[ -n $mirror ]] || { echo "no Debian mirror found; give --mirror" >&2; exit 2; }

mkdir -p "$logs"
summary=$logs/summary.txt
: >"$summary"
note() { echo "$*" | tee -a "$summary"; }
now() { date +%s; }

# ---------------------------------------------------------------------------------------------
# Mounts and clean-up. Everything mounted below $root is unmounted on exit, deepest first, and
# any process still running with its root inside $root (only this script's children can be) is
# ended by PID.
mounted=0
cleanup() {
    local rc=$?
    set +e
    local pids=() p
    for p in /proc/[0-9]*; do
        [[ $(readlink "$p/root" 2>/dev/null) == "$root" ]] && pids+=("${p#/proc/}")
    done
    if ((${#pids[@]})); then
        echo "ending processes left in the chroot: ${pids[*]}" >&2
        ps -o pid,args -p "${pids[*]}" >&2
        kill "${pids[@]}" 2>/dev/null
        sleep 2
        kill -9 "${pids[@]}" 2>/dev/null
    fi
    if ((mounted)); then
        local targets
        targets="$(findmnt -rn -o TARGET | awk -v r="$root/" 'index($0, r) == 1' | sort -r) $root"
        local t
        for t in $targets; do
            umount "$t" 2>/dev/null || umount -l "$t"
        done
        if findmnt -rn -o TARGET | grep -qE "^$root(/|$)"; then
            echo "WARNING: still mounted at or below $root:" >&2
            findmnt -rn -o TARGET | grep -E "^$root(/|$)" >&2
            rc=1
        fi
    fi
    exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mount_all() {
    # The root made a mount point of its own, as / is on a booted machine: `ip netns exec`
    # makes / a slave mount and fails with "Invalid argument" on a plain directory.
    mount --bind "$root" "$root"
    mounted=1
    mount -t proc proc "$root/proc"
    mount -t sysfs sysfs "$root/sys"
    mount --bind /dev "$root/dev"
    mount -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts "$root/dev/pts"
    mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
    mount -t tmpfs -o mode=755 tmpfs "$root/run"
    # What systemd-tmpfiles would lay out on a booted machine.
    mkdir -p "$root/run/lock" && chmod 1777 "$root/run/lock"
    # X servers listen on abstract sockets too, and those belong to the network namespace,
    # which the chroot shares with this machine: a display number taken out here is taken in
    # there as well. Sharing the socket folder lets the tests see which numbers are in use.
    mkdir -p /tmp/.X11-unix "$root/tmp/.X11-unix"
    chmod 1777 /tmp/.X11-unix "$root/tmp/.X11-unix"
    mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
}

# A command line as root in the chroot, with the environment of a plain root login.
login_env=(/usr/bin/env -i HOME=/root USER=root LOGNAME=root SHELL=/bin/bash
           PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
           LANG=C.UTF-8 TERM=dumb)
in_root() { chroot "$root" "${login_env[@]}" "$@"; }

debs_bytes() { du -cb "$root"/var/cache/apt/archives/*.deb 2>/dev/null | tail -n 1 | cut -f1; }
debs_count() { ls "$root"/var/cache/apt/archives/*.deb 2>/dev/null | wc -l; }
pkgs_count() { in_root dpkg-query -W -f='${Status}\n' | grep -c 'install ok installed'; }
mib() { awk -v b="${1:-0}" 'BEGIN { printf "%.1f MiB", b / 1048576 }'; }

# ---------------------------------------------------------------------------------------------
note "host: $(. /etc/os-release && echo "$PRETTY_NAME"), $(nproc) cores, $(free -g | awk '/Mem:/ {print $2}') GiB"
note "mirror: $mirror"
note "order: $order"

t0=$(now)
if ((existing)); then
    note "base system: the existing tree $root"
elif [[ -n $base_tar ]]; then
    mkdir -p "$root"
    tar -C "$root" -xpf "$base_tar"
    note "base system: unpacked $base_tar"
else
    debootstrap --variant=minbase bookworm "$root" "$mirror" >"$logs/debootstrap.log" 2>&1 ||
        { tail -n 30 "$logs/debootstrap.log" >&2; exit 1; }
    note "debootstrap --variant=minbase bookworm: $(($(now) - t0)) s, tree $(du -sh "$root" | cut -f1)"
    if ((save_base)); then
        tar -C "$root" -cpf "$logs/base.tar" .
    fi
fi

# apt sources as the Debian installer writes them (debootstrap alone writes only the release);
# the archive cache is kept so what the set-up downloads can be measured.
security=${mirror%/debian}/debian-security
cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb $security bookworm-security main
EOF
cp /etc/resolv.conf "$root/etc/resolv.conf"
printf '#!/bin/sh\n# chroot: package scripts start no services here\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"
# debootstrap leaves the packages it fetched in apt's cache: that is its download.
[[ -n $base_tar ]] || note "debootstrap downloaded: $(debs_count) packages, $(mib "$(debs_bytes)")"
rm -f "$root"/var/cache/apt/archives/*.deb

git clone -q --no-hardlinks "$repo" "$root/root/pebblecast"
commit=$(git -C "$root/root/pebblecast" log -1 --format='%H %cd %s' --date=iso)
note "commit: $commit"
note "clone: $(du -sh --exclude=.git "$root/root/pebblecast" | cut -f1) of files, $(git -C "$root/root/pebblecast" ls-files | wc -l) tracked"

mount_all
note "packages installed in the bare system: $(pkgs_count)"
for tool in git sudo ip; do
    in_root sh -c "command -v $tool" >/dev/null && note "bare system has $tool" || note "bare system lacks $tool"
done

# ---------------------------------------------------------------------------------------------
# run.sh: it ends in exec of build/release/pebblecast, so the PID started here becomes the
# program. Wait (bounded) for that exec, check the program is still up a few seconds later,
# then end it by that PID.
run_phase() {
    local before_bytes before_debs before_pkgs t pid exe started=0 status
    before_bytes=$(debs_bytes); before_debs=$(debs_count); before_pkgs=$(pkgs_count)
    t=$(now)
    # A plain command, not a function, so that $! is chroot itself, which execs down to the
    # program.
    chroot "$root" "${login_env[@]}" QT_QPA_PLATFORM=offscreen \
        bash -c 'cd /root/pebblecast && exec scripts/run.sh' >"$logs/run.log" 2>&1 </dev/null &
    pid=$!
    local want=$root/root/pebblecast/build/release/pebblecast configured=
    for ((i = 0; i < start_timeout; i++)); do
        kill -0 "$pid" 2>/dev/null || break
        [[ -z $configured && -e $root/root/pebblecast/build/release/CMakeCache.txt ]] && configured=$(now)
        exe=$(readlink "/proc/$pid/exe" 2>/dev/null || true)
        if [[ $exe == "$want" ]]; then started=1; break; fi
        sleep 1
    done
    if ((!started)); then
        if kill -0 "$pid" 2>/dev/null; then
            note "run.sh: FAILED, no program after $start_timeout s"
            kill "$pid"
        else
            wait "$pid"; status=$?
            note "run.sh: FAILED, exited with $status before starting the program"
        fi
        tail -n 40 "$logs/run.log"
        return 1
    fi
    note "run.sh: program started after $(($(now) - t)) s (install and configure ${configured:+$((configured - t)) s}, build ${configured:+$(($(now) - configured)) s})"
    sleep "$alive_after"
    if kill -0 "$pid" 2>/dev/null && [[ $(readlink "/proc/$pid/exe" 2>/dev/null) == "$want" ]]; then
        note "run.sh: pebblecast (PID $pid) still running after $alive_after s; ending it"
        kill "$pid"
        wait "$pid" 2>/dev/null || true
    else
        wait "$pid"; status=$?
        note "run.sh: FAILED, the program exited with $status within $alive_after s"
        tail -n 40 "$logs/run.log"
        return 1
    fi
    note "run.sh: downloaded $(($(debs_count) - before_debs)) packages, $(mib $(($(debs_bytes) - before_bytes))); installed packages $before_pkgs -> $(pkgs_count)"
    grep -iE 'warning|error' "$logs/run.log" | grep -v '^--' | head -n 20 >"$logs/run-warnings.txt" || true
    note "run.sh: $(wc -l <"$logs/run-warnings.txt") warning/error lines in the build output (run-warnings.txt)"
}

# The README's packaging command, right after run.sh as the README has it: cpack must build a
# package whose dependencies include the Qt libraries found by dpkg-shlibdeps.
package_phase() {
    local deb depends
    if ! in_root bash -c 'cd /root/pebblecast/build/release && cpack -G DEB' >"$logs/cpack.log" 2>&1; then
        note "cpack -G DEB: FAILED"
        tail -n 20 "$logs/cpack.log"
        return 1
    fi
    deb=$(ls "$root"/root/pebblecast/build/release/pebblecast_*.deb 2>/dev/null | head -n 1)
    depends=$(dpkg-deb -f "$deb" Depends 2>/dev/null)
    if [[ $depends == *libqt6widgets6* ]]; then
        note "cpack -G DEB: ${deb##*/}, Depends: $depends"
    else
        note "cpack -G DEB: FAILED, no Qt library in Depends: '$depends'"
        return 1
    fi
}

# test.sh: must end with ctest reporting no failure; skipped tests are listed with their reason.
test_phase() {
    local before_bytes before_debs before_pkgs t status
    before_bytes=$(debs_bytes); before_debs=$(debs_count); before_pkgs=$(pkgs_count)
    t=$(now)
    set +e
    # test.log is the plain output; test.timed.log has each line's arrival time, to split
    # the run into install, build and tests.
    in_root bash -c 'cd /root/pebblecast && scripts/test.sh' 2>&1 </dev/null | tee "$logs/test.log" |
        while IFS= read -r line; do printf '%(%s)T %s\n' -1 "$line"; done >"$logs/test.timed.log"
    status=${PIPESTATUS[0]}
    set -e
    local end build_at ctest_at
    end=$(now)
    build_at=$(awk '/^[0-9]+ \[ *[0-9]+%\]/ { print $1; exit }' "$logs/test.timed.log")
    ctest_at=$(awk '$2 == "Test" && $3 == "project" { print $1; exit }' "$logs/test.timed.log")
    note "test.sh: exit $status after $((end - t)) s (install and configure ${build_at:+$((build_at - t)) s}, build ${ctest_at:+${build_at:+$((ctest_at - build_at)) s}}, ctest ${ctest_at:+$((end - ctest_at)) s})"
    note "test.sh: downloaded $(($(debs_count) - before_debs)) packages, $(mib $(($(debs_bytes) - before_bytes))); installed packages $before_pkgs -> $(pkgs_count)"
    # One summary per ctest pass (test.sh runs a plain and a sanitized pass).
    grep -E 'tests passed, [0-9]+ tests failed out of|Total Test time' "$logs/test.log" |
        sed 's/^/ctest: /' | tee -a "$summary" || true
    # Each skipped test with the SKIP line it printed (ctest shows only failures' output, so
    # the reason comes from its full log).
    local name
    while read -r name; do
        note "skipped: $name: $(awk -v n="$name" '
            $0 ~ ("Test: " n "$") { on = 1 }
            on && /^SKIP/ { print; exit }
            on && /<end of output>/ { exit }' \
            "$root"/root/pebblecast/build/*/Testing/Temporary/LastTest.log 2>/dev/null | head -n 1)"
    done < <(grep -E '^[[:space:]]*[0-9]+ - .*\(Skipped\)' "$logs/test.log" |
             sed -E 's/^[[:space:]]*[0-9]+ - ([^ ]+).*/\1/')
    grep -E '^[[:space:]]*[0-9]+ - .*\((Failed|Timeout|Not Run|SEGFAULT|Subprocess aborted)\)' \
        "$logs/test.log" | sed 's/^ */failed: /' | tee -a "$summary" || true
    return "$status"
}

result=0
if [[ $order == run-first ]]; then
    run_phase || result=1
    package_phase || result=1
    test_phase || result=1
else
    test_phase || result=1
    run_phase || result=1
    package_phase || result=1
fi

note "apt archives after everything: $(debs_count) packages, $(mib "$(debs_bytes)")"
note "tree after everything: $(du -sh "$root" 2>/dev/null | cut -f1)"
note "total: $(($(now) - t0)) s"
if ((result == 0)); then note "RESULT: PASS"; else note "RESULT: FAIL"; fi
exit "$result"
