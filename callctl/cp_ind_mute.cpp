// callctl/cp_ind_mute.cpp
#include "callctl/cp_ind_mute.h"

#include <cstring>

#include "runtime/message.h"
#include "runtime/task.h"

namespace {

bool g_muted;

void store(void *payload) {
    u8 v;
    std::memcpy(&v, payload, 1);
    g_muted = v != 0;
}

}  // namespace

void cp_post_indication_mute(bool muted) {
    const u8 v = muted ? 1 : 0;
    void *p = msg_alloc_call(TASK_CP, store, 1);
    std::memcpy(p, &v, 1);
    msg_post(TASK_CP);
}

bool cp_indication_muted(void) { return g_muted; }
