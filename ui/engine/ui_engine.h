// ui/engine/ui_engine.h: the UIMMI_ENGINE task (8), the UI engine, and its mode table.
//
// The engine is always in one of 14 modes. A mode is a row of four operations (enter, leave,
// notify, message): every message for task 8 goes to the current mode's message operation, every
// key event (engine message 0x8401) to its notify operation, and a mode change runs the old
// mode's leave and the new mode's enter. What the panel does is decided by the current mode.
//
// Calls: the UIMMI_ENGINE task only, except ui_get_mode, which any task may read as a plain word.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

enum : u32 {
    UI_MODE_STARTUP = 0,
    UI_MODE_POWER_DOWN = 1,
    UI_MODE_START_WAIT = 2,
    UI_MODE_HOLD = 3,
    UI_MODE_OPERATION_START = 4,
    UI_MODE_UNLOCK = 5,
    UI_MODE_NORMAL = 6,
    UI_MODE_STATE3 = 7,
    UI_MODE_PROGRAMMING = 8,
    UI_MODE_STATE2 = 9,
    UI_MODE_SHUTDOWN = 10,
    UI_MODE_HALT = 11,
    UI_MODE_OFF = 12,
    UI_MODE_DETACHED = 13,
    UI_MODE_COUNT = 14,
};
constexpr u32 UI_KEY_COUNT = 30;  // key codes 0..29

using UiModeOp = void (*)(void);
using UiModeMsgOp = void (*)(TaskMessage *message);
struct UiModeRow {
    UiModeOp enter;
    UiModeOp leave;
    UiModeMsgOp notify;   // the key event message 0x8401; null: keys are ignored
    UiModeMsgOp message;  // every message of the task; null: messages are ignored
};

// The start hook of task 8: mode 0, the components' start operations, mode 0's enter, and last
// the reset of the radio features' request table, which system/ registers (the engine does not
// reach features/).
void ui_engine_init(void);
void ui_set_feature_requests_reset(UiModeOp reset);
// The radio features' request message 0x1CCD (a head's request for the audio output): the
// engine's handler hands it to the step system/ registers; without one it has no effect.
using UiFeatureRequestFn = void (*)(const TaskMessage *message);
void ui_set_feature_request_handler(UiFeatureRequestFn handler);
void ui_feature_request(const TaskMessage *message);
// The message handler of task 8: the current mode's message operation.
void ui_engine_handle_message(TaskMessage *message);

// Switches to mode (0..13; others are fatal): nothing when it is the current mode; else the
// current mode's leave (unless skip_leave), the new mode, its enter. An enter may switch again.
void ui_set_mode(u32 mode, u32 skip_leave);
u32 ui_get_mode(void);
// 1 while no overlay mode is up: the engine's overlay word is the mode while it is the shutdown,
// halt or off mode (10, 11, 12), else 0.
u8 ui_engine_word_zero(void);
// A key event 0x8401: the key bookkeeping, then the current mode's notify operation.
void ui_mode_notify(TaskMessage *key_event);
// The row of a mode (0..13; others are fatal).
const UiModeRow *ui_mode_row(u32 mode);

// One flag per key code 0..29, set by key events that carry the pressed mark. A key code above
// 29 is a programming error: fatal.
void ui_pressed_keys_clear(void);
u8 ui_pressed_key(u32 key);
void ui_pressed_key_set(u32 key);

// Two inhibit masks; allows answers 1 when none of the tested bits is set.
void ui_inhibit_a_set(u8 bits);
void ui_inhibit_a_clear(u8 bits);
u32 ui_inhibit_a_allows(u8 bits);
void ui_inhibit_b_set(u8 bits);
void ui_inhibit_b_clear(u8 bits);
u32 ui_inhibit_b_allows(u8 bits);
void ui_inhibit_clear_all(void);

// The engine's suspension by reasons: events 1 and 6 add reason 0x1, 3 adds 0x2 (the suspension
// starts with the first reason), 2 and 5 remove 0x1 and 0x2 (it ends when no reason is left);
// the other events change nothing and values above 9 are ignored. Engine start: no reason.
constexpr u32 UI_SUSPEND_REASON_A = 0x1;
constexpr u32 UI_SUSPEND_REASON_B = 0x2;
void ui_suspend_event(u32 event);
u32 ui_suspend_reasons(void);
u8 ui_suspended(void);  // some reason holds

// For tests: puts a mode table in place of the engine's own (null: the engine's own again).
void ui_mode_table_override(const UiModeRow *rows);
// For tests: the mode word alone, without leave or enter.
void ui_mode_set_for_tests(u32 mode);
