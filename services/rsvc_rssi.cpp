// services/rsvc_rssi.cpp: the signal strength reported to the UI as the status item "RSSI" every
// 500 ms and 50 ms after a change of the report flags (the periodic cadence then counts from that
// report).
#include "services/rsvc_rssi.h"

#include <cstring>

#include "callctl/feat_rxgate.h"
#include "features/feat_uimsg.h"
#include "platform/kernel/kernel.h"
#include "radio_hw/rf_level.h"
#include "runtime/task.h"
#include "runtime/timer.h"

namespace {

constexpr u32 PERIOD_MS = 500;
constexpr u32 PROMPT_MS = 50;
constexpr u8 FLAG_REQUESTED = 0x1;  // the UI asked for the reports (0x2C35 / 0x2C36)
constexpr u8 FLAG_GATE_OPEN = 0x2;  // the receive-audio gate reports state 1

volatile u8 g_flags;
Timer *g_periodic;
Timer *g_prompt;

// The timers' expiry: the report is built in the PERS task.
void report_call(void *) { rsvc_rssi_report(); }
void report_expired(void) { msg_post_call(TASK_PERS, report_call); }

void gate_call(void *payload) {
    u32 state = 0;
    std::memcpy(&state, payload, sizeof state);
    rsvc_rssi_gate_update(state);
}

const FeatRxGateClientFn kGateClient = rsvc_rssi_gate_client;

void set_flag(u8 bit, bool on) {
    {
        KSchedGuard guard;
        g_flags = static_cast<u8>(on ? (g_flags | bit) : (g_flags & ~bit));
    }
    rsvc_rssi_prompt();
}

}  // namespace

void rsvc_rssi_init(void) {
    if (g_periodic == nullptr || tmr_is_valid(g_periodic) == 0) {
        g_periodic = tmr_create_callback(report_expired);
    }
    if (g_prompt == nullptr || tmr_is_valid(g_prompt) == 0) {
        g_prompt = tmr_create_callback(report_expired);
    }
    feat_rxgate_post_client(&kGateClient);
    tmr_start_periodic(g_periodic, PERIOD_MS);
}

void rsvc_rssi_set_flag0(u32 on) { set_flag(FLAG_REQUESTED, on != 0); }

void rsvc_rssi_gate_client(const u32 *state) {
    void *payload = msg_alloc_call(TASK_PERS, gate_call, sizeof *state);
    std::memcpy(payload, state, sizeof *state);
    msg_post(TASK_PERS);
}

void rsvc_rssi_gate_update(u32 value) { set_flag(FLAG_GATE_OPEN, value == 1); }

void rsvc_rssi_prompt(void) {
    if (g_periodic == nullptr || g_prompt == nullptr || tmr_is_running(g_prompt) != 0) {
        return;
    }
    tmr_start(g_prompt, PROMPT_MS);
    tmr_stop(g_periodic);
    tmr_start_periodic(g_periodic, PERIOD_MS);
}

s16 rsvc_rssi_shown(s16 strength) { return static_cast<s16>(strength / 10); }

void rsvc_rssi_report(void) {
    const s16 shown = rsvc_rssi_shown(static_cast<s16>(rf_get_rssi_cached()));
    uimsg_send_1c83(0, 1, 1, static_cast<u16>(shown), RSVC_RSSI_LABEL, 0, 0, rf_status_byte(), g_flags, 0);
}

u8 rsvc_rssi_flags(void) { return g_flags; }
