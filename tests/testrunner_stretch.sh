#!/bin/sh
# testrunner_stretch.sh RUNNER: zecam_test_runner's time-out follows the host's slowness.
#
# The runner reads the slowness from /proc/loadavg and the number of online CPUs
# (/sys/devices/system/cpu/online, which sysconf reads). Each case runs the runner in a mount namespace
# of its own where files bound over those two give a fake host of one CPU: as root a mount namespace
# alone, as an ordinary user one inside a user namespace of its own. A namespace that cannot be made
# fails the test: without the fake load nothing here would show the stretch.
# - At a load of 40 (slowness 40, the cap) a second counts a tenth: a command of 3 s under a time-out of
#   1 s runs to its end, and its status passes through.
# - At a load of 0.50 (slowness 1) every second counts: a command that hangs is ended at the time-out.
# Neither case bounds an elapsed time: each checks the runner's status and what it says.
set -u
runner=$1
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
echo 0 >"$dir/online"
echo "40.00 40.00 40.00 1/100 1" >"$dir/slow"
echo "0.50 0.50 0.50 1/100 1" >"$dir/quiet"
chmod 644 "$dir/online" "$dir/slow" "$dir/quiet"

if [ "$(id -u)" -eq 0 ]; then
    namespace="unshare --mount --propagation private"
else
    namespace="unshare --user --map-root-user --mount"
fi

# under LOADAVG SECONDS COMMAND...: the runner with a time-out of SECONDS on COMMAND where /proc/loadavg
# reads the file LOADAVG and one CPU is online. A failed fake exits with 99, which no case expects.
under() {
    fake=$1
    shift
    $namespace sh -c '
        mount --bind "$1" /proc/loadavg && mount --bind "$2" /sys/devices/system/cpu/online || {
            echo "testrunner_stretch: cannot fake the host load" >&2
            exit 99
        }
        shift 2
        exec "$@"' sh "$fake" "$dir/online" "$runner" "$@"
}

failed=0
fail() {
    echo "FAILED: $*" >&2
    failed=1
}

out=$(under "$dir/slow" 1 sh -c 'sleep 3; exit 7' 2>&1)
status=$?
printf '%s\n' "$out"
[ "$status" -eq 7 ] || fail "at slowness 40 a command of 3 s under a time-out of 1 s ended with $status, not its own 7"
case $out in *"time-out:"*) fail "at slowness 40 the runner ended a command of 3 s at a time-out of 1 s" ;; esac
case $out in *"host slowness 40..40"*) ;; *) fail "the runner did not read the fake slowness 40" ;; esac

out=$(under "$dir/quiet" 1 sleep 600 2>&1)
status=$?
printf '%s\n' "$out"
[ "$status" -eq 124 ] || fail "at slowness 1 a hung command under a time-out of 1 s ended with $status, not 124"
case $out in *"zecam_test_runner: time-out: 1 s counted"*) ;; *) fail "at slowness 1 the runner said no time-out" ;; esac
case $out in *"host slowness 1..1"*) ;; *) fail "the runner did not read the fake slowness 1" ;; esac

exit $failed
