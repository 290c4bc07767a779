// radio_hw/rf_lock.cpp: the two lock watches (receive and transmit synthesizer). Every state
// change is made in IO_HI; the timers' expiries and the public requests only post.
#include "radio_hw/rf_lock.h"

#include <cstring>

#include "runtime/task.h"
#include "runtime/timer.h"

namespace {

struct RfLockWatch {
    u8 valid;
    u32 polls;
    u8 flags[RF_LOCK_FLAGS];
    u8 state;  // reported: 1 locked
    u32 period_ms;
    Timer *timer;
    RfLockCallback slots[RF_LOCK_SLOTS];
    RfLockReader reader;
};

constexpr RfLockWatch kInitial = {.valid = 0, .polls = 0, .flags = {0, 0, 1, 0, 0, 0}, .state = 1,
                                  .period_ms = RF_LOCK_PERIOD_LOCKED_MS, .timer = nullptr,
                                  .slots = {}, .reader = nullptr};
RfLockWatch g_rx = kInitial;
RfLockWatch g_tx = kInitial;
u8 g_suppressed;

void notify_one(RfLockCallback cb, u32 code) { cb(&code); }

void notify(RfLockWatch &w, u8 state) {
    if (g_suppressed != 0 || state == w.state) {
        return;
    }
    w.state = state;
    for (RfLockCallback cb : w.slots) {
        if (cb != nullptr) {
            notify_one(cb, state != 0 ? RF_LOCK_LOCKED : RF_LOCK_UNLOCKED);
        }
    }
}

void set_period(RfLockWatch &w, u32 ms) {
    if (w.period_ms != ms) {
        w.period_ms = ms;
        tmr_start_periodic(w.timer, ms);
    }
}

void poll(RfLockWatch &w) {
    if (w.valid != 0) {
        u8 flags[RF_LOCK_FLAGS] = {};
        if (w.reader != nullptr && w.reader(flags) != 0) {
            std::memcpy(w.flags, flags, sizeof flags);
        } else {
            w.valid = 0;
            w.polls = 0;
        }
    }
    if (w.polls != 0xFFFFFFFF) {
        ++w.polls;
    }
    if (w.valid == 0 && w.polls > RF_LOCK_INVALID_POLLS) {
        w.flags[2] = 1;
        w.period_ms = RF_LOCK_PERIOD_LOCKED_MS;
        tmr_start_periodic(w.timer, RF_LOCK_PERIOD_LOCKED_MS);
        notify(w, 1);
        return;
    }
    const u8 state = w.flags[2] != 0 ? 1 : 0;
    set_period(w, state != 0 ? RF_LOCK_PERIOD_LOCKED_MS : RF_LOCK_PERIOD_UNLOCKED_MS);
    notify(w, state);
}

void poll_rx(void *) { poll(g_rx); }
void poll_tx(void *) { poll(g_tx); }
void expire_rx(void) { msg_post_call(TASK_IO_HI, poll_rx); }
void expire_tx(void) { msg_post_call(TASK_IO_HI, poll_tx); }

void start(RfLockWatch &w, TmrFn expire) {
    if (w.timer == nullptr) {
        w.timer = tmr_create_callback(expire);
    }
    w.period_ms = RF_LOCK_PERIOD_LOCKED_MS;
    tmr_start_periodic(w.timer, RF_LOCK_PERIOD_LOCKED_MS);
    w.valid = 1;
    w.polls = 0;
    poll(w);
}

void subscribe(RfLockWatch &w, RfLockCallback cb) {
    for (RfLockCallback s : w.slots) {
        if (s == cb) {
            notify_one(cb, RF_LOCK_ALREADY);
            return;
        }
    }
    for (RfLockCallback &s : w.slots) {
        if (s == nullptr) {
            s = cb;
            notify_one(cb, w.state != 0 ? RF_LOCK_LOCKED : RF_LOCK_UNLOCKED);
            return;
        }
    }
    notify_one(cb, RF_LOCK_FULL);
}

void unsubscribe(RfLockWatch &w, RfLockCallback cb) {
    for (RfLockCallback &s : w.slots) {
        if (s == cb) {
            s = nullptr;
        }
    }
}

RfLockCallback callback_of(void *payload) {
    RfLockCallback cb;
    std::memcpy(&cb, payload, sizeof cb);
    return cb;
}

void post_with(MsgCallFn fn, RfLockCallback cb) {
    void *payload = msg_alloc_call(TASK_IO_HI, fn, sizeof cb);
    std::memcpy(payload, &cb, sizeof cb);
    msg_post(TASK_IO_HI);
}

void rx_subscribe(void *p) { subscribe(g_rx, callback_of(p)); }
void tx_subscribe(void *p) { subscribe(g_tx, callback_of(p)); }
void rx_unsubscribe(void *p) { unsubscribe(g_rx, callback_of(p)); }
void tx_unsubscribe(void *p) { unsubscribe(g_tx, callback_of(p)); }

// A forced "locked" goes to every subscriber, whatever was reported last.
void force(RfLockWatch &w) {
    if (g_suppressed != 0) {
        return;
    }
    w.state = 1;
    for (RfLockCallback cb : w.slots) {
        if (cb != nullptr) {
            notify_one(cb, RF_LOCK_LOCKED);
        }
    }
}
void rx_force(void *) { force(g_rx); }
void tx_force(void *) { force(g_tx); }

RfLockView view(const RfLockWatch &w) {
    return RfLockView{.valid = w.valid, .polls = w.polls, .state = w.state, .period_ms = w.period_ms};
}

}  // namespace

void rf_post_rx_lock_subscribe(RfLockCallback callback) { post_with(rx_subscribe, callback); }
void rf_post_tx_lock_subscribe(RfLockCallback callback) { post_with(tx_subscribe, callback); }
void rf_post_rx_lock_unsubscribe(RfLockCallback callback) { post_with(rx_unsubscribe, callback); }
void rf_post_tx_lock_unsubscribe(RfLockCallback callback) { post_with(tx_unsubscribe, callback); }
void rf_lock_poll_start_rx(void) { start(g_rx, expire_rx); }
void rf_lock_poll_start_tx(void) { start(g_tx, expire_tx); }
void rf_post_rx_lock_force(void) { msg_post_call(TASK_IO_HI, rx_force); }
void rf_post_tx_lock_force(void) { msg_post_call(TASK_IO_HI, tx_force); }
void rf_lock_suppress_on(void) { g_suppressed = 1; }
void rf_lock_suppress_off(void) { g_suppressed = 0; }

void rf_lock_set_readers(RfLockReader rx, RfLockReader tx) {
    g_rx.reader = rx;
    g_tx.reader = tx;
}

RfLockView rf_lock_view_rx(void) { return view(g_rx); }
RfLockView rf_lock_view_tx(void) { return view(g_tx); }

void rf_lock_reset_for_tests(void) {
    const RfLockReader rx = g_rx.reader, tx = g_tx.reader;
    g_rx = kInitial;
    g_tx = kInitial;
    g_rx.reader = rx;
    g_tx.reader = tx;
    g_suppressed = 0;
}
