// services/pers_task_hooks.cpp: the PERS task's hooks and small services, apart from its handler.
#include <cstring>

#include "board/platform_table.h"
#include "features/feat_pers.h"
#include "runtime/task.h"
#include "services/pers_state.h"
#include "services/pers_task.h"

namespace {
PersHooks g_hooks{};
}  // namespace

void pers_set_hooks(const PersHooks &hooks) { g_hooks = hooks; }
const PersHooks &pers_hooks(void) { return g_hooks; }

void pers_task10_nop_handler(TaskMessage *) {}

void pers_enter_power_down(void) { pers_set_personality(PERS_POWER_DOWN); }

void pers_post_personality_query(void) {
    alignas(8) u8 m[12] = {};
    TaskMessage *head = reinterpret_cast<TaskMessage *>(m);
    head->length = sizeof m;
    head->id = PERS_MSG_PERSONALITY_QUERY;
    head->kind = MSG_KIND_BUILT;
    const u32 personality = pers_get_personality();
    std::memcpy(m + 8, &personality, sizeof personality);
    msg_send_copy(TASK_PERS, head);
    feat_post_suid_notice(0);
}

bool pers_false(void) { return false; }
bool pers_false2(void) { return false; }

void pers_put_node_bytes(u8 *at8) {
    at8[0] = board_local_platform();
    at8[1] = board_local_sub_id();
    at8[2] = board_local_platform();
    at8[3] = board_local_sub_id();
}
