// ui/engine/ui_call_ops.h: the engine operations that the dispatcher's call, status and display
// reactions run: the indications, the call-list state, the call set-up, the head refreshes and
// small engine words, and the key-event entry for keys the radio side reports.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"
#include "ui/engine/ui_keys.h"

// Indications (0x1C0B).
void ui_indication_1_alt(void);  // the refusal beep
void ui_indication_on(u32 n);
void ui_indication_off(u32 n);
void ui_indication_5(u8 flag);
void ui_indication_6_show(void);
void ui_indication_6_on(void);
void ui_indication_7_show(void);
void ui_indication_7(void);
// The engine's call flag word: bits set or cleared.
void ui_call_flag_set(u32 bits);
void ui_call_flag_clear(u32 bits);
u32 ui_call_flag_word(void);
// The display hold mask: the engine's hold word (ui_engine_ops.h) by (on, bits).
void ui_hold_mask_set(u8 on, u32 bits);

// Head mode reports (0x1C1D).
void ui_head_mode_report(u8 value);
void ui_head_mode6_on(void);
void ui_head_mode6_off(void);
void ui_head_announce(u32 flag);
u8 ui_head_attached(u8 head);
void ui_head_setup_step(u32 step);
void ui_on_1c70_1(const TaskMessage *message);
void ui_head_refresh(u8 head, u32 flag);
void ui_status_refresh(void);
void ui_head_keys_set_value(u16 value, u8 head);
void ui_on_1d1c_zero(void);
void ui_select_entry(u16 entry);
void ui_on_play_report(u16 value);  // a finished playback
void ui_result_mode(u32 flag);

// The call list: its mode bytes, the selected entry, the display timer, the text sent on, and
// the check and event of an update.
void ui_call_list_mode(u8 flag);
u8 ui_call_list_mode_get(void);
void ui_call_list_select(u8 entry);
void ui_call_list_refresh(void);
u8 ui_call_list_check(void);
void ui_call_list_event(void);  // UI event 0x85 set
void ui_engine_vann_step(void);
void ui_engine_call_redraw_b(void);
void ui_engine_call_redraw_c(void);

// Call set-up (0x1CAA) and call commands (0x1CAE).
// The channel check of a call set-up: non-zero when the engine knows the value.
u8 ui_call_setup_known(u32 value);

// The engine's key-event handling of a key the radio side reports: the body goes to the engine's
// task as the key event 0x8401.
void ui_key_event_apply(const KeyEventBody &body);

// The screens' steps these reactions run.
void scr_status_refresh(void);
void scr_status_refresh_b(void);
void scr_call_list_timer(void);
void scr_run_action(u32 action);
