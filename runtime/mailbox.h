// runtime/mailbox.h: mailboxes and the message history.
//
// Every mailbox task owns one Mailbox: a ring of 8-byte units in a statically reserved buffer.
// Senders reserve a slot (mbox_alloc, which returns with the scheduler LOCKED), copy a whole
// message into it and commit it (mbox_commit, which unlocks); the owning task takes the slots
// in reservation order (mbox_receive) and finishes each after handling it (mbox_finish).
// Each message is measured: how long it waited (queue latency), how long its handling took and
// how long its handler was preempted by handlers of other tasks. The per-mailbox maxima and a
// system-wide history of the last MBOX_HISTORY_RECORDS handled messages are kept for diagnosis.
//
// Times are raw clock counts (1,024 per ms, sys_time_raw); stored durations are the low 32 bits
// of differences.
//
// Positions run from 0 to twice the size: a position p below the size addresses unit p, one at
// or above the size addresses unit p - size (a message placed at the start of the buffer after
// the tail was skipped; the first u16 of the first skipped unit then holds MBOX_FILLER).
//
// Host figures: the slot header holds the sender's call address as a real pointer and is 40
// bytes (5 units; 32 bytes and 4 units on the board). Each mailbox's storage is its board size
// times MBOX_HOST_FACTOR, so that it holds at least as many messages as on the board: the
// largest growth of a message in units is 5/4 (a call without inline payload, 8 -> 10 units),
// and a skipped tail wastes a little more too.
//
// Calls: any context that may take the scheduler lock reserves and commits; only the owning
// task receives, finishes and waits for quiet. Every inconsistency is fatal: a full mailbox
// (code: what the receiver is busy with, mbox_busy_with; aux: the message length), broken ring
// invariants or a wrong magic (0, 0), an overwritten guard or a wrong slot state (the sender's
// call address; aux the mailbox magic when that is wrong, else the message's first word),
// a second receiver or a spurious wake-up (the mailbox address, 0), a second quiet waiter (0, 0).
#pragma once
#include "platform/kernel/kernel.h"
#include "platform/types.h"

constexpr u32 MBOX_MAGIC = 0xDEB055ED;
constexpr u32 MBOX_MAGIC_DEAD = 0xF0CACC1A;
constexpr u16 MBOX_STATE_QUEUED = 0x1DEA;
constexpr u16 MBOX_STATE_FINISHED = 0x1E55;
// The two guard words in the last 8 bytes of a slot: _0 first, _1 second; DONE once finished.
constexpr u32 MBOX_GUARD_0 = 0xDEF1EAED;
constexpr u32 MBOX_GUARD_1 = 0xDEBAC1E5;
constexpr u32 MBOX_GUARD_DONE_0 = 0xEC0C1DE5;
constexpr u32 MBOX_GUARD_DONE_1 = 0xED1F1CE5;
constexpr u16 MBOX_FILLER = 0xFFFF;
constexpr u32 MBOX_LATENCY_UNTAKEN = 0xFFFFFFFF;
constexpr u32 MBOX_HISTORY_RECORDS = 600;
constexpr u16 MBOX_HOST_FACTOR = 2;

// The storage of a mailbox of board_units board units, in host units.
constexpr u16 MBOX_HOST_UNITS(u16 board_units) { return board_units * MBOX_HOST_FACTOR; }

// The slot header; the message follows it, then the 8-byte guard.
struct MailboxSlot {
    u16 units;                 // the whole slot: header, message rounded up to 8, guard
    u16 sender;                // task index or context marker (msg_stamp)
    const void *sender_addr;   // the call that posted it
    u64 reserved_raw;          // reservation time
    u32 latency;               // MBOX_LATENCY_UNTAKEN until taken, then take - reservation
    u32 preempted;             // time the handler spent preempted by other handlers
    u16 sequence;              // transaction sequence
    u16 state;                 // MBOX_STATE_...
};
constexpr u32 MBOX_SLOT_HEADER_BYTES = sizeof(MailboxSlot);
static_assert(MBOX_SLOT_HEADER_BYTES == 40, "host layout of the slot header");
constexpr u32 MBOX_HEADER_UNITS = MBOX_SLOT_HEADER_BYTES / 8;

// Units of a slot for a message of len bytes: header, message rounded up to 8 bytes, guard.
constexpr u16 mbox_units(u32 len) {
    return static_cast<u16>(MBOX_HEADER_UNITS + (len + 7) / 8 + 1);
}

struct TaskMessage;
inline TaskMessage *mbox_slot_message(MailboxSlot *slot) {
    return reinterpret_cast<TaskMessage *>(reinterpret_cast<u8 *>(slot) + MBOX_SLOT_HEADER_BYTES);
}

struct Mailbox {
    u32 magic;
    u64 *storage;              // units
    u16 size;                  // units
    u16 write;
    u16 read;
    MailboxSlot *handling;     // the slot being handled, null when idle
    Mailbox *chain;            // next mailbox in the chain of handling mailboxes
    KThread *waiting;          // the owner while it waits in mbox_receive
    u16 pending;               // slots reserved and not finished
    u16 largest_units;
    uintptr_t largest_id;
    u32 longest_handling;
    uintptr_t longest_handling_id;
    u32 longest_preempted;
    uintptr_t longest_preempted_id;
    u32 longest_latency;
    uintptr_t longest_latency_id;
    u32 limits[3];             // raw counts; kept for diagnosis, not consulted
    u16 high_water;            // most units ever in use (slots plus skipped tail)
    KSem wake;                 // the owner blocks here while waiting
};

// One handled message. id: the message id, or for a call the called function's address, or for
// an init hook the hook's address.
struct MessageHistoryRecord {
    MailboxSlot header;
    u32 handling;
    Mailbox *mailbox;
    uintptr_t id;
};

// Sets up the history ring over records (count records), clears the global pending count and
// the quiet waiter and initialises the quiet semaphore.
void mbox_history_init(MessageHistoryRecord *records, u32 count);

// limit1..limit3: the task table's three limits in raw counts, kept in limits[] for diagnosis.
void mbox_init(Mailbox *mailbox, u64 *storage, u16 size, u32 limit1, u32 limit2, u32 limit3);
void mbox_destroy(Mailbox *mailbox);
void mbox_check(const Mailbox *mailbox);

// Reserves a slot for a message of len bytes; returns with the scheduler LOCKED (mbox_commit
// unlocks). The header is filled in (sender and sequence by msg_stamp); the message is the
// caller's to write.
MailboxSlot *mbox_alloc(Mailbox *mailbox, u32 len);
void mbox_commit(Mailbox *mailbox);

// The next committed slot, blocking the calling thread until one exists. Owner only.
MailboxSlot *mbox_receive(Mailbox *mailbox);

// Ends the handling of the current slot; id as in the history record.
void mbox_finish(Mailbox *mailbox, uintptr_t id);

// A history record for a pseudo header built by the caller (init hooks).
void mbox_history_record(Mailbox *mailbox, const MailboxSlot *header, uintptr_t id);

// 0 when idle; else the id of the slot being handled, or for a call the function's address.
uintptr_t mbox_busy_with(Mailbox *mailbox);

// Waits until every pending message of the system lies in this mailbox, or until the absolute
// deadline in kernel ticks. One waiter at a time.
void mbox_wait_quiet(Mailbox *mailbox, u64 deadline_tick);

// Messages committed and not finished, in all mailboxes.
u16 msg_pending_count(void);

// For tests and diagnosis: the history, oldest first (index 0) up to mbox_history_count() - 1.
u32 mbox_history_count(void);
const MessageHistoryRecord *mbox_history_at(u32 index);
