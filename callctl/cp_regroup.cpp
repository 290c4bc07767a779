// callctl/cp_regroup.cpp
#include "callctl/cp_regroup.h"

#include <cstring>

#include "runtime/message.h"
#include "runtime/task.h"

namespace {
u8 g_flag;
}

void cp_post_regroup_flag(u8 flag) {
    void *p = msg_alloc_call(
        TASK_CP, [](void *payload) { std::memcpy(&g_flag, payload, sizeof g_flag); }, sizeof flag);
    std::memcpy(p, &flag, sizeof flag);
    msg_post(TASK_CP);
}

u8 cp_regroup_flag(void) { return g_flag; }
