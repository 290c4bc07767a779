// callctl/instr_pattern.h: the test pattern generator of console command 10 (table B id 1): a
// word pattern sent over and over through the data-tone generator (tone B), the preamble pair
// 0xAAAA and the tone level, or the receive tone path (tone A) echoing each received word on the
// console port. While it runs, the console takes no other command. It holds the DSP transmit
// path as owner 2.
//
// Calls: the CP task.
#pragma once
#include "console/console.h"
#include "platform/types.h"

constexpr u32 INSTR_PATTERN_ID = 1;
constexpr u32 INSTR_PATTERN_WORDS_MAX = 32;
constexpr u32 INSTR_PATTERN_ECHO_WORDS = 60;

enum : u32 {
    INSTR_PATTERN_IDLE = 0,
    INSTR_PATTERN_RUNNING = 1,   // a word pattern or the receive echo
    INSTR_PATTERN_PREAMBLE = 2,  // the preamble pair
};

void instr_pattern_command(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
// Slot 0 of the transmit-path table: the next 4 words of the pattern to tone B.
void instr_pattern_refill(void);
u32 instr_pattern_mode(void);
// Replaces the RF test predicate (the transmitter keyed); null restores it (tests).
void instr_pattern_set_rf_test(u8 (*keyed)(void));
// Registers the command's handler (the start-up wiring).
void instr_pattern_register(void);
