// ui/engine/ui_call_status.h: the current head's call status as the screens and the radio-side
// handlers ask it, the call alert state applied to a head, and the call alert forwarders of the
// call-end, call-command and result messages.
//
// Calls: the engine task only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"
#include "ui/engine/uimsg_head.h"

// Queries on the current head; each answers 0 when it has no call.
u8 ui_current_call_active(void);
u8 ui_current_call_word_a_is_1(void);
// During a call with word a 0: the call flag when word b is 1..3, 0 when it is 0. Word b comes
// from the radio side: a larger value is recorded (bounded) and answered 0.
u8 ui_current_call_word_b_state(void);
u8 ui_current_call_not_kind_3(void);
// 1 when word a is not 1; otherwise configuration field 0x22615.
u8 ui_call_alert_allowed(void);

// 0x1CAA with words 1 and 1: the end reason; refusal beep unless 2, 3, 8 or 13; 12 adds notice 539.
void ui_call_end_reason(const TaskMessage *message);
void ui_call_refused(void);
// 0x1CAA with words 0 and 0: the call alert (97) for the node ends with the flag, alert 89 ends
// and indicator 19 takes the current head's channel flag.
void ui_call_end(u8 node, u8 flag);
// 0x1CAB after the dispatcher's own steps: the compact 0x1C81 (the head's byte, text and value)
// goes to the engine itself, then the call alert state is applied with byte 598's bit 0 inverted
// for the source node.
void ui_call_start_message(const TaskMessage *message);
void ui_call_idle_check(void);  // 0x1C7F: no call, indicator 19's flag cleared
void ui_call_alert_on_text(void);
void ui_call_alert_off(void);
void ui_call_notice_80(void);
void ui_call_result_alert(u16 x);  // 0 83, 1 82, 4 85, 5 (95) 81, others (93) 81

// The head-control dialog's requests: operations 0 and 1 run only for the owner's own node (else
// the refusal beep), operation 2 likewise answering 1 (0 and no beep for another node), operation
// 3 for any node. Each is done locally for the own node, otherwise sent to the node's head.
void ui_head_control_0(u32 owner, u8 node);
void ui_head_control_1(u32 owner, u8 node);
u8 ui_head_control_2(u32 owner, u8 node);
void ui_head_control_3(u8 node);

// The call-display timer (1000 ms, made on first use) and its two values.
void ui_call_display_timer_start(void);
void ui_call_display_timer_stop(void);
void ui_call_display_reset(void);
u8 ui_call_display_flag_get(void);
u8 ui_call_display_level_get(void);
// 1 while the call display's level is 0, 1 or 3 (a reset makes it 5: not ready).
u8 ui_call_display_ready(void);
void ui_call_status_reset_for_tests(void);

// Small handlers of head messages: 0x1C8A the entry selection (and, with byte 13, event 133 or
// 132 with its notice); 0x1C1C a text with the backlight woken; 0x1C23 event 117; 0x1C1B and
// 0x1C2B the source head's two blocks (876 and 252 bytes from 12; a short message is recorded and
// dropped); 0x1C87 word 1 quietens the panel (events, indicators, backlight, remote link), then
// the key-23 routing and the display level are refreshed.
void ui_emerg_notice_message(const TaskMessage *message);
void ui_message_text_message(const TaskMessage *message);
void ui_event_117_message(const TaskMessage *message);
// 0x1C1D in head mode 6: the backlight wakes, then event 76 (success) or event 77 with notice 76.
void ui_alert_76_wake(void);
void ui_alert_77_wake(void);
void ui_block_a_message(const TaskMessage *message);
void ui_block_b_message(const TaskMessage *message);
void ui_quiet_message(const TaskMessage *message);

constexpr u32 UI_CALL_FIELD_ALERT_WORD_A = 0x22615;  // 1 bit

// 0x1CAB, the call start from the radio side: the fields the engine reads (at least 599 bytes;
// a shorter message reads 0 and an empty text where it ends).
namespace uimsg_1cab {
constexpr MessageId ID = 0x1CAB;
constexpr u32 BYTE = 456;       // u8, becomes 0x1C81's text-length byte
constexpr u32 TEXT = 457;       // text, 99 bytes of room
constexpr u32 TEXT_ROOM = 99;
constexpr u32 VALUE = 556;      // u32
constexpr u32 STATE = 598;      // u8: bit 0 inverted gives the call state's reason
constexpr u32 BYTES = 599;
constexpr UimsgField FIELDS[] = {{BYTE, 1}, {TEXT, TEXT_ROOM}, {VALUE, 4, true}, {STATE, 1}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1cab
enum : s32 {
    UI_CALL_EVLOG_WORD_B = 9240,  // (word b, 0): a call's word b above 3 from the radio side
    UI_CALL_EVLOG_SHORT = 9241,   // (id, length): a head's block message shorter than its block
};
