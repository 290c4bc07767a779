// radio_hw/rf_lock.h: lock detection of the receive synthesizer (FPGA register 5) and the transmit
// synthesizer (register 2). Once started, an instance polls the flags every 50 ms while locked
// and every 20 ms while unlocked, and calls every subscriber when the state changes.
//
// Lock codes, passed by pointer to a subscriber: RF_LOCK_LOCKED, RF_LOCK_UNLOCKED,
// RF_LOCK_FULL (all five slots in use), RF_LOCK_ALREADY (the callback is already subscribed).
//
// Calls: the rf_post_* operations from any task (they post to IO_HI); the rest in IO_HI.
#pragma once
#include "platform/types.h"

enum : u32 {
    RF_LOCK_LOCKED = 0,
    RF_LOCK_UNLOCKED = 1,
    RF_LOCK_FULL = 2,
    RF_LOCK_ALREADY = 3,
};
constexpr u32 RF_LOCK_SLOTS = 5;
constexpr u32 RF_LOCK_PERIOD_LOCKED_MS = 50;
constexpr u32 RF_LOCK_PERIOD_UNLOCKED_MS = 20;
constexpr u32 RF_LOCK_INVALID_POLLS = 3;  // polls without valid flags before "locked" is reported
constexpr u32 RF_LOCK_FLAGS = 6;

using RfLockCallback = void (*)(const u32 *code);

void rf_post_rx_lock_subscribe(RfLockCallback callback);
void rf_post_tx_lock_subscribe(RfLockCallback callback);
void rf_post_rx_lock_unsubscribe(RfLockCallback callback);
void rf_post_tx_lock_unsubscribe(RfLockCallback callback);
void rf_lock_poll_start_rx(void);
void rf_lock_poll_start_tx(void);
void rf_post_rx_lock_force(void);
void rf_post_tx_lock_force(void);
void rf_lock_suppress_on(void);
void rf_lock_suppress_off(void);

// The flag readers, one read of register 5 or 2: flags 0 and 1 = bit 12, flags 2..5 = bits 4, 5,
// 7, 6; the answer is flag 1. Set by the front end; without a reader the flags read invalid.
using RfLockReader = u32 (*)(u8 flags[RF_LOCK_FLAGS]);
void rf_lock_set_readers(RfLockReader rx, RfLockReader tx);

// For instrumentation and tests.
struct RfLockView {
    u8 valid;
    u32 polls;
    u8 state;      // 1 locked
    u32 period_ms;
};
RfLockView rf_lock_view_rx(void);
RfLockView rf_lock_view_tx(void);
void rf_lock_reset_for_tests(void);  // both watches forgotten with their timers (a new boot)
