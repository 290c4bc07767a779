// ui/engine/ui_call.h: the UI call records and call state.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

void ui_call_on_release(const TaskMessage *msg);
void ui_call_on_event(const TaskMessage *msg);

// The party test of the call mirror: with the head's call_word_c (b), call_source (c) and
// call_word_a (d): kind 0: c = 3, or c = 2 and b = 3; kind 1: c = 2 and b = 1; kind 2: c = 2 and
// d = 1; other kinds never.
u8 ui_call_kind_match(u32 kind, u32 b, u32 c, u32 d);
// 1 for 1, 2 for 2, 0 otherwise.
u32 ui_call_code_map(u32 x);
