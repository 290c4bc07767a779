// radio_hw/rf_test.h: the receiver's test tuning for the instrumentation: a test receive channel
// (created on first use) tuned to a frequency as the primary receive channel, its request made
// again on demand, and the shared board flag word the tests raise while they tune.
//
// Calls: any task; the tune's callback runs in IO_HI (it must post on to its own task).
#pragma once
#include "platform/types.h"

// The outcome of a test tune: the frequency, the channel request's answer code and a problem
// word (nonzero when the channel could not be created or the request did not put the receiver
// on: the answer's status, or 0xFFFF without a channel).
struct RfTestTuneResult {
    u32 frequency;
    u32 code;
    u32 problem;
};
static_assert(sizeof(RfTestTuneResult) == 12);
using RfTestTuneDone = void (*)(const RfTestTuneResult *result);

void rf_test_tune(u32 frequency, RfTestTuneDone done);
// Requests the test channel on the receiver again (value unused: the channel keeps its setting).
void rf_test_rearm(u32 value);

// The shared board flag word (bit 0: a test tune is under way).
constexpr u32 BOARD_FLAG_TEST_TUNE = 1;
void board_flag_word_set(u32 bits);
void board_flag_word_clear(u32 bits);
u32 board_flag_word(void);

// Event lines (aux1, aux2).
enum : s32 {
    RF_TEST_EVLOG_NO_CHANNEL = 18240,  // no receive channel object was free for the test tune
};
