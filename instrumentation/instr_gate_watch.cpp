// instrumentation/instr_gate_watch.cpp
#include "instrumentation/instr_gate_watch.h"

#include <cstring>

#include "console/cmdarg.h"
#include "runtime/message.h"
#include "runtime/task.h"

namespace {

const InstrGateOps *g_ops = nullptr;
volatile u8 g_subaud_report = 0;
const InstrGateClientFn kClient = instr_gate_watch_cb;

void report_call(void *payload) {
    u32 state = 0;
    std::memcpy(&state, payload, sizeof state);
    instr_gate_watch_report(state);
}

}  // namespace

void instr_gate_watch_set_ops(const InstrGateOps *ops) { g_ops = ops; }

void instr_gate_watch_set(u32 on) {
    if (g_ops == nullptr) {
        return;
    }
    if (on != 0) {
        g_ops->add(&kClient);
    } else {
        g_ops->remove(&kClient);
    }
}

void instr_gate_watch_cb(const u32 *state) {
    const u32 value = state != nullptr ? *state : 0;
    void *payload = msg_alloc_call(TASK_CP, report_call, sizeof value);
    std::memcpy(payload, &value, sizeof value);
    msg_post(TASK_CP);
}

void instr_gate_watch_report(u32 state) { cmdarg_reply_int(INSTR_GATE_WATCH_REPLY, state == 1 ? 1 : 0); }

void instr_subaud_report_enable(u32 on) { g_subaud_report = on != 0 ? 1 : 0; }
u8 instr_subaud_report_enabled(void) { return g_subaud_report; }

void instr_subaud_report(u32 report) {
    if (g_subaud_report != 0) {
        cmdarg_reply_int(INSTR_SUBAUD_REPLY, report == 1 ? 1 : 0);
    }
}
