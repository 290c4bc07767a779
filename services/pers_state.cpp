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

// MINIMAL BODIES until the personality manager is built: the start decision decides nothing.
u32 pers_start_mode(void) { return 0; }
u32 pers_startup_fault(void) { return 0; }
void pers_set_startup_fault(u32) {}
u32 pers_startup_fault_detail(void) { return 0; }
void pers_decide_start(void) {}
void pers_post_self(MessageId) {}
void pers_startup_handler(TaskMessage *) {}
void pers_run_start_mode(void) {}
void pers_enter_working_personality(bool) {}
void pers_post_personality_report(u32, u32, u8) {}
void pers_set_personality(u32) {}
u32 pers_radio_class(void) { return 8; }
u16 pers_nv76_read(void) { return 0; }
void pers_nv76_write(u16) {}
u16 pers_nv76_cached(void) { return 0; }
void pers_set_start_checks(const PersStartChecks &) {}
void pers_state_test_reset(void) {}
