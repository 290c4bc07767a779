// runtime/message.h: task messages, deferred calls and the transaction sequence.
//
// Posting is the only way to run work in another task. A message is copied whole into the
// receiving task's mailbox (runtime/mailbox.h) and handled there one at a time; the task layer
// releases it after the handler returns. The deferred call (MSG_ID_CALL) runs function(payload)
// in the receiving task.
//
// Layout: a TaskMessage starts MBOX_SLOT_HEADER_BYTES into its mailbox slot, 8-byte aligned. The
// head is free of pointers and keeps its byte offsets: u16 total length at 0, u16 id at 2, u32
// kind at 4, the body from 8. Messages never leave the process, so they are in host byte order.
// The call message carries pointers and is defined once, as CallMessage, for sender and
// receiver. Host sizes (pointers are 8 bytes): the inline payload starts at byte 32, so a call
// with 16 payload bytes is a 48-byte message (40 on the 32-bit board) and a call whose payload
// lies on the heap, or that has none, is a 32-byte message (20 on the board). The rule stays the
// board's: a payload of MSG_INLINE_MAX (16) bytes or fewer travels in the slot, a larger one on
// the checked heap.
//
// Calls: every posting operation may be called from any context that may take the scheduler
// lock (a task, a plain thread, a foreign thread, a DSR, an alarm function); the receiver must
// be a mailbox task (task_entry is fatal above 14, a plain thread has no mailbox: fatal).
// Failures: misuse is fatal (fatal(code, aux)); the only soft failure is a wrong kind passed to
// msg_send, which is recorded (evlog line MSG_EVLOG_SEND_KIND) and sent anyway.
#pragma once
#include <cstddef>

#include "platform/types.h"

// Message ids: 16 bits, never 0; the block (id >> 10) is at most 39.
using MessageId = u16;
constexpr MessageId MSG_ID_CALL = 0x9400;       // deferred call
constexpr MessageId MSG_ID_STOP_REQ = 0x9401;   // stop request: the stop hook, or MSG_ID_STOP
constexpr MessageId MSG_ID_STOP = 0x9402;       // stop: the task ends after handling it
constexpr u32 MSG_ID_BLOCK_MAX = 39;

// Kinds.
constexpr u32 MSG_KIND_INLINE = 0x28;  // everything in the slot
constexpr u32 MSG_KIND_HEAP = 0x5A;    // a call message whose payload lies on the checked heap
constexpr u32 MSG_KIND_BUILT = 0x7E;   // built on the heap by its sender; never in a mailbox

constexpr u32 MSG_LENGTH_MAX = 0x7FFE;      // the length field's limit
constexpr u32 MSG_PAYLOAD_MAX = 2999;       // call payloads, bytes
constexpr u32 MSG_SEND_MIN = 8;             // msg_send lengths: 8 to 2999 bytes
constexpr u32 MSG_SEND_MAX = 2999;
constexpr u32 MSG_INLINE_MAX = 16;          // larger call payloads go on the heap
constexpr u32 MSG_BYTE_LENGTH = 12;         // msg_send_byte
constexpr s32 MSG_EVLOG_SEND_KIND = 323;

// Transaction sequence numbers: the counter starts at 1; after 0xFFFF comes 0x1000, so the
// numbers below 0x1000 are used only before the first wrap.
constexpr u16 MSG_SEQ_FIRST = 1;
constexpr u16 MSG_SEQ_WRAP = 0x1000;
constexpr u16 MSG_SEQ_RUNNING = 4096;       // the counter after the start-up's common release

struct TaskMessage {
    u16 length;   // bytes of the whole message, this head included
    MessageId id;
    u32 kind;     // MSG_KIND_...
};
static_assert(sizeof(TaskMessage) == 8);
static_assert(offsetof(TaskMessage, length) == 0 && offsetof(TaskMessage, id) == 2 &&
              offsetof(TaskMessage, kind) == 4);

// The body of an ordinary message, from byte 8.
inline u8 *msg_body(TaskMessage *m) { return reinterpret_cast<u8 *>(m) + sizeof(TaskMessage); }

// Fields of a task message in host byte order, at offsets counted from the start of the message
// (the UI messages are big-endian: ui/engine/uimsg_head.h). A field that does not lie wholly
// inside the message's length reads as 0.
inline u8 msg_field_u8(const TaskMessage *m, u32 at) {
    return at < m->length ? reinterpret_cast<const u8 *>(m)[at] : 0;
}
inline u16 msg_field_u16(const TaskMessage *m, u32 at) {
    u16 v = 0;
    if (at + 2 <= m->length) {
        __builtin_memcpy(&v, reinterpret_cast<const u8 *>(m) + at, 2);
    }
    return v;
}
inline u32 msg_field_u32(const TaskMessage *m, u32 at) {
    u32 v = 0;
    if (at + 4 <= m->length) {
        __builtin_memcpy(&v, reinterpret_cast<const u8 *>(m) + at, 4);
    }
    return v;
}

using MsgCallFn = void (*)(void *payload);

// A deferred call (id MSG_ID_CALL). payload points at inline_payload (kind 0x28) or at a heap
// block (kind 0x5A), or is null with payload_len 0 (msg_post_call).
struct CallMessage {
    TaskMessage head;
    u16 payload_len;
    void *payload;
    MsgCallFn function;
    alignas(8) u8 inline_payload[MSG_INLINE_MAX];
};
constexpr u32 MSG_CALL_HEAD_BYTES = offsetof(CallMessage, inline_payload);
static_assert(MSG_CALL_HEAD_BYTES == 32, "host layout of the call message");
static_assert(offsetof(CallMessage, payload_len) == 8);

// Bytes of a call message with a payload of size bytes: inline up to MSG_INLINE_MAX (the payload
// rounded up to 8 bytes), else the head alone.
constexpr u32 msg_call_length(u32 size) {
    return size <= MSG_INLINE_MAX ? MSG_CALL_HEAD_BYTES + ((size + 7) & ~7u) : MSG_CALL_HEAD_BYTES;
}
static_assert(msg_call_length(16) == 48 && msg_call_length(17) == 32);

// ---------------------------------------------------------------------------------------------
// Posting.

// Reserves a call of function in task's mailbox and returns its payload area of size bytes
// (1 to 2999), WITH THE SCHEDULER LOCKED: the caller fills the payload and then calls
// msg_post(task); nothing between the two may block, sleep or wait. A payload above 16 bytes
// comes from mem_alloc (not cleared) and is freed after the call. Stamped and validated here.
void *msg_alloc_call(u32 task, MsgCallFn function, u32 size);

// Commits the message reserved last in task's mailbox: counts it, wakes the task, unlocks.
void msg_post(u32 task);

// A call without payload: function(nullptr) runs in task.
void msg_post_call(u32 task, MsgCallFn function);

// A 12-byte message whose byte 8 is value; bytes 9 to 11 are left as the slot held them.
void msg_send_byte(u32 task, MessageId id, u8 value);

// Copies message (borrowed; its own length field) into task's mailbox as kind 0x28. Fatal
// (0, 0) when its id is 0.
void msg_send_copy(u32 task, const TaskMessage *message);

// Sends a message built on the heap (taken: freed with mem_free once copied) under id. Its kind
// should be 0x7E or 0x28; its length must be 8 to 2999 (fatal (length, 8 or 3000)).
void msg_send(u32 task, MessageId id, TaskMessage *message);

// ---------------------------------------------------------------------------------------------
// The checks and the handling side.

// The full check of a message; fatal at the first failure. Senders check what they build, and
// the receiving task checks every message again when it takes it.
void msg_validate(const TaskMessage *message);

struct MailboxSlot;
struct Mailbox;
// Writes sender and transaction sequence into a reserved slot (scheduler locked).
void msg_stamp(MailboxSlot *slot);

// Ends the handling of message in mailbox: frees a heap payload, then mbox_finish.
void msg_release(Mailbox *mailbox, TaskMessage *message);

// The transaction sequence counter. msg_seq_draw takes a new number (under the scheduler lock
// or from code that holds it); the timer layer draws one per expiry, interrupt paths one per
// event under their context marker.
u16 msg_seq_draw(void);
u16 msg_seq_current(void);
void msg_seq_set(u16 value);

// ---------------------------------------------------------------------------------------------
// Idle deferral through the BUSY_BEE task. Mailbox tasks only: the calling task is posted to.

// 1 when the system is idle now (at most one message pending, the caller's own); else posts the
// call to BUSY_BEE, which passes it back once the system is idle or a tick has passed, and 0.
int task_defer_until_idle(void (*function)(void *), void *arg);
// function(arg) runs later in the calling task, once the system is idle or a tick has passed.
void task_call_when_idle(void (*function)(void *), void *arg);
// function(arg) runs now when the system is idle, otherwise later as task_call_when_idle.
void task_run_when_idle(void (*function)(void *), void *arg);
