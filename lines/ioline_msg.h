// lines/ioline_msg.h: the byte layout of the line module's task messages: the head, the source
// bytes at 8 and 9, the destination node code and sub-address at 10 and 11, and host-order
// fields. Task messages never leave the process, so fields are in host byte order.
//
// Source bytes by kind of message: line and output reports 6 and 1, output requests 4 and 2,
// call-control signals 6 and 0, notifications 3 and 0.
#pragma once
#include <cstring>

#include "platform/byteorder.h"
#include "platform/types.h"
#include "runtime/message.h"

constexpr u8 IOLINE_SRC_REPORT[2] = {6, 1};
constexpr u8 IOLINE_SRC_REQUEST[2] = {4, 2};
constexpr u8 IOLINE_SRC_CALL[2] = {6, 0};
constexpr u8 IOLINE_SRC_NOTICE[2] = {3, 0};

// A message under construction; the largest the line module sends is 56 bytes.
struct IolineMsg {
    alignas(8) u8 b[56];
};

inline void ioline_put32(u8 *p, u32 v) { be32_put(p, v); }
inline void ioline_put16(u8 *p, u16 v) { be16_put(p, v); }
inline u32 ioline_get32(const u8 *p) { return be32_get(p); }
inline u16 ioline_get16(const u8 *p) { return be16_get(p); }
inline u32 ioline_msg_u32(const TaskMessage *m, u32 offset) {
    return offset + 4 <= m->length ? ioline_get32(reinterpret_cast<const u8 *>(m) + offset) : 0;
}
inline u16 ioline_msg_u16(const TaskMessage *m, u32 offset) {
    return offset + 2 <= m->length ? ioline_get16(reinterpret_cast<const u8 *>(m) + offset) : 0;
}
inline u8 ioline_msg_u8(const TaskMessage *m, u32 offset) {
    return offset < m->length ? reinterpret_cast<const u8 *>(m)[offset] : 0;
}

// Clears the message and writes bytes 8 to 11: the source bytes and this radio's node code and
// sub-address.
void ioline_msg_begin(IolineMsg *m, const u8 (&source)[2]);
// Fills the head (length, id, kind 0x28) and copies the message into task's mailbox.
void ioline_msg_send(u32 task, MessageId id, IolineMsg *m, u16 length);
