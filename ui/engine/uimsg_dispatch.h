// ui/engine/uimsg_dispatch.h: the UI message dispatcher: the engine's table from each UI message
// id 0x1C04..0x1D90 to its reaction.
//
// Each id is one of three kinds: no reaction (result 0), forward only (the message goes to the
// active screen, result 1), or a reaction (result 1 unless the reaction decides). Ids outside
// 0x1C04..0x1D90 give 0. The dispatcher runs behind the engine's message filter in UI modes 4, 5
// and 6; its result is reported, not acted on.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr MessageId UIMSG_DISPATCH_FIRST = 0x1C04;
constexpr MessageId UIMSG_DISPATCH_LAST = 0x1D90;
constexpr u32 UIMSG_DISPATCH_ENTRIES = UIMSG_DISPATCH_LAST - UIMSG_DISPATCH_FIRST + 1;  // 397
static_assert(UIMSG_DISPATCH_ENTRIES == 397);

// 1 when the message was handled, 0 when not.
u8 UiMessageDispatcher(const TaskMessage *message);
