// net/sndcp_mm.cpp: SNDCP mobility state and the Ready and Standby timers (PERS task).
#include "net/sndcp_mm.h"

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "keys/kmm_bearer.h"
#include "net/sndcp_chan.h"
#include "net/sndcp_context.h"
#include "net/sndcp_pdu.h"
#include "net/sndcp_proc.h"
#include "net/sndcp_trace.h"
#include "net/sndcp_tx.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"

namespace {

struct Mobility {
    u32 state = SNDCP_MM_CLOSED;
    Timer *ready_timer = nullptr;
    Timer *standby_timer = nullptr;
    u32 ready_ms = SNDCP_TIMER_START_MS;
    u32 standby_ms = SNDCP_TIMER_START_MS;
};
Mobility g;

bool ready_state() { return g.state == SNDCP_MM_READY || g.state == SNDCP_MM_READY_ROAMING; }

void stop_both() {
    sndcp_standby_timer_stop();
    sndcp_ready_timer_stop();
}

bool running(Timer *t) { return t != nullptr && tmr_is_valid(t) != 0 && tmr_is_running(t) != 0; }

// The answer to the ready-expired request.
void ready_release_done(u8, u32 result, u32) {
    if (result != 0) {
        evlog_record(SNDCP_MM_EVLOG_READY_RESULT, SYS_HERE(), result, 0);
    }
}

// The answer to the ready-end request: unless the layer's second value says to wait while
// SNDCP still has work, the channel is released as after a Ready expiry.
void ready_end_done(u8, u32 result, u32 value) {
    if (result != 0) {
        evlog_record(SNDCP_MM_EVLOG_KIND3_RESULT, SYS_HERE(), result, value);
    }
    if (value == 0 && (sndcp_tx_busy() || sndcp_proc_or_data_busy())) {
        return;
    }
    sndcp_chan_request_release(0, ready_release_done);
}

}  // namespace

void sndcp_mm_init(void) {
    g = Mobility{};
    sndcp_mm_set_state(SNDCP_MM_CLOSED);
}

void sndcp_mm_shutdown(void) {
    sndcp_mm_set_state(SNDCP_MM_CLOSED);
    if (g.ready_timer != nullptr) {
        tmr_delete(&g.ready_timer);
    }
    if (g.standby_timer != nullptr) {
        tmr_delete(&g.standby_timer);
    }
    g.ready_ms = SNDCP_TIMER_START_MS;
    g.standby_ms = SNDCP_TIMER_START_MS;
}

void sndcp_mm_set_state(u32 state) {
    g.state = state;
    sndcp_trace_state(state);
}

u32 sndcp_mm_get_state(void) { return g.state; }

void sndcp_mm_enter_idle(void) {
    sndcp_mm_set_state(SNDCP_MM_IDLE);
    stop_both();
    sndcp_context_remove_all(SNDCP_NOTIFY_MOBILITY);
}

void sndcp_mm_force_idle(void) { sndcp_mm_enter_idle(); }

void sndcp_mm_force_closed(void) {
    sndcp_mm_set_state(SNDCP_MM_CLOSED);
    stop_both();
    sndcp_guard_delete();
    sndcp_context_remove_all(SNDCP_NOTIFY_MOBILITY);
}

void sndcp_mm_idle_if_standby(void) {
    if (g.state == SNDCP_MM_STANDBY) {
        sndcp_mm_enter_idle();
    }
}

void sndcp_mm_enter_standby(void) {
    sndcp_mm_set_state(SNDCP_MM_STANDBY);
    if (g.standby_ms != SNDCP_TIMER_INDEFINITE) {
        sndcp_standby_timer_start();
    }
    sndcp_ready_timer_stop();
    if (!sndcp_context_any()) {
        sndcp_mm_idle_if_standby();
    }
    kmm_on_packet_standby();
}

void sndcp_mm_standby_if_ready(void) {
    if (ready_state()) {
        sndcp_mm_enter_standby();
    }
}

void sndcp_mm_ready_end(void) {
    if (!ready_state()) {
        return;
    }
    sndcp_mm_enter_standby();
    const u32 more = sndcp_tx_busy() || sndcp_proc_or_data_busy() ? 1 : 0;
    sndcp_chan_request_kind3(0, ready_end_done, more, 0);
}

void sndcp_mm_enter_ready(void) {
    if (g.state != SNDCP_MM_IDLE && g.state != SNDCP_MM_STANDBY) {
        return;
    }
    sndcp_mm_set_state(SNDCP_MM_READY);
    sndcp_standby_timer_stop();
    if (!sndcp_llc_outstanding()) {
        sndcp_ready_timer_start();
    }
}

void sndcp_mm_enter_roaming(void) {
    switch (g.state) {
    case SNDCP_MM_CLOSED:
        return;
    case SNDCP_MM_READY:
        sndcp_mm_set_state(SNDCP_MM_READY_ROAMING);
        sndcp_standby_timer_stop();
        if (!running(g.ready_timer)) {
            sndcp_ready_timer_start();
        }
        return;
    default:
        evlog_record(SNDCP_MM_EVLOG_ROAMING, SYS_HERE(), g.state, 0);
        return;
    }
}

void sndcp_set_standby_code(u32 code) {
    bool valid = false;
    g.standby_ms = sndcp_standby_code_ms(code, &valid);
    if (!valid) {
        evlog_record_input(SNDCP_MM_EVLOG_STANDBY_CODE, SYS_HERE(), code, 0);
    }
    if (running(g.standby_timer)) {
        tmr_stop(g.standby_timer);
        if (g.standby_ms != SNDCP_TIMER_INDEFINITE) {
            sndcp_standby_timer_start();
        }
    }
}

void sndcp_set_ready_code(u32 code) {
    bool valid = false;
    g.ready_ms = sndcp_ready_code_ms(code, &valid);
    if (!valid) {
        evlog_record_input(SNDCP_MM_EVLOG_READY_CODE, SYS_HERE(), code, 0);
    }
    if (running(g.ready_timer)) {
        tmr_stop(g.ready_timer);
        sndcp_ready_timer_start();
    }
}

void sndcp_ready_timer_start(void) {
    if (g.ready_ms == SNDCP_TIMER_INDEFINITE) {
        return;
    }
    if (g.ready_timer == nullptr) {
        g.ready_timer = tmr_create_callback(sndcp_ready_timer_expired);
    }
    tmr_start(g.ready_timer, g.ready_ms);
}

void sndcp_standby_timer_start(void) {
    if (g.standby_timer == nullptr) {
        g.standby_timer = tmr_create_callback(sndcp_standby_timer_expired);
    }
    tmr_start(g.standby_timer, g.standby_ms);
}

void sndcp_ready_timer_stop(void) {
    if (g.ready_timer != nullptr && tmr_is_valid(g.ready_timer) != 0) {
        tmr_stop(g.ready_timer);
    }
}

void sndcp_standby_timer_stop(void) {
    if (g.standby_timer != nullptr && tmr_is_valid(g.standby_timer) != 0) {
        tmr_stop(g.standby_timer);
    }
}

void sndcp_ready_timer_refresh(void) {
    if (ready_state()) {
        sndcp_ready_timer_start();
    }
}

void sndcp_ready_timer_expired(void) {
    msg_post_call(TASK_PERS, [](void *) { sndcp_chan_request_release(0, ready_release_done); });
}

void sndcp_standby_timer_expired(void) {
    msg_post_call(TASK_PERS, [](void *) { sndcp_context_remove_all(SNDCP_NOTIFY_MOBILITY); });
}

u32 sndcp_ready_value_ms(void) { return g.ready_ms; }
u32 sndcp_standby_value_ms(void) { return g.standby_ms; }
bool sndcp_ready_timer_running(void) { return running(g.ready_timer); }
bool sndcp_standby_timer_running(void) { return running(g.standby_timer); }
