// ui/engine/ui_head_mirror.h: the head status mirror: each head's UiHeadState kept from the radio
// side's UI messages, and the redraw that re-applies a head's state when it becomes current.
//
// Calls: the engine task only.
#pragma once
#include "platform/types.h"

struct UiMessage;
struct UiHeadState;

// The mirror runs for every message the UI message filter lets through, before it is dispatched,
// and for both heads. Reports come from the radio side: a content it does not expect (a feature
// state it never sends, a key entry past the table) is recorded and ignored.
//
// Updates the state of the head whose node code is byte 10 of msg; nothing for an unregistered
// head or one without a state record.
void ui_head_mirror(const UiMessage *msg);
// Re-applies a head's state to the alerts, lamps, UI events and screens; keep 0 starts its alerts
// and events again (their start flag is keep XOR 1), b is the alerts' reason.
void ui_head_redraw(UiHeadState *state, u32 keep, u32 b, u8 node);
// The per-type redraws (head types 0, 1 and 2) of a head that becomes current.
void ui_head_redraw_full(UiHeadState *state, u32 keep, u32 b, u8 node);
void ui_head_redraw_type1(UiHeadState *state);
void ui_head_redraw_reduced(UiHeadState *state, u32 keep, u32 b, u8 node);

// Event lines recorded by the mirror.
enum : s32 {
    UI_HEAD_MIRROR_EVLOG_FEATURE_STATE = 4520,  // a feature state not accepted: nothing changes
    UI_HEAD_MIRROR_EVLOG_NO_RECORD = 4521,      // 0x1CD2 for a head without a state record
    UI_HEAD_MIRROR_EVLOG_KEY_ENTRY = 4522,      // 0x1C7A for a key entry past the table
};
