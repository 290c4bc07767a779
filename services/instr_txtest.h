// services/instr_txtest.h: the test transmission command of table B (console 33, id 18), run in
// the CP task. It keys the transmitter through call control's transmission request (0x1804) and
// leaves its final reply to the radio services' pending test command: call control's 0x0C07
// answers result 0, its refusal 0x0C0A result 4.
//
// Forms: none (the transmit channel's test flag is raised), "1" (the adjustments of the current
// level and the test flag go to 0), "n f" (the test frequency f, 50 MHz to 1 GHz within one of
// the radio's bands; n of 1 also zeroes the adjustments). Any other form, or a frequency outside
// the bands, answers result 3. The radio already keyed for a test, a scan or vote test running,
// or a trunked channel answer a text and result 0. Only the test personality, whose console is
// the one way in, may key the transmitter: elsewhere result 4 with an event.
//
// Calls: instr_txtest_register from the start-up wiring; the handler in the CP task.
#pragma once
#include "console/cmdarg.h"

constexpr u32 INSTR_CMD_TEST_TX = 18;  // console 33
constexpr u32 INSTR_TXTEST_LOW_HZ = 50'000'000;
constexpr u32 INSTR_TXTEST_HIGH_HZ = 1'000'000'000;

void instr_cmd_test_tx(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
void instr_txtest_register(void);

// Event lines (aux1, aux2).
enum : s32 {
    // a test transmission outside the test personality (argument count, 0)
    INSTR_TXTEST_EVLOG_NOT_TEST = 18132,
    INSTR_TXTEST_EVLOG_KEYED = 18133,     // a test transmission requested (frequency or 0, zeroing)
};
