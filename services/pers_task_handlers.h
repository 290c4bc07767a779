// services/pers_task_handlers.h: the handlers of the PERS task's personalities besides start-up:
// the normal handler (personality 1, and what personality 2 does not take), the common handler
// (personalities 4 and 5, and the default of the others), the test handler (personality 3).
//
// Requests that restart or power down the radio or change its class (0x1C02, 0x1C64, 0x1C66,
// 0x1C67, 0x1CBE) are taken only from the own node and the registered control heads (the UI
// engine's nodes 7 to 11); from any other source node they are recorded and dropped.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

// --- Personality 1.
void pers_normal_handler(TaskMessage *message);
// The normal start, run when personality 1 or 2 is entered.
void pers_start_normal(void);
// 0x2C09 {active} to the PERS task.
void pers_post_audio_activity(u32 active);
// 0x2837: the user-request session (1 open, 0 close).
void pers_user_session(TaskMessage *message);
// The completion callback of the selection request of 0x2800.
void pers_selection_done(u32 kind, u32 b, u32 c, u32 d);
// The audio activity observer's callback (any task): posts (a, *p, *q) to the PERS task.
void pers_audio_activity(u32 a, u16 *p, u16 *q);
// The power-down sequence's hook (any task).
void pers_shutdown_hook(void (*callback)(u32 result));

// --- Personalities 3, 4 and 5.
void pers_common_handler(TaskMessage *message);
void pers_test_handler(TaskMessage *message);
// The pending test command (17, 18, 161 or 213; 0 none), set by the instrumentation.
void pers_set_pending_test_command(u32 code);
// From any task: the pending test command is set in the PERS task, before call control can answer
// the message that follows.
void pers_post_pending_test_command(u32 code);
u32 pers_pending_test_command(void);
void pers_complete_test_command(MessageId id);
// 0x182E {a, b} to call control.
void pers_send_cp_word_pair(u32 a, u32 b);
// 0x1C65 to the PERS task: status 5 for 0x0C47, 4 otherwise.
void pers_post_ui_status(MessageId id);
void pers_set_radio_class(u32 cls, u16 value, bool timer_event);
void pers_emergency_notice_on(TaskMessage *message);
void pers_emergency_notice_off(TaskMessage *message);
// The test digit reporter call control calls (its own task) with a 20-byte record.
void pers_test_digit_report(const u8 *record);

// Whether a UI request's source node (byte 10) may restart, power down or reclass the radio.
bool pers_node_trusted(u8 node);

// For tests.
void pers_handlers_test_reset(void);
