// ui/engine/ui_call_event.h: call events reported to a UI head.
//
// Calls: any task; the event travels through the PERS task, which forwards it to the engine.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr MessageId UIMSG_CALL_EVENT = 0x1C0F;  // 24 bytes: the record at 12

struct UiCallEvent {
    u32 kind;
    u32 code;
    u32 value;
};
static_assert(sizeof(UiCallEvent) == 12);

// Posts UI message 0x1C0F with the record to node and sub-address through the PERS task.
void uimsg_report_call_event_to(const UiCallEvent *event, u8 node, u8 sub, u32 reserved_a,
                                u32 reserved_b);
