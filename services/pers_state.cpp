// services/pers_state.cpp
#include "services/pers_state.h"

#include <cstring>

#include "runtime/message.h"
#include "board/platform_table.h"
#include "runtime/task.h"

// MINIMAL BODY until services/ is built: the radio has only its first personality.
u32 pers_get_personality(void) { return 0; }

// MINIMAL BODY until services/ is built: the start mode is never 1 or 2.
bool pers_start_mode_is_1_or_2(void) { return false; }

// MINIMAL BODY until services/ is built: every radio-state word is 0.
bool pers_state_test(void) { return false; }

// MINIMAL BODY until services/ is built: the refresh is sent at once, without the 750 ms
// refresh timer that folds refreshes together.
void pers_request_status_refresh(u32 kind) {
    alignas(8) u8 m[16] = {};
    TaskMessage *head = reinterpret_cast<TaskMessage *>(m);
    head->length = sizeof m;
    head->id = PERS_MSG_STATUS_REFRESH;
    head->kind = MSG_KIND_INLINE;
    board_put_local_addresses(m + 8);
    std::memcpy(m + 12, &kind, 4);
    msg_send_copy(TASK_PERS, head);
}

// MINIMAL BODY until services/ is built: there is no user interface to report to.
void sreq_report_alert(void) {}
