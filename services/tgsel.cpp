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
