// services/tgsel.cpp
#include "services/tgsel.h"

#include <cstring>

#include "runtime/message.h"
#include "runtime/task.h"

namespace {
void call(void *payload) {
    void (*fn)(void);
    std::memcpy(&fn, payload, sizeof fn);
    if (fn != nullptr) {
        fn();
    }
}
}  // namespace

// MINIMAL BODY until the talkgroup-selection component is built: never busy.
u8 tgsel_is_busy(void) { return 0; }

// MINIMAL BODY until the talkgroup-selection component is built: idle, so fn runs at once.
void tgsel_call_when_idle(void (*fn)(void)) {
    auto *p = static_cast<void (**)(void)>(msg_alloc_call(TASK_PERS, call, sizeof fn));
    std::memcpy(p, &fn, sizeof fn);
    msg_post(TASK_PERS);
}

namespace {
u8 g_override_a = 0;
u8 g_override_b = 0;
}  // namespace

// MINIMAL BODY until the talkgroup selection's overrides are built: the flags are kept; the
// selected talkgroup is not re-evaluated and no UI event is posted.
void tgsel_override_on(void) {
    if (g_override_b == 0) {
        g_override_a = 1;
    }
}
void tgsel_override_off(void) { g_override_a = 0; }
u8 tgsel_override_get(void) { return g_override_a; }
void tgsel_set_override_b(u8 flag) { g_override_b = flag != 0 ? 1 : 0; }
