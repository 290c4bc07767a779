#!/bin/bash
# tests/sim/radio_full_disk_test.sh RADIO: the `radio` program on a full disk, a small tmpfs the
# test mounts in a mount namespace of its own (unshare: as root, or a user namespace mapped to
# root; exit 77, a skip, where neither is allowed). A first start on a disk without room for the
# flash images ends with the reason (no Bus error); a running radio whose disk fills answers the
# panel's snap with an error and leaves no half-written picture, and says once that DSP trace
# lines are being lost, then how many once the disk has room again.
set -euo pipefail
radio=$1
if [[ ${RADIO_FULL_DISK_NAMESPACE:-} != 1 ]]; then
    for how in "--mount" "--mount --map-root-user"; do
        # shellcheck disable=SC2086
        if unshare $how true 2>/dev/null; then
            # shellcheck disable=SC2086
            exec env RADIO_FULL_DISK_NAMESPACE=1 unshare $how bash "$0" "$@"
        fi
    done
    echo "SKIP: no mount namespace for a tmpfs of the test's own"
    exit 77
fi

work=$(mktemp -d)
disk=$work/disk
mkdir "$disk"
pid=
cleanup() {
    [[ -n $pid ]] && kill -TERM "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    umount "$disk" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    echo "---- output"
    cat "$work/out" 2>/dev/null || true
    exit 1
}
wait_for() {  # wait_for LIMIT_S COMMAND...: until the command succeeds
    local limit=$1
    shift
    for ((i = 0; i < limit * 20; ++i)); do
        "$@" && return 0
        sleep 0.05
    done
    return 1
}

# A disk with no room for the flash images: the start ends with the reason.
mount -t tmpfs -o size=2m tmpfs "$disk"
set +e
"$radio" --state "$disk/state" --coap-port 0 --panel-port 0 < /dev/null > "$work/out" 2>&1
status=$?
set -e
((status == 1)) || fail "the start on a full disk ended with $status"
grep -q "^radio: sim::Board: cannot reserve the [0-9]* bytes of $disk/state/flash.img.new: No space left on device$" \
    "$work/out" || fail "no reason given"
[[ -z $(ls "$disk/state") || $(ls "$disk/state") == board.lock ]] ||
    fail "the failed start left $(ls "$disk/state")"
umount "$disk"

# Room for the images and a little more; the disk fills while the radio runs.
mount -t tmpfs -o size=24m tmpfs "$disk"
"$radio" --state "$disk/state" --coap-port 0 --panel-port 0 < /dev/null > "$work/out" 2>&1 &
pid=$!
panel_line() { grep -Eo "^front panel control: 127.0.0.1:[0-9]+" "$work/out"; }
wait_for 60 panel_line > /dev/null || fail "no panel port"
port=$(panel_line | tail -1 | grep -Eo "[0-9]+$")
wait_for 30 test -s "$disk/state/dsp-trace" || fail "no DSP trace"
answer() { printf '%s\n' "$1" | timeout 10 nc -q 2 127.0.0.1 "$port"; }
[[ $(answer "snap before") == ok ]] || fail "snap with room did not answer ok"
[[ -s $disk/state/panel/before.png ]] || fail "no picture written"

# Until the disk is full, to its last page.
dd if=/dev/zero of="$disk/filler" bs=64k 2> /dev/null || true
dd if=/dev/zero of="$disk/filler" bs=4k oflag=append conv=notrunc 2> /dev/null || true
[[ $(answer "snap full") == "error: the picture could not be written (is the disk full?)" ]] ||
    fail "snap on a full disk answered '$(answer "snap full")'"
ls "$disk/state/panel" | grep -q "full" && fail "snap on a full disk left $(ls "$disk/state/panel")"
wait_for 30 grep -q "^$disk/state/dsp-trace: lines are being lost (No space left on device); their count follows" \
    "$work/out" || fail "the lost trace lines were not told"
rm "$disk/filler"
wait_for 30 grep -Eq "^$disk/state/dsp-trace: [0-9]+ lines were lost" "$work/out" ||
    fail "the count of the lost trace lines was not told"
(($(grep -c "dsp-trace: lines are being lost" "$work/out") == 1)) || fail "the loss was told more than once"
kill -0 "$pid" || fail "the radio program ended"
echo "ok"
