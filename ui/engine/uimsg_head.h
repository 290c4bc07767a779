// ui/engine/uimsg_head.h: the head of every UI message, and the one way to read and write the
// words of a UI message's body. Every builder and reader of the block 0x1C00 to 0x1FFF uses it,
// on the radio side as in the UI engine.
//
// A UI message is a task message of the UI block:
//   0  u16 total length in bytes, head included (at least 12)
//   2  u16 message id, 0x1C00 to 0x1FFF
//   4  u32 kind: 0 in messages built on the stack and posted as copies, 0x7E in messages built
//      on the heap and handed to msg_send
//   8  u8  destination node code       9  u8 destination sub-address
//   10 u8  source node code            11 u8 source sub-address
//   12 the body, its layout by id
// The UI engine takes the source node as the control head that sent or concerns the message.
// Body words are big-endian and naturally aligned, whatever the host: a UI message keeps the
// board's byte image, so a head on a wire and a test reading fixed bytes see the same words.
// Bytes of a body that a layout does not list are 0.
//
// Reads past the message's own length give 0: a short message from a head never reads beyond
// its bytes. Writes go through UiMessageBuf, whose size is fixed when it is built.
#pragma once
#include <cstddef>

#include "hooks/fatal.h"
#include "platform/byteorder.h"
#include "platform/types.h"
#include "runtime/message.h"

constexpr MessageId UIMSG_ID_FIRST = 0x1C00;
constexpr MessageId UIMSG_ID_LAST = 0x1FFF;
constexpr u32 UIMSG_HEAD_BYTES = 12;
constexpr u32 UIMSG_KIND_STACK = 0;       // built on the stack, posted as a copy
constexpr u32 UIMSG_KIND_HEAP = MSG_KIND_BUILT;  // built on the heap, handed to msg_send
constexpr u8 UIMSG_NODE_HEAD_FIRST = 7;   // the UI engine's head nodes 7..11
constexpr u8 UIMSG_NODE_HEAD_LAST = 11;
constexpr u8 UIMSG_NODE_NONE = 12;        // no head: a free slot, nobody holding a key
constexpr u8 UIMSG_SUB_FORWARDED = 4;     // source sub-address of a copy the PERS task forwarded

// The head as it lies in memory; the body follows it.
struct UiMessage {
    TaskMessage head;  // length, id, kind
    u8 dest_node;
    u8 dest_sub;
    u8 src_node;
    u8 src_sub;
};
static_assert(sizeof(UiMessage) == UIMSG_HEAD_BYTES);
static_assert(offsetof(UiMessage, dest_node) == 8 && offsetof(UiMessage, dest_sub) == 9 &&
              offsetof(UiMessage, src_node) == 10 && offsetof(UiMessage, src_sub) == 11);

constexpr bool uimsg_is_ui_id(MessageId id) { return id >= UIMSG_ID_FIRST && id <= UIMSG_ID_LAST; }
constexpr bool uimsg_is_head_node(u8 node) {
    return node >= UIMSG_NODE_HEAD_FIRST && node <= UIMSG_NODE_HEAD_LAST;
}

inline const u8 *uimsg_bytes(const TaskMessage *m) { return reinterpret_cast<const u8 *>(m); }

// Head fields; a message shorter than the head reads 0 there.
inline u8 uimsg_u8(const TaskMessage *m, u32 offset) {
    return offset < m->length ? uimsg_bytes(m)[offset] : 0;
}
inline u8 uimsg_dest_node(const TaskMessage *m) { return uimsg_u8(m, 8); }
inline u8 uimsg_dest_sub(const TaskMessage *m) { return uimsg_u8(m, 9); }
inline u8 uimsg_src_node(const TaskMessage *m) { return uimsg_u8(m, 10); }
inline u8 uimsg_src_sub(const TaskMessage *m) { return uimsg_u8(m, 11); }
inline bool uimsg_has_head(const TaskMessage *m) { return m->length >= UIMSG_HEAD_BYTES; }

// Body words, big-endian; 0 where the message is too short to hold them.
inline u16 uimsg_u16(const TaskMessage *m, u32 offset) {
    return offset + 2 <= m->length ? be16_get(uimsg_bytes(m) + offset) : 0;
}
inline u32 uimsg_u32(const TaskMessage *m, u32 offset) {
    return offset + 4 <= m->length ? be32_get(uimsg_bytes(m) + offset) : 0;
}
// Copies up to size bytes from offset (fewer when the message ends first); returns the count.
inline u32 uimsg_copy_out(const TaskMessage *m, u32 offset, void *out, u32 size) {
    if (offset >= m->length) {
        return 0;
    }
    const u32 n = m->length - offset < size ? m->length - offset : size;
    __builtin_memcpy(out, uimsg_bytes(m) + offset, n);
    return n;
}

// Body words into a buffer the caller sized (a UiMessageBuf or a heap message).
inline void uimsg_put32(u8 *p, u32 v) { be32_put(p, v); }
inline void uimsg_put16(u8 *p, u16 v) { be16_put(p, v); }

// Fills bytes 8 to 11 of a message being built.
inline void uimsg_set_address(u8 *b, u8 dest_node, u8 dest_sub, u8 src_node, u8 src_sub) {
    b[8] = dest_node;
    b[9] = dest_sub;
    b[10] = src_node;
    b[11] = src_sub;
}

// Fills bytes 0 to 11 of a message being built.
inline void uimsg_set_head(u8 *b, MessageId id, u32 length, u32 kind, u8 dest_node, u8 dest_sub,
                           u8 src_node, u8 src_sub) {
    TaskMessage *h = reinterpret_cast<TaskMessage *>(b);
    h->length = static_cast<u16>(length);
    h->id = id;
    h->kind = kind;
    uimsg_set_address(b, dest_node, dest_sub, src_node, src_sub);
}

// A message built on the stack: zeroed, length N, the id and kind 0; address() fills the nodes.
// The put operations write inside the N bytes only (a write past them is a programming error:
// fatal).
template <u32 N>
struct UiMessageBuf {
    static_assert(N >= UIMSG_HEAD_BYTES && N <= MSG_SEND_MAX);
    alignas(8) u8 b[N] = {};
    explicit UiMessageBuf(MessageId id) {
        uimsg_set_head(b, id, N, UIMSG_KIND_STACK, 0, 0, 0, 0);
    }
    void address(u8 dest_node, u8 dest_sub, u8 src_node, u8 src_sub) {
        uimsg_set_address(b, dest_node, dest_sub, src_node, src_sub);
    }
    void put8(u32 offset, u8 v) { b[check(offset, 1)] = v; }
    void put16(u32 offset, u16 v) { be16_put(b + check(offset, 2), v); }
    void put32(u32 offset, u32 v) { be32_put(b + check(offset, 4), v); }
    void put_bytes(u32 offset, const void *data, u32 size) {
        if (size != 0) {
            __builtin_memcpy(b + check(offset, size), data, size);
        }
    }
    const TaskMessage *msg() const { return reinterpret_cast<const TaskMessage *>(b); }
    TaskMessage *msg() { return reinterpret_cast<TaskMessage *>(b); }

private:
    static u32 check(u32 offset, u32 size) {
        if (offset < UIMSG_HEAD_BYTES || offset + size > N) {
            fatal(offset, N, SYS_HERE());
        }
        return offset;
    }
};

// A message built on the heap for msg_send: length bytes (12 to 2999) from mem_alloc, zeroed,
// with the head filled and kind 0x7E. Taken by msg_send.
TaskMessage *uimsg_heap_new(MessageId id, u32 length, u8 dest_node, u8 dest_sub, u8 src_node,
                            u8 src_sub);
