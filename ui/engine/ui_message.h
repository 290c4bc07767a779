// ui/engine/ui_message.h: the UI message head shared by the UI engine and the radio side.
//
// A UI message (ids 0x1C00 to 0x1FFF) is an ordinary task message whose bytes 8 to 11 address
// it: destination node, destination sub-address, source node, source sub-address. Node codes
// 7 to 11 are the UI engine's own heads and pass the PERS task's forwarding unchanged; source
// sub-address 4 marks a copy that the PERS task forwarded to the engine. The body of each id
// follows from byte 12 and is read and written with the explicit byte-order helpers.
#pragma once
#include <cstddef>

#include "platform/types.h"
#include "runtime/message.h"

constexpr MessageId UIMSG_ID_FIRST = 0x1C00;
constexpr MessageId UIMSG_ID_LAST = 0x1FFF;
constexpr u8 UIMSG_NODE_HEAD_FIRST = 7;   // the UI engine's head nodes 7..11
constexpr u8 UIMSG_NODE_HEAD_LAST = 11;
constexpr u8 UIMSG_SUB_FORWARDED = 4;     // source sub-address of a forwarded copy

struct UiMessageHead {
    TaskMessage head;  // length, id, kind
    u8 dest_node;
    u8 dest_sub;
    u8 src_node;
    u8 src_sub;
};
static_assert(sizeof(UiMessageHead) == 12);
static_assert(offsetof(UiMessageHead, dest_node) == 8 && offsetof(UiMessageHead, dest_sub) == 9 &&
              offsetof(UiMessageHead, src_node) == 10 && offsetof(UiMessageHead, src_sub) == 11);

constexpr bool uimsg_is_ui_id(MessageId id) { return id >= UIMSG_ID_FIRST && id <= UIMSG_ID_LAST; }
constexpr bool uimsg_is_head_node(u8 node) {
    return node >= UIMSG_NODE_HEAD_FIRST && node <= UIMSG_NODE_HEAD_LAST;
}
