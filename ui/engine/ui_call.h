// ui/engine/ui_call.h: the UI engine's picture of the calls the radio side reports: two call
// records (each the 876-byte body of a call request 0x1C13 and the index of the head that sent
// it), the call state word 0..5 that call requests and call events 0x1C0F move, the queries the
// screens read, and the call actions (0x1C15) that answer a call.
//
// Records: slot 0 and slot 1; the current index names the call shown, the other index the call
// waiting. A record whose channel word is 0xFFFF is empty. The state word is the UI radio state
// of ui/engine/uisvc_home.h (ui_radio_state_get): one word, written here only.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"
#include "ui/engine/ui_call_record.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uimsg_send.h"

constexpr u32 UI_CALL_SLOTS = 2;
constexpr u16 UI_CALL_CHANNEL_EMPTY = 0xFFFF;
constexpr u32 UI_CALL_PROGRESS_BYTES = uimsg_1c20::BYTES;
constexpr u32 UI_CALL_TIMER_MS = 1000;
constexpr u32 UI_CALL_TYPE_ACTIVE_MASK = 0x43C7A;  // call types 1, 3-6, 10-13 and 18
constexpr u32 UI_CALL_OWN_END_MASK = 0xBA00FE12;   // own-call kind-1 codes that end the call

// A call record: the body of the call request, then the index of the head that sent it.
struct UiCallRecord {
    u8 body[UI_CALL_RECORD_BYTES];
    u8 head;
};

// Event lines.
enum : s32 {
    UI_CALL_EVLOG_EVENT_CODE = 438,  // a kind-1 call event with a code the records do not use
};

// Records (engine start, slots, events).
void ui_call_init(void);
void ui_call_record_clear(u8 index);  // zeroed, channel word 0xFFFF; an index above 1 is ignored
u8 ui_call_free_slot(void);
u8 ui_call_advance(void);  // clears the current record; 1 when the other call became current
UiCallRecord *ui_call_current(void);
UiCallRecord *ui_call_other(void);
u8 ui_call_record_empty(const UiCallRecord *record);
void ui_call_store_event(const UiCallEvent *event);
const UiCallEvent *ui_call_last_event(void);
void ui_call_set_hold(u32 hold);  // 1 clears bit 6 of the second flags word, 2 sets it
void ui_call_update_party_b(const TaskMessage *msg);  // 0x1C20
void ui_call_store_progress(const TaskMessage *msg);  // 0x1C20, what the message holds
const TaskMessage *ui_call_progress(void);            // the kept 0x1C20, or null
void ui_call_on_release(const TaskMessage *msg);      // 0x1C14
u32 ui_call_saved_type(void);

// The state machine.
u32 ui_call_state(void);
void ui_call_set_state(u32 state);
void ui_call_attention(u8 on);
u8 ui_call_attention_on(void);
void ui_call_on_request(const TaskMessage *msg);  // 0x1C13
void ui_call_on_event(const TaskMessage *msg);    // 0x1C0F from the current head
void ui_call_event_own(const TaskMessage *msg);
void ui_call_event_incoming(const TaskMessage *msg);
void ui_call_event_common(const TaskMessage *msg);

// State queries.
u8 ui_call_idle(void);
u8 ui_call_active(void);
u8 ui_call_state_is_1(void);
u8 ui_call_state_is_2(void);
u8 ui_call_state_is_3(void);
u8 ui_call_state_is_4(void);
u8 ui_call_state_not_4(void);
u8 ui_call_state_is_5(void);
u8 ui_call_state_1_or_2(void);
u8 ui_call_state_1_not_5(void);  // state 1 and the sub-state word is not 5
u8 ui_call_type_active(void);
u8 ui_call_active_flag2_b5(void);
u8 ui_call_last_event_kind5(void);
u8 ui_call_last_event_3_38(void);
u8 ui_call_saved_type_4_6_12_13(void);
u8 ui_scr_state_is_one(void);
u8 ui_call_is_kind3(void);  // the current head's mode word is 1 or 2 and the call kind is 3

// Record queries (the current record).
u8 ui_call_is_own(void);
u8 ui_call_is_incoming(void);
u8 ui_call_substate_5_6(void);
u8 ui_call_flag_b0(void);
u8 ui_call_flag_b7(void);
u8 ui_call_flag2_b5(void);
u8 ui_call_flag2_b0_clear(void);
u8 ui_call_subtype_is_4(void);
u8 ui_call_flag2_plain(void);
u32 ui_call_type(void);
u32 ui_call_word(void);
u16 ui_call_channel(void);
u32 ui_call_party_a_id(void);
const char *ui_call_party_a_name(void);
u32 ui_call_party_b_id(void);
const char *ui_call_party_b_name(void);
// The second party's name, else its id text, else (id 0) the empty name, else the id in
// unsigned decimal, written into the record's id text and kept there.
const char *ui_call_party_b_text(void);
u8 ui_call_reference(void);
u32 ui_call_kind(void);  // the call kind word
u32 ui_call_word4(void);  // the record's word at 4
// The engine's call mark: cleared when a call ends.
void ui_call_mark_set(u8 mark);
u8 ui_call_mark_is_1(void);
u8 ui_call_mark_pending(void);  // the mark byte
u8 ui_call_word3_bit7(void);     // bit 7 of the flags word (the record's word 3)

// Call actions: 0x1C15 to the PERS task (uimsg_send_call_action).
void ui_call_action_0(void);
void ui_call_action_1(void);  // then ui_call_advance
void ui_call_action_4_5(u8 flag);
void ui_call_action_3_none(void);
void ui_call_action_0_none(void);
u8 ui_call_end_if_active(void);
void ui_call_end(void);
void ui_call_end_if_3(void);
void ui_call_end_kind3_and_request(void);
void ui_call_post_event_165(void);

// The party test of the call mirror: with the head's call_word_c (b), call_source (c) and
// call_word_a (d): kind 0: c = 3, or c = 2 and b = 3; kind 1: c = 2 and b = 1; kind 2: c = 2 and
// d = 1; other kinds never.
u8 ui_call_kind_match(u32 kind, u32 b, u32 c, u32 d);
// 1 for 1, 2 for 2, 0 otherwise.
u32 ui_call_code_map(u32 x);
