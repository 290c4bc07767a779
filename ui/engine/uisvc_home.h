// ui/engine/uisvc_home.h: the UI services the home screen reads of the engine: the extended-text
// mode of the display lines and the pending engine text.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"

u8 uisvc_extended_text(void);      // 1: a long line keeps its first 73 bytes, uncut
u32 uisvc_pending_text_id(void);   // a UI text the engine wants on the upper line; 0: none

// The current call record (one of two call records).
u32 ui_call_kind(void);
u8 ui_call_mark_is_1(void);
u32 ui_call_unit(void);
u8 ui_call_phase_5_or_6(void);   // the current call's phase is 5 or 6
u8 ui_call_status_3_38(void);    // the last call status record holds status 3 with reason 38
u8 ui_call_flag5(void);          // the radio is busy and the call's flag bit 5 is set
u8 ui_call_flag0_clear(void);    // the call's flag bit 0 is clear
u16 ui_call_first_u16(void);     // the call's first number
u8 ui_call_byte(void);           // the call record's byte the call control requests carry
void ui_call_next_slot(void);    // releases the current record; the other becomes current
// Call control requests: 0x1C15 (20 bytes: u32 code at 12, byte at 18) to the PERS task.
void uimsg_send_1c15(u32 code, u8 byte);
void ui_call_control_1(void);    // code 1 with the call's byte, then the next call slot
void ui_call_alias(char *dst, u32 size);
void ui_call_party_text(char *dst, u32 size);
u32 ui_call_party_number(void);
// The title of the current call record: its name, else its second text, else its id in decimal
// (at most 32 characters) when not 0, else empty.
void ui_call_title_text(char *dst, u32 size);
// The text of the status text store (the radio's last status reason), at most size - 1 bytes.
void uisvc_status_text(char *dst, u32 size);
// The radio side's UI state as the UI message handlers keep it: 0 idle, 1 to 5 the radio's
// call and status states (2, 3 and busy: ui/engine/uisvc.h).
void ui_radio_state_set(u32 state);
u32 ui_radio_state_get(void);
u32 ui_radio_state_idle(void);
u32 ui_radio_state_1_or_2(void);
u32 ui_radio_state_is_1(void);
u32 ui_radio_state_is_4(void);
u32 ui_radio_state_is_5(void);
// Head services.
u8 uisvc_head_option_a(void);
u8 uisvc_browse_kind44(void);
// (head, text, second, size, flag): the type-2 head's status text; 0 when it wrote nothing.
u32 uisvc_head_status_text(u8 head, char *text, char *second, u32 size, u32 flag);
// The radio's answer to a shown message: code 5 when taken (flag), else 4.
void ui_message_reply(u32 flag);

// The UI activity mask and the held activity set (the activity pattern runs while bits are held).
void uisvc_activity_set(u32 bit);
void uisvc_activity_clear(u32 bit, u32 flag);
void uisvc_activity_hold(u32 bits);
void uisvc_activity_release(u32 bits);
u32 uisvc_activity_mask(void);
u32 uisvc_activity_held(void);
// With the activity feature: bit 1 set for home states 0 and 14 on a head with feature bit 0x100.
void uisvc_activity_home_state(u32 home_state);
constexpr u32 UISVC_ACTIVITY_HOME = 0x1;
constexpr u32 UISVC_ACTIVITY_STATUS = 0x100;
constexpr u32 UISVC_ACTIVITY_MESSAGE = 0x400;

// Option 26 (the request mark's key): call control code 1 first when the head's operating state
// is 1 or 2 and the call's second record has word 3 = 3, then 0x1C5B {26, 1}.
void uisvc_set_option26(void);
void uimsg_send_option_set(u32 option, u32 state, u8 flag);  // 0x1C5B (24 bytes)
void uimsg_send_1d4e(u16 value, u8 byte);                    // 0x1D4E (20 bytes)
void uimsg_send_1c44(void);  // 0x1C44 (12 bytes): ends the pending dial request or tone
// Deletes the UI services' pending timer and sends 0x8026 (byte 0) to task 8.
void uisvc_timer_cancel_refresh(void);
void uisvc_event_165(void);    // UI event 165 by the call's word 3 or the head's flag
u8 uisvc_entry_blocked(void);  // a selection request is outstanding, or the entry check holds

// Clears the radio state and the activity sets (engine start).
void uisvc_home_reset(void);
void uisvc_display_settings_refresh(void);  // the display settings again (a head redraw)
