// callctl/cp_systab_post.cpp
#include "callctl/cp_systab_post.h"

#include <cstring>

#include "callctl/cp_task.h"
#include "features/signalling/systab.h"
#include "runtime/message.h"
#include "runtime/task.h"

namespace {
void reset_call(void *payload) {
    u16 value;
    std::memcpy(&value, payload, sizeof value);
    const u16 state = cp_get_state();
    if (state != CP_STATE_STARTUP && state != CP_STATE_DOWN) {
        systab_reset_dsp(value);
    }
}
}  // namespace

void cp_post_systab_reset(u16 value) {
    void *payload = msg_alloc_call(TASK_CP, reset_call, sizeof value);
    std::memcpy(payload, &value, sizeof value);
    msg_post(TASK_CP);
}
