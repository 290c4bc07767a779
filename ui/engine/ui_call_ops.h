// ui/engine/ui_call_ops.h: the engine operations that the dispatcher's call, status and display
// reactions run: the call-list state, the display hold mask and the key-event entry for keys the
// radio side reports.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"
#include "ui/engine/ui_keys.h"

// 0x1C0B type 1 with value 3: the refusal beep.
void ui_indication_1_alt(void);
// The display hold mask: the engine's hold word (ui_engine_ops.h) by (on, bits).
void ui_hold_mask_set(u8 on, u32 bits);

// The call list's mode byte and its update event (UI event 0x85 set).
void ui_call_list_mode(u8 flag);
u8 ui_call_list_mode_get(void);
void ui_call_list_event(void);
void ui_engine_vann_step(void);

// The engine's key-event handling of a key the radio side reports: the body goes to the engine's
// task as the key event 0x8401.
void ui_key_event_apply(const KeyEventBody &body);

// The screens' steps these reactions run.
void scr_status_refresh(void);
void scr_status_refresh_b(void);
void scr_call_list_timer(void);
void scr_run_action(u32 action);
