#!/bin/bash
# tests/sim/radio_terminal_test.sh RADIO: the `radio` program as `make run` starts it, in a
# terminal (tmux), typed at as a person would: the README's example session must read on the
# screen as the README shows it (each answer on lines of its own, the typed command after the
# prompt), and the terminal's modes must be back as they were after Ctrl-C, after SIGTERM and
# after a '^' typed at the console restarted the radio into its boot loader.
set -euo pipefail
radio=$1
dir=$(mktemp -d)
# Each start has a tmux server of its own: a server told to end may still hold its socket when
# the next command comes, and a new session on that socket fails ("server exited unexpectedly").
runs=0
tm=(tmux -L "radio-terminal-test-$$-$runs" -f /dev/null)
cleanup() {
    "${tm[@]}" kill-server 2>/dev/null || true
    rm -rf "$dir" "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/radio-terminal-test-$$-"*
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    echo "---- screen"
    "${tm[@]}" capture-pane -p -S - -t radio 2>/dev/null || true
    exit 1
}

screen() { "${tm[@]}" capture-pane -p -S - -t radio; }

# Waits until the screen holds a line matching the extended regular expression.
wait_line() {
    local pattern=$1 limit=${2:-60}
    for ((i = 0; i < limit * 10; ++i)); do
        if screen | grep -Eq -- "$pattern"; then
            return 0
        fi
        sleep 0.1
    done
    fail "no line matching '$pattern' within ${limit} s"
}

# Waits until the last line written is the prompt alone: the console takes a line again.
wait_prompt() {
    for ((i = 0; i < 600; ++i)); do
        if [[ $(screen | grep -v '^$' | tail -1) == - ]]; then
            return 0
        fi
        sleep 0.1
    done
    fail "no prompt within 60 s"
}

# Types a line once the console takes one, and waits for its answer to end with the prompt.
type_line() {
    wait_prompt
    "${tm[@]}" send-keys -t radio -l -- "$1"
    "${tm[@]}" send-keys -t radio Enter
    sleep 0.2
    wait_prompt
}

# One run of the radio in a fresh terminal; the shell records the terminal's modes around it.
start() {
    "${tm[@]}" kill-server 2>/dev/null || true
    runs=$((runs + 1))
    tm=(tmux -L "radio-terminal-test-$$-$runs" -f /dev/null)
    rm -f "$dir/exit" "$dir/before" "$dir/after"
    "${tm[@]}" new-session -d -s radio -x 150 -y 60 \
        "stty -a > '$dir/before'; '$radio' --state '$dir/state' --coap-port 0 --boot-mode % 2>&1; echo \$? > '$dir/exit'; stty -a > '$dir/after'; sleep 600"
}

modes_restored() {
    for ((i = 0; i < 200; ++i)); do
        [[ -s $dir/after ]] && break
        sleep 0.1
    done
    [[ -s $dir/after ]] || fail "the program did not end ($1)"
    [[ $(cat "$dir/exit") == 0 ]] || fail "exit status $(cat "$dir/exit") after $1"
    diff <(tr ' ;' '\n\n' < "$dir/before" | sort) <(tr ' ;' '\n\n' < "$dir/after" | sort) ||
        fail "the terminal's modes differ after $1"
}

start
wait_line '^-$' 90  # the console's first prompt, alone on its line
# The serial ports by the README's names, and what listens there.
wait_line '^serial port 1: /dev/pts/[0-9]+$'
wait_line '^serial port 2 \(the GPS receiver\): /dev/pts/[0-9]+$'

type_line 591
wait_line '^File related commands: ls <prefix>, cat <filename>'
type_line 590
wait_line '^TOTAL|^ *TOTAL'
type_line '591 ls err/'
type_line 151
wait_line '^RTC does NOT have valid time\.$|^[0-9]{4}-'
type_line '596 hexdump eventJournal'
wait_line "^Client 'eventJournal' was "
type_line 12
wait_line '^\{C01\}$'

s=$(screen)
grep -Fxq -- '-591' <<< "$s" || fail "the typed 591 does not follow the prompt"
grep -A1 -Fx -- '-591' <<< "$s" | tail -1 | grep -q '^File related commands:' ||
    fail "the answer of 591 is not on the line after it"
grep -A1 -Fx -- '-12' <<< "$s" | tail -1 | grep -Fxq '{C01}' ||
    fail "{C01} is not on the line after the typed 12"
grep -A2 -Fx -- '-12' <<< "$s" | tail -1 | grep -Fxq -- '-' || fail "no prompt after {C01}"
grep -q -- '-C01}' <<< "$s" && fail "a line overwrote another ('-C01}')"
grep -Fxq -- '-590' <<< "$s" || fail "the typed 590 does not follow the prompt"
grep -A1 -Fx -- '-590' <<< "$s" | tail -1 | grep -q '^\[DezAZ V4\]' ||
    fail "the report of 590 is not on the line after it"

# Ctrl-C stops the radio and gives the terminal back as it was.
"${tm[@]}" send-keys -t radio C-c
modes_restored "Ctrl-C"
screen | grep -q '^radio: stopped; the flash is kept in' || fail "no closing line after Ctrl-C"

# So does SIGTERM, on the second start of the same state folder.
start
wait_line '^-$' 90
pid=$(pgrep -x -P "$("${tm[@]}" display -p -t radio "#{pane_pid}")" radio) ||
    fail "no radio process to end"
kill -TERM "$pid"
modes_restored "SIGTERM"

# A '^' typed at the console (here inside a file name) asks for the power-down: the power-down
# sequence restarts the radio into its boot loader, and the program boots it again.
start
wait_prompt
"${tm[@]}" send-keys -t radio -l -- '591 cat a^b'
"${tm[@]}" send-keys -t radio Enter
wait_line 'radio: boot 1 ended: LOADER' 90
wait_line 'radio: boot 2, start mode' 90
pid=$(pgrep -x -P "$("${tm[@]}" display -p -t radio "#{pane_pid}")" radio) ||
    fail "no radio process to end"
kill -TERM "$pid"
modes_restored "the restart into the boot loader"
echo "ok"
