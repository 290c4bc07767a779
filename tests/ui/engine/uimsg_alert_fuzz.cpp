// tests/ui/engine/uimsg_alert_fuzz.cpp: the alert requests (0x1D65) of any length and code, the
// finished-play notices, the hold messages and the alert machine's events in any order, with
// virtual time passing between them, in the engine task; the requests the machine posts go on
// as UI events to the PERS task (0x1CA0). The machine must stay in one of its eight states.
// Input: 3-byte steps {operation, a, b}.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "tests/ui/ui_sinks.h"
#include "ui/engine/ui_alert_rep.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/uimsg_alert.h"
#include "ui/engine/uimsg_head.h"

namespace {

struct Step {
    u8 op, a, b;
};
Step g_step;

void run_step(void *) {
    const Step s = g_step;
    switch (s.op % 6) {
    case 0: {  // an alert request: code a, length 12 + b % 8
        alignas(8) u8 m[24] = {};
        const u32 length = UIMSG_HEAD_BYTES + (s.b % 8u);
        uimsg_set_head(m, uimsg_1d65::ID, length, UIMSG_KIND_STACK, 8, 0, 7, 0);
        be32_put(m + uimsg_1d65::CODE, s.a);
        uimsg_on_alert_command(reinterpret_cast<const TaskMessage *>(m));
        break;
    }
    case 1: ui_alert_event(s.a % 12u); break;
    case 2: uimsg_alert_play_done(s.a); break;
    case 3: {  // the hold's inputs
        alignas(8) u8 m[uimsg_1c83_hold::BYTES] = {};
        uimsg_set_head(m, 0x1C83, sizeof m, UIMSG_KIND_STACK, 8, 0, 7, 0);
        be32_put(m + 12, s.a);
        be32_put(m + 16, s.b);
        m[uimsg_1c83_hold::PRESENT] = s.a;
        m[uimsg_1c83_hold::BITS] = s.b;
        const auto *t = reinterpret_cast<const TaskMessage *>(m);
        switch (s.b % 4) {
        case 0: uimsg_on_alert_hold_a(t); break;
        case 1: uimsg_on_alert_hold_b(t); break;
        case 2: uimsg_on_alert_hold_c(t); break;
        default: uimsg_on_alert_hold_d(t); break;
        }
        break;
    }
    case 4: (s.a & 1) != 0 ? ui_alert_suspend() : ui_alert_resume(); break;
    default: ui_alert_start(s.a % 8u); break;
    }
    if (ui_alert_state() >= 8) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ui_sinks::up_once({});
    msg_post_call(TASK_UIMMI_ENGINE, [](void *) {
        ui_alert_reset_for_tests();
        ui_alert_hold_reset_for_tests();
    });
    kernel_run_until_blocked();
    for (size_t i = 0; i + 3 <= size && i < 3 * 64; i += 3) {
        g_step = {data[i], data[i + 1], data[i + 2]};
        msg_post_call(TASK_UIMMI_ENGINE, run_step);
        kernel_run_until_blocked();
        if (g_step.op % 6 == 5 || (g_step.b & 0x80) != 0) {
            kernel_advance_ms(u64{g_step.b} * 20u);
        }
    }
    ui_sinks::clear_all();
    return 0;
}
