// callctl/chan_lock.h: the channel-lock procedure: call control tunes one given control channel
// and keeps the control-channel hunt locked on it until the lock is stopped. While the lock is in
// force the hunt does not try secondary channels, and broadcast site records that name another
// channel are vetoed.
//
// States: 0 idle, 1 requested, 2 tuning, 3 locked, 4 re-tuning after a restart. The lock is
// "active" past its first two states (tuning, locked or re-tuning).
//
// The channel comparisons the trunking layer asks (cp_svc_channel_differs, cp_svc_tx_matches)
// are the call-processing services' own (callctl/cp_svc.h).
//
// Calls: the CP task.
#pragma once
#include "platform/types.h"

enum : u32 {
    CHAN_LOCK_IDLE = 0,
    CHAN_LOCK_REQUESTED = 1,
    CHAN_LOCK_TUNING = 2,
    CHAN_LOCK_LOCKED = 3,
    CHAN_LOCK_RETUNING = 4,
};

// A broadcast site record as the lock judges it.
struct CpLockSite {
    u32 wacn;
    u16 system_id;
    u16 rfss_id;
    u16 site_id;
    u32 rx_hz;
};

// The signalling layer's hunt, reached through the system's wiring: locks it on the channel
// (1) or releases it (0).
using CpLockHuntFn = void (*)(u32 lock);
void cp_channel_lock_set_hunt(CpLockHuntFn fn);

// Starts the lock on (rx, tx); answers 0 when the tuning was submitted, 1 when refused (a lock
// runs already, or a frequency is 0).
u32 cp_channel_lock_start(u32 rx_hz, u32 tx_hz);
void cp_channel_lock_stop(void);
// Tunes the locked channel again (the hunt's INITIALISE under the lock).
void cp_channel_lock_restart(void);
u32 cp_channel_lock_active(void);
u32 cp_channel_lock_state(void);
// 0 vetoes the record while the lock is in force (another channel); else 1.
u32 cp_channel_lock_check_site(const CpLockSite *record);

enum : s32 {
    CHAN_LOCK_EVLOG_TUNE = 5190,  // the lock's tuning failed or was refused (result, rx Hz)
};

void cp_channel_lock_reset_for_tests(void);
