// location/loc_ready.cpp
#include "location/loc_ready.h"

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

// MINIMAL BODY until the location report queue keeps its busy state: never busy, so fn runs at
// once.
void loc_call_when_ready(void (*fn)(void)) {
    auto *p = static_cast<void (**)(void)>(msg_alloc_call(TASK_PERS, call, sizeof fn));
    std::memcpy(p, &fn, sizeof fn);
    msg_post(TASK_PERS);
}

// MINIMAL BODY until the location report queue keeps its busy state: not ready.
u8 loc_is_ready(void) { return 0; }
