// ui/engine/uisvc_home.h: the UI services the home screen reads of the engine: the extended-text
// mode of the display lines and the pending engine text.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"

u8 uisvc_extended_text(void);      // 1: a long line keeps its first 73 bytes, uncut
u32 uisvc_pending_text_id(void);   // a UI text the engine wants on the upper line; 0: none

// The text of the status text store (the radio's last status reason), at most size - 1 bytes.
void uisvc_status_text(char *dst, u32 size);
u16 ui_call_first_u16(void);  // the number a status request carries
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
// Nonzero when the current control head (or the local override set) has every feature bit of
// mask: bit 23 messaging, bit 7 status messages.
u32 uisvc_feature_enabled(u32 mask);
u8 uisvc_head_free_text(void);      // 1 when the current head allows free-text messages
u8 uisvc_head_has_unit_list(void);  // 1 when the current head addresses units through a list
u8 uisvc_head_id_check(void);       // 1: the unit-id entries take 3 digits at least, any value
u32 uisvc_head_send_mode(void);     // the current head's addressing mode for sending: 1, 2, 3, 6
u16 uisvc_head_own_word(void);      // the current head's own word, compared with a message's
struct TextLimit;
TextLimit uisvc_head_text_limit(void);  // the current head's messaging text limit
u8 uisvc_browse_kind44(void);
// (head, text, second, size, flag): the type-2 head's status text; 0 when it wrote nothing.
u32 uisvc_head_status_text(u8 head, char *text, char *second, u32 size, u32 flag);

// The UI activity mask and the held activity set (the activity pattern runs while bits are held).
void uisvc_activity_hold(u32 bits);
void uisvc_activity_release(u32 bits);
u32 uisvc_activity_held(void);
// With the activity feature: bit 1 set for home states 0 and 14 on a head with feature bit 0x100.
void uisvc_activity_home_state(u32 home_state);
constexpr u32 UISVC_ACTIVITY_HOME = 0x1;
constexpr u32 UISVC_ACTIVITY_STATUS = 0x100;
constexpr u32 UISVC_ACTIVITY_MESSAGE = 0x400;

void uimsg_send_1d4e(u16 value, u8 byte);                    // 0x1D4E (16 bytes)
void uimsg_send_1c44(void);  // 0x1C44 (12 bytes): ends the pending dial request or tone
// Deletes the UI services' pending timer and sends 0x8026 (byte 0) to task 8.
void uisvc_timer_cancel_refresh(void);
u8 uisvc_entry_blocked(void);  // a selection request is outstanding, or the entry check holds

// Clears the radio state and the activity sets (engine start).
void uisvc_home_reset(void);

// The current head's call setting: a call set-up redirects the digit entry; the call refresh.
u8 uisvc_head_call_entry(void);
void uisvc_call_refresh(void);
// A call event of kind 2: the active screen chain's selection marks are released.
void uisvc_call_notice(void);
