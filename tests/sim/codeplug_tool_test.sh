#!/bin/bash
# tests/sim/codeplug_tool_test.sh CODEPLUG RADIO DEFAULT_CFG: every bad input to the `codeplug`
# tool (and a bad --config to the radio program) gets one clear line on standard error and a
# non-zero exit, never an abort.
set -uo pipefail
codeplug=$1
radio=$2
default_cfg=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failed=0

# expect_refusal WHAT TEXT_IN_THE_LINE COMMAND...
expect_refusal() {
    local what=$1 want=$2
    shift 2
    "$@" > "$dir/out" 2> "$dir/err" < /dev/null
    local status=$?
    local lines
    lines=$(wc -l < "$dir/err")
    if [[ $status == 0 || $status -ge 128 ]]; then
        echo "FAIL: $what: exit status $status"
        failed=1
    elif [[ $lines != 1 ]] || ! grep -q -- "$want" "$dir/err"; then
        echo "FAIL: $what: wanted one line with '$want', got:"
        head -c 600 "$dir/err"
        failed=1
    fi
}

touch "$dir/a_file"
mkdir -p "$dir/images/db0.img" "$dir/empty_folder"
: > "$dir/empty.cfg"
printf 'database 1\nrecord 3\n  field 0 bits 8 count 2\n  instance 0\n    0 = 1,\n' > "$dir/comma.cfg"
{ printf 'database 1\nrecord 3\n  '; head -c 1000000 /dev/zero | tr '\0' x; printf ' 5\n'; } > "$dir/long.cfg"

expect_refusal "build into a file" "is a file, not a folder" "$codeplug" build "$default_cfg" "$dir/a_file"
expect_refusal "build under a file" "cannot make the folder" "$codeplug" build "$default_cfg" "$dir/a_file/sub"
expect_refusal "read an image that is a folder" "is no image file" "$codeplug" read "$dir/images"
expect_refusal "read a file as the folder" "is no folder of images" "$codeplug" read "$dir/a_file"
expect_refusal "read a folder without images" "no db0.img to db3.img" "$codeplug" read "$dir/empty_folder"
expect_refusal "check a folder" "is a folder, not a description" "$codeplug" check "$dir"
expect_refusal "check an empty description" "describes no database" "$codeplug" check "$dir/empty.cfg"
expect_refusal "check a trailing comma" "the values end with a comma" "$codeplug" check "$dir/comma.cfg"
expect_refusal "check a 1 MB word" "(1000000 characters)" "$codeplug" check "$dir/long.cfg"
if [[ $(wc -c < "$dir/err") -gt 300 ]]; then
    echo "FAIL: the 1 MB word is echoed whole"
    failed=1
fi
expect_refusal "radio --config a folder" "is a folder, not a description" "$radio" --state "$dir/state" --config "$dir"
expect_refusal "radio --config an empty description" "describes no database" "$radio" --state "$dir/state2" --config "$dir/empty.cfg"
[[ $failed == 0 ]] && echo ok
exit $failed
