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

// Words of a message body, in the task messages' host byte order. A read past the message's
// length gives 0 (a short message from a peer never reads beyond its own bytes).
inline u32 uimsg_u32(const TaskMessage *m, u32 offset) {
    if (offset + 4 > m->length) {
        return 0;
    }
    u32 v;
    __builtin_memcpy(&v, reinterpret_cast<const u8 *>(m) + offset, 4);
    return v;
}
inline u16 uimsg_u16(const TaskMessage *m, u32 offset) {
    if (offset + 2 > m->length) {
        return 0;
    }
    u16 v;
    __builtin_memcpy(&v, reinterpret_cast<const u8 *>(m) + offset, 2);
    return v;
}
inline u8 uimsg_u8(const TaskMessage *m, u32 offset) {
    return offset < m->length ? reinterpret_cast<const u8 *>(m)[offset] : 0;
}
inline void uimsg_put32(u8 *p, u32 v) { __builtin_memcpy(p, &v, 4); }
inline void uimsg_put16(u8 *p, u16 v) { __builtin_memcpy(p, &v, 2); }

// A message under construction: zeroed, with length, id and kind 0x28 set.
template <u32 N>
struct UiMessageBuf {
    alignas(8) u8 b[N] = {};
    UiMessageBuf(MessageId id) {
        uimsg_put16(b, static_cast<u16>(N));
        uimsg_put16(b + 2, id);
        uimsg_put32(b + 4, MSG_KIND_INLINE);
    }
    void address(u8 dest_node, u8 dest_sub, u8 src_node, u8 src_sub) {
        b[8] = dest_node;
        b[9] = dest_sub;
        b[10] = src_node;
        b[11] = src_sub;
    }
    const TaskMessage *msg() const { return reinterpret_cast<const TaskMessage *>(b); }
};
