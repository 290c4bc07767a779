// ui/engine/ui_selectors.h: the two position selectors' engine side. Selector 0 has 16 positions,
// selector 1 has 3; each has a programmed function (database 1, record 0x1DC) and a kind. The
// input service reports positions (ui_selector_event); the engine decides when a position counts
// as a change, asks the function's gate whether it may act now, and runs its action, which sends
// the request to the radio side. A change that cannot act yet stays pending until a later event
// (a re-evaluation, a replay or the selector's 1 s timer).
//
// Event kinds: 1 a re-evaluation, 2 a real move, 3 and 4 replays, 5 the selector's timer.
// Configured function codes (field 0x1DC06 for selector 0, 0x1DC05 for selector 1):
//   code:       0  1  2  3   4  5   6   7  8  9  other
//   selector 0: 0  7  1  4   2  3   6   0  0  0  0
//   selector 1: 0  9  8  12  3  11  10  5  2  2  0
// Kind fields 0x1DC01 (selector 0) and 0x1DC02 (selector 1): 1 gives kind 1, 4 kind 3, any other
// kind 2 (the values 2, and 3 with a function, are recorded).
//
// Also declared in ui_engine_ops.h: ui_selector_event (a position report of the input service),
// ui_selectors_start, ui_selectors_reevaluate_1,
// ui_selector1_is_12_replay, ui_selector1_is_8_10_12.
//
// Calls: the UIMMI_ENGINE task only (the timers' expiries only post to it).
#pragma once
#include "platform/types.h"
#include "runtime/message.h"
#include "ui/engine/ui_engine_ops.h"

constexpr MessageId UI_SELECTOR_MSG_REQUEST = 0x8022;  // 8 bytes, with every request of selector 0
constexpr u32 UI_SELECTOR_TIMER_MS = 1000;

struct SelectorState;
using SelectorHook = u32 (*)(SelectorState *state);

struct SelectorState {
    u32 index;
    u8 positions;
    u32 function;
    u32 unused;
    u32 kind;
    u8 started;
    u8 cleared;
    u8 value;
    u8 acts_on_change;
    u8 list_function;
    u8 changed;
    u8 deferred;
    u8 announce;
    u8 position;
    u32 last_event;
    u8 acked_position;
    u8 cleared2;
    u8 with_hooks;
    u8 zero;
    struct Timer *timer;
    SelectorHook busy;    // non-zero: the function cannot take a change now
    SelectorHook gate;    // 0 free, 1 busy, 2 refused
    SelectorHook action;  // non-zero: done
};

void ui_selector_start(u32 index, u8 value, u32 with_hooks);
void ui_selectors_link(void);
u8 ui_selector_position(u32 index);  // an index above 1 is recorded and answers 1
SelectorState *ui_selector_state(u32 index);
void ui_selectors_reevaluate(u32 kind);
void ui_selector_timer_start(u32 index);
// The radio side's answer to a request of selector 0 (done: carried out).
void ui_selector_answer(u8 done);
void ui_selector1_ready(void);  // 0x1C81
u8 ui_selector0_is_function7(void);
u8 ui_selector1_is_10(void);
u8 ui_selector1_none(void);
u8 ui_selector1_is_11(void);
u8 ui_selector_link_done(void);
u32 ui_selector0_lamp_function(void);  // the key-lamp function of selector 0's function; 255 none
// Selector 1 function 11: the selection.
u16 ui_selection_value(void);
u8 ui_selection_active(void);
void ui_selection_set(u16 value);
void ui_selectors_selection_step(void);  // the selection again once the engine's holds end
bool ui_selection_key(u32 key);
bool ui_selection_usable(u16 value);
// 1 while the selection is active and settled: no new selection waits for selector 1's timer
// (a selection just turned to is announced by its number until then).
u8 ui_alt_selection_settled(void);

enum : s32 {
    UI_SELECTOR_EVLOG_INDEX = 9656,  // (index, 0): a selector index above 1
    UI_SELECTOR_EVLOG_KIND = 9657,   // (index, kind value): a programmed kind 2, or 3 with a function
    UI_SELECTOR_EVLOG_NO_CONFIG = 9660,  // (field, 0): database 1 closed: no function
};

// For tests: both selectors cleared, the engine-wide marks as at the start, timers deleted.
void ui_selectors_reset_for_tests(void);
