#!/bin/bash
# tests/sim/radio_config_test.sh RADIO DEFAULT_CFG: the `radio` program's configuration across
# starts of one state folder. The first start programs the default configuration in a boot of
# its own, in simulated time, before the radio boots (seconds, not the half minute the format
# takes in real time); a start with --config programs that one and says which databases it
# changed; a plain start after it keeps what is programmed.
set -euo pipefail
radio=$1
default_cfg=$2
dir=$(mktemp -d)
pid=
cleanup() {
    [[ -n $pid ]] && kill -TERM "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    rm -rf "$dir"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    echo "---- output"
    cat "$dir/out" || true
    exit 1
}

# Starts the radio with the arguments, waits (at most limit s) for its first boot's line, ends it.
run_until_boot() {
    local limit=$1
    shift
    : > "$dir/out"
    "$radio" --state "$dir/state" --coap-port 0 "$@" < /dev/null > "$dir/out" 2>&1 &
    pid=$!
    for ((i = 0; i < limit * 10; ++i)); do
        grep -q "^radio: boot [0-9]*, start mode" "$dir/out" && break
        sleep 0.1
    done
    kill -TERM "$pid"
    wait "$pid" || true
    pid=
    grep -q "^radio: boot [0-9]*, start mode" "$dir/out" || fail "no boot within $limit s"
}

run_until_boot 15
grep -q "^radio: programming the configuration of .*default.cfg (the first start of this state folder)$" "$dir/out" ||
    fail "the first start did not program the default configuration"
grep -Fxq "radio: the configuration changed databases 0, 1, 2 and 3" "$dir/out" ||
    fail "the first start does not say which databases it changed"

# A changed unit id in the networks' database.
sed 's/^\( *1 = \)1001$/\12002/' "$default_cfg" > "$dir/my.cfg"
cmp -s "$default_cfg" "$dir/my.cfg" && fail "the test's edit of the unit id did not apply"
run_until_boot 15 --config "$dir/my.cfg"
grep -q "^radio: programming the configuration of $dir/my.cfg$" "$dir/out" ||
    fail "--config did not program the given configuration"
grep -Eq "^radio: the configuration changed database [0-3]$" "$dir/out" ||
    fail "--config does not say the one database it changed"

run_until_boot 15
grep -q "programming" "$dir/out" && fail "a plain start programmed a configuration again"
echo "ok"
