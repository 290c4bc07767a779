// ui/engine/ui_head_mirror.h: the head status mirror: each head's UiHeadState kept from the radio
// side's UI messages, and the redraw that re-applies a head's state when it becomes current.
//
// Calls: the engine task only.
#pragma once
#include "platform/types.h"

struct UiMessage;
struct UiHeadState;

// Updates the state of the head whose node code is byte 10 of msg; nothing for an unregistered
// head or one without a state record.
void ui_head_mirror(const UiMessage *msg);
// keep 0: start the head's alerts and events again.
void ui_head_redraw_full(UiHeadState *state, u32 keep, u32 b, u8 node);
void ui_head_redraw_type1(UiHeadState *state);
void ui_head_redraw_reduced(UiHeadState *state, u32 keep, u32 b, u8 node);
