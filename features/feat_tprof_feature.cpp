// features/feat_tprof_feature.cpp: the timer-profile feature's own state and its report.
#include <cstring>

#include "features/feat_tprof.h"
#include "hooks/fatal.h"
#include "board/platform_table.h"
#include "runtime/task.h"

namespace {
u32 g_on;  // the feature's on flag
}  // namespace

// MINIMAL BODY until features/ is built: no profiles, no direction word and no listeners; the
// request becomes the state and is returned.
u32 feat_tprof_switch(u32 on, u32 source, u8 node) {
    (void)source;
    (void)node;
    g_on = on != 0 ? 1 : 0;
    return on;
}

// MINIMAL BODY until features/ is built: the on flag of feat_tprof_switch.
u32 feat_tprof_active(void) { return g_on; }

// MINIMAL BODY until features/ is built: the report in its message format.
void feat_tprof_send_report(const u8 *request) {
    u32 mode = 0;
    u32 kind = 0;
    std::memcpy(&mode, request + TPROF_AT_MODE, sizeof mode);
    std::memcpy(&kind, request + TPROF_AT_KIND, sizeof kind);
    if (mode != TPROF_MODE_REPORT || kind > TPROF_KIND_IMMEDIATE) {
        fatal(0, 0, SYS_HERE());
    }
    alignas(8) u8 m[FEAT_TPROF_REPORT_BYTES] = {};
    const TaskMessage head{static_cast<u16>(FEAT_TPROF_REPORT_BYTES), FEAT_TPROF_MSG_REPORT,
                           MSG_KIND_INLINE};
    std::memcpy(m, &head, sizeof head);
    m[8] = board_local_platform();
    m[9] = board_local_sub_id();
    std::memcpy(m + 16, request + TPROF_AT_WORD_A, 4);
    std::memcpy(m + 20, request + TPROF_AT_WORD_B, 4);
    const u32 at = feat_tprof_active() != 0 ? TPROF_AT_VALUE_ACTIVE : TPROF_AT_VALUE_IDLE;
    u16 value = 0;
    std::memcpy(&value, request + at, sizeof value);
    m[30] = static_cast<u8>(value);
    msg_send_copy(TASK_PERS, reinterpret_cast<const TaskMessage *>(m));
}

// MINIMAL BODY until features/ is built: the delay timer's function.
void feat_tprof_delay_expired(void) { msg_post_call(TASK_PERS, feat_tprof_delayed_report); }
