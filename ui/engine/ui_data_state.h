// ui/engine/ui_data_state.h: the data state, per control head 0, 1 or 2, kept in NV item 107 (a
// big-endian u32; 2 until first written) and reported to the radio side in 0x1CF4 (20 bytes: u32 0 at 12,
// byte 16 = 1 when the state is 1). The engine's start of its normal mode applies the stored
// state; the current head's kind changes show the data-state dialogs.
//
// NV item 107 is written only when the state differs from the stored one.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr u32 UI_DATA_STATE_NV_ITEM = 107;
constexpr u32 UI_DATA_STATE_UNSET = 2;
constexpr MessageId UI_DATA_STATE_MSG = 0x1CF4;

enum : s32 {
    UI_DATA_STATE_EVLOG_RANGE = 101,  // a data state above 2 (head, state): not taken
};

u32 ui_head_data_state(u8 head);
void ui_head_set_data_state(u8 head, u32 state);

void ui_data_state_start(void);
void ui_data_state_set(u32 state);
void ui_data_state_check(void);
void ui_data_state_notice(void);
void ui_data_state_invalid_notice(u32 flag);
void ui_data_state_track(void);  // on 0x1C84
void ui_data_state_reset(void);  // engine start (and tests): every head 0, the tracker fresh

// 1 when the current head's data state is 1 and its kind is 2.
u8 ui_head_data_ready(void);

// The engine's state words the data state reads: the UI mode is not the shutdown mode (10); the
// start mode of the start-up information is not the halt start (2).
u32 ui_engine_state_not_10(void);
u32 ui_startup_word_not_2(void);
