// callctl/chan_lock.cpp
#include "callctl/chan_lock.h"

#include "callctl/cp_svc.h"
#include "callctl/sess.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"

namespace {

struct Lock {
    u32 state;
    u32 rx_hz;
    u32 tx_hz;
    CpLockHuntFn hunt;
} g;

void tune_done(u32 ok, u32 detail) {
    if (g.state != CHAN_LOCK_TUNING && g.state != CHAN_LOCK_RETUNING) {
        return;  // stopped while the tuning ran
    }
    if (ok != 0) {
        g.state = CHAN_LOCK_LOCKED;
        return;
    }
    // The channel could not be had: the lock ends and the hunt is free again.
    evlog_record(CHAN_LOCK_EVLOG_TUNE, SYS_HERE(), detail, g.rx_hz);
    cp_channel_lock_stop();
}

void submit() {
    CpSvcClaim c{};
    c.type = SESS_TYPE_TRUNKING;
    c.rx_frequency = g.rx_hz;
    c.tx_present = 1;
    c.tx_frequency = g.tx_hz;
    c.channel = 0xFFFF;
    c.done = tune_done;
    if (cp_svc_submit(CP_SVC_CLAIM, &c) != 0) {
        evlog_record(CHAN_LOCK_EVLOG_TUNE, SYS_HERE(), 0xFF, g.rx_hz);
        cp_channel_lock_stop();
    }
}

}  // namespace

void cp_channel_lock_set_hunt(CpLockHuntFn fn) { g.hunt = fn; }

u32 cp_channel_lock_start(u32 rx_hz, u32 tx_hz) {
    if (g.state != CHAN_LOCK_IDLE || rx_hz == 0) {
        return 1;
    }
    g.state = CHAN_LOCK_REQUESTED;
    g.rx_hz = rx_hz;
    g.tx_hz = tx_hz;
    if (g.hunt != nullptr) {
        g.hunt(1);
    }
    g.state = CHAN_LOCK_TUNING;
    submit();
    return g.state == CHAN_LOCK_IDLE ? 1 : 0;
}

void cp_channel_lock_stop(void) {
    if (g.state == CHAN_LOCK_IDLE) {
        return;
    }
    g.state = CHAN_LOCK_IDLE;
    if (g.hunt != nullptr) {
        g.hunt(0);
    }
}

void cp_channel_lock_restart(void) {
    if (cp_channel_lock_active() == 0) {
        return;
    }
    g.state = CHAN_LOCK_RETUNING;
    submit();
}

u32 cp_channel_lock_active(void) { return g.state > CHAN_LOCK_REQUESTED ? 1 : 0; }
u32 cp_channel_lock_state(void) { return g.state; }

u32 cp_channel_lock_check_site(const CpLockSite *record) {
    if (cp_channel_lock_active() == 0 || record == nullptr) {
        return 1;
    }
    return record->rx_hz == g.rx_hz ? 1 : 0;
}

void cp_channel_lock_reset_for_tests(void) { g = {}; }
