// p25sig/debug/p25chan_console.h: the console's P25 channel status and call-parameter commands
// of table B, for a test station: fixed-width texts of the current physical channel (750), the
// transmit call parameters in one line or all nine set at once (751), and the transmit-test
// block handed to call control (753).
//
// 750 [report]: 0 "T%08x%02x%02x%02x" (receive frequency, transmit level, channel mode, status
// byte); 1 "R%08x%02x%02x%02x" (the level control's value instead of the transmit level, 0 until
// it settles); 2 "Tx=%09d  Rx=%09d"; 4 the channel identifier table, one line tagged 201 each,
// then a single blank; other reports 3.
// 751: without values "%03x%04x%08lx%08lx%02x%04x%2x%04x%02x" (NAC, TG, word 1, word 2, MFID,
// LSD, ALGID, TRG, option word reported); nine values set NAC, TG, word 1, word 2, MFID, LSD,
// ALGID, TRG and the option word set, each cut to its width; other counts 3.
// 753: without values nothing; eleven values: their low bytes to call control's test block;
// other counts 3.
//
// Calls: the CP task (the console's table B), which owns the channel state.
#pragma once
#include "console/cmdarg.h"

enum : u32 {
    P25CHAN_STATUS_ID = 226,      // 750
    P25CHAN_PARAMS_ID = 227,      // 751
    P25CHAN_TEST_BLOCK_ID = 229,  // 753
};

void p25chan_status_console(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
void p25chan_params_console(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
void p25chan_test_block_console(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
