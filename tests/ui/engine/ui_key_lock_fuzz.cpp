// tests/ui/engine/ui_key_lock_fuzz.cpp: key handling under the key lock, in every lock mode. Any
// programmed values of the lock's configuration fields, the user's and the radio side's lock
// switched in any order and key events of any key, kind and value go through the normal mode's key
// filter in the engine task. Off, nothing is refused; full, every key 1 to 29 is refused and none
// latches. The configuration reads are answered from the input (ui_config_open and
// ui_config_field are wrapped).
// Input: 3-byte steps {operation, a, b}.
#include <cstdint>
#include <cstdlib>

#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "tests/ui/ui_sinks.h"
#include "ui/engine/ui_engine_ops.h"
#include "ui/engine/ui_key_lock.h"
#include "ui/engine/ui_keys.h"
#include "ui/engine/ui_modes.h"

namespace {

// The fields the lock reads, in the input's numbering.
constexpr u32 kFields[] = {0x2E100, 0x2E101, 0x2E102, 0x2E103, 0x2E104, 0x2E105,
                           0x2E106, 0x2E107, 0x2E108, 0x2E109, 0x2E10A, 0x2E10B,
                           0x2E10C, UI_KEY_LOCK_F_13_LATCH, UI_KEY_LOCK_F_14_LATCH};
constexpr u32 kFieldCount = sizeof kFields / sizeof kFields[0];
u32 g_values[kFieldCount];

struct Step {
    u8 op, a, b;
};
Step g_step;

void run_step(void *) {
    const Step s = g_step;
    switch (s.op % 4) {
    case 0: ui_key_lock_user_set(s.a & 1u, 0); break;
    case 1:
        if ((s.a & 1u) != 0) {
            ui_key_lock_set_bits(UI_KEY_LOCK_RADIO);
        } else {
            ui_key_lock_clear_bits(UI_KEY_LOCK_RADIO);
        }
        break;
    case 2: g_values[s.a % kFieldCount] = s.b; break;
    default: {
        const u32 key = s.a % 40u;
        const u32 kind = s.b % 4u;
        const u32 value = s.b >> 2;
        const u32 mode = ui_key_lock_mode();
        const u8 passed = ui_key_filter(key, kind, value);
        if (mode > 2 || (mode == 0 && passed == 0) ||
            (mode == 2 && key >= 1 && key <= 29 &&
             (passed != 0 || ui_key_lock_exempt(key) != 0))) {
            std::abort();
        }
        break;
    }
    }
}

}  // namespace

extern "C" {
u32 __wrap__Z14ui_config_openv() { return 1; }
u32 __wrap__Z15ui_config_fieldjhj(u32 id, u8, u32 fallback) {
    for (u32 i = 0; i < kFieldCount; ++i) {
        if (kFields[i] == id) {
            return g_values[i];
        }
    }
    return fallback;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ui_sinks::up_once({});
    for (u32 &v : g_values) {
        v = 0;
    }
    msg_post_call(TASK_UIMMI_ENGINE, [](void *) { ui_key_lock_reset_for_tests(); });
    kernel_run_until_blocked();
    for (size_t i = 0; i + 3 <= size && i < 3 * 64; i += 3) {
        g_step = {data[i], data[i + 1], data[i + 2]};
        msg_post_call(TASK_UIMMI_ENGINE, run_step);
        kernel_run_until_blocked();
    }
    ui_sinks::clear_all();
    return 0;
}
