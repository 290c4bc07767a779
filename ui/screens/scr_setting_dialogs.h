// ui/screens/scr_setting_dialogs.h: the dialogs with logic of their own: the request dialog 199
// that waits for the radio's answer (0x1C1D) and its result dialogs 200 (done) and 201 (failed),
// the value-setting dialog 42 with its slider (values from 0x1CD2, sent back with 0x1CD1), the
// head-control dialog 40, the progress dialog 379 that the radio opens and closes (0x1D90), the
// close of dialog 148 and the handlers of two custom notices.
//
// A result that arrives while dialog 199 is covered waits for 199 to be active again.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"
#include "ui/pw/pw_window.h"

constexpr u32 SCR_REQUEST_SCREEN = 199;
constexpr u32 SCR_REQUEST_DONE_SCREEN = 200;
constexpr u32 SCR_REQUEST_FAILED_SCREEN = 201;
constexpr u32 SCR_VALUE_SCREEN = 42;
constexpr u32 SCR_HEAD_CONTROL_SCREEN = 40;
constexpr u32 SCR_PROGRESS_SCREEN = 379;

// A call status whose request fields ask for it (state 8, bit 9 of the flags clear) opens 199.
void scr_request_dialog_open(const TaskMessage *message);
void scr_request_done_open(u32 reason);
void scr_request_failed_open(u32 reason);

PwWindow *scr_value_dialog_open(PwWindow *parent, u32 screen_id, u32 parameter, u32 owner);
PwWindow *scr_head_control_dialog_open(PwWindow *parent, u32 screen_id, u32 parameter, u32 owner);
void scr_progress_dialog_message(const TaskMessage *message);  // 0x1D90
void scr_dialog_148_close(void);

// Custom notice handlers (scr_dialog_request_custom): the notice closes by itself after 2.1 s,
// with style 2 or style 4.
u32 scr_notice_style2_handler(PwWindow *window, u32 code, u8 *io);
u32 scr_notice_style4_handler(PwWindow *window, u32 code, u8 *io);

// The value dialog's state, as the radio reported it and the keys changed it.
struct ScrValueState {
    u8 valid;
    u16 current;
    u16 reported;
    u16 minimum;
    u16 maximum;
    u16 step;
};
ScrValueState scr_value_state(void);
// The value one step up (up != 0) or down within the bounds; 0 when already at the bound.
u8 scr_value_step(ScrValueState *state, u8 up);
