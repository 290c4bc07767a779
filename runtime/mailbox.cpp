// runtime/mailbox.cpp
#include "runtime/mailbox.h"

#include <cstring>

#include "BaseLibrary/small_services.h"
#include "hooks/fatal.h"
#include "runtime/message.h"
#include "runtime/timer.h"

namespace {

// The history ring.
MessageHistoryRecord *g_history;
u32 g_history_capacity;
u32 g_history_oldest;
u32 g_history_next;
u32 g_history_count;

u16 g_pending;               // committed and not finished, all mailboxes
Mailbox *g_quiet_waiter;
KSem g_quiet;
Mailbox *g_chain_head;       // the mailboxes handling a slot, latest taker first

u8 *mbox_unit(const Mailbox *mb, u32 unit) { return reinterpret_cast<u8 *>(mb->storage + unit); }

bool mbox_filler_at(const Mailbox *mb, u32 unit) {
    u16 mark = 0;
    std::memcpy(&mark, mbox_unit(mb, unit), sizeof mark);
    return mark == MBOX_FILLER;
}

u32 *mbox_guard(MailboxSlot *slot) {
    return reinterpret_cast<u32 *>(reinterpret_cast<u8 *>(slot) + (slot->units - 1u) * 8u);
}

u32 raw_since(u64 then) { return static_cast<u32>(sys_time_raw() - then); }

MessageHistoryRecord *history_take(void) {
    MessageHistoryRecord *rec = &g_history[g_history_next];
    g_history_next = (g_history_next + 1) % g_history_capacity;
    if (g_history_count == g_history_capacity) {
        g_history_oldest = (g_history_oldest + 1) % g_history_capacity;
    } else {
        ++g_history_count;
    }
    return rec;
}

void history_write(Mailbox *mb, const MailboxSlot *header, uintptr_t id, u64 now_raw) {
    if (g_history == nullptr) {
        return;
    }
    MessageHistoryRecord *rec = history_take();
    rec->header = *header;
    rec->handling = static_cast<u32>(now_raw - header->reserved_raw - header->latency -
                                     header->preempted);
    rec->mailbox = mb;
    rec->id = id;
}

uintptr_t slot_id(MailboxSlot *slot) {
    const TaskMessage *m = mbox_slot_message(slot);
    if (m->id == MSG_ID_CALL) {
        return reinterpret_cast<uintptr_t>(reinterpret_cast<const CallMessage *>(m)->function);
    }
    return m->id;
}

// The unit of the next slot to read; the read position must differ from the write position.
u32 mbox_read_unit(const Mailbox *mb) {
    if (mb->read >= mb->size) {
        return mb->read - mb->size;
    }
    return mbox_filler_at(mb, mb->read) ? 0 : mb->read;
}

// Takes the next committed slot (scheduler locked); null when there is none.
MailboxSlot *mbox_take(Mailbox *mb) {
    if (mb->handling != nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    if (mb->read == mb->write) {
        return nullptr;
    }
    MailboxSlot *slot = reinterpret_cast<MailboxSlot *>(mbox_unit(mb, mbox_read_unit(mb)));
    mb->handling = slot;
    mb->chain = g_chain_head;
    g_chain_head = mb;
    slot->latency = raw_since(slot->reserved_raw);
    return slot;
}

// Drops mb from the chain of handling mailboxes and returns the mailbox below it when mb was the
// head (the one its handler preempted), else null.
Mailbox *chain_unlink(Mailbox *mb) {
    Mailbox *below = nullptr;
    if (g_chain_head == mb) {
        g_chain_head = mb->chain;
        below = g_chain_head;
    } else {
        for (Mailbox *m = g_chain_head; m != nullptr; m = m->chain) {
            if (m->chain == mb) {
                m->chain = mb->chain;
                break;
            }
        }
    }
    mb->chain = nullptr;
    return below;
}

template <class T>
void keep_max(T &value, uintptr_t &id_of, T candidate, uintptr_t id) {
    if (candidate > value) {
        value = candidate;
        id_of = id;
    }
}

}  // namespace

void mbox_history_init(MessageHistoryRecord *records, u32 count) {
    KSchedGuard lock;
    g_history = records;
    g_history_capacity = count;
    g_history_oldest = 0;
    g_history_next = 0;
    g_history_count = 0;
    g_pending = 0;
    g_quiet_waiter = nullptr;
    g_chain_head = nullptr;
    ksem_init(&g_quiet, 0);
}

void mbox_init(Mailbox *mailbox, u64 *storage, u16 size, u32 limit1, u32 limit2, u32 limit3) {
    *mailbox = Mailbox{};
    mailbox->storage = storage;
    mailbox->size = size;
    mailbox->limits[0] = limit1;
    mailbox->limits[1] = limit2;
    mailbox->limits[2] = limit3;
    ksem_init(&mailbox->wake, 0);
    mailbox->magic = MBOX_MAGIC;
    mbox_check(mailbox);
}

void mbox_destroy(Mailbox *mailbox) {
    KSchedGuard lock;
    mbox_check(mailbox);
    mailbox->storage = nullptr;
    mailbox->magic = MBOX_MAGIC_DEAD;
}

void mbox_check(const Mailbox *mailbox) {
    const u32 size = mailbox->size;
    const u32 w = mailbox->write;
    const u32 r = mailbox->read;
    if (mailbox->magic != MBOX_MAGIC || w > 2 * size || r > 2 * size || r > w || w - r > size) {
        fatal(0, 0, SYS_HERE());
    }
}

MailboxSlot *mbox_alloc(Mailbox *mailbox, u32 len) {
    ksched_lock();
    mbox_check(mailbox);
    Mailbox &mb = *mailbox;
    const u32 units = MBOX_HEADER_UNITS + (len + 7u) / 8u + 1u;
    // An empty ring starts again at unit 0, so that a message larger than the units on either
    // side of the positions still fits when nothing else is queued.
    if (mb.read == mb.write && mb.handling == nullptr) {
        mb.read = 0;
        mb.write = 0;
    }
    const u32 s = mb.size;
    const u32 w = mb.write;
    const u32 r = mb.read;
    if (static_cast<u16>(w + units) <= r) {
        fatal(w, r, SYS_HERE());
    }
    u32 used = w + units - r;
    u32 slot_unit = 0;
    u32 new_write = w + units;
    if (w >= s) {
        slot_unit = w - s;
    } else if (w + units > s) {
        // The message does not fit before the end of the buffer: skip the tail.
        new_write = s + units;
        used = s + units - r;
        if (used <= s) {
            const u16 mark = MBOX_FILLER;
            std::memcpy(mbox_unit(&mb, w), &mark, sizeof mark);
        }
    } else {
        slot_unit = w;
    }
    if (used > s) {
        fatal(static_cast<u32>(mbox_busy_with(mailbox)), len, SYS_HERE());
    }
    if (used > mb.high_water) {
        mb.high_water = static_cast<u16>(used);
    }
    MailboxSlot *slot = reinterpret_cast<MailboxSlot *>(mbox_unit(&mb, slot_unit));
    if (!sys_is_data_pointer(slot)) {
        fatal(sys_addr32(slot), 0, SYS_HERE());
    }
    *slot = MailboxSlot{};
    slot->units = static_cast<u16>(units);
    slot->state = MBOX_STATE_QUEUED;
    slot->reserved_raw = sys_time_raw();
    slot->latency = MBOX_LATENCY_UNTAKEN;
    u32 *guard = mbox_guard(slot);
    guard[0] = MBOX_GUARD_0;
    guard[1] = MBOX_GUARD_1;
    mb.write = static_cast<u16>(new_write);
    ++mb.pending;
    return slot;
}

void mbox_commit(Mailbox *mailbox) {
    ++g_pending;
    if (mailbox->waiting != nullptr) {
        mailbox->waiting = nullptr;
        ksem_post(&mailbox->wake);
    }
    ksched_unlock();
}

MailboxSlot *mbox_receive(Mailbox *mailbox) {
    ksched_lock();
    mbox_check(mailbox);
    MailboxSlot *slot = mbox_take(mailbox);
    if (slot != nullptr) {
        ksched_unlock();
        return slot;
    }
    KThread *self = kthread_self();
    if (mailbox->waiting != nullptr || self == nullptr) {
        fatal(sys_addr32(mailbox), 0, SYS_HERE());
    }
    mailbox->waiting = self;
    ksched_unlock();
    ksem_wait(&mailbox->wake);
    ksched_lock();
    if (mailbox->waiting != nullptr) {
        fatal(sys_addr32(mailbox), 0, SYS_HERE());
    }
    slot = mbox_take(mailbox);
    if (slot == nullptr) {
        fatal(sys_addr32(mailbox), 0, SYS_HERE());
    }
    ksched_unlock();
    return slot;
}

void mbox_finish(Mailbox *mailbox, uintptr_t id) {
    KSchedGuard lock;
    Mailbox &mb = *mailbox;
    MailboxSlot *slot = mb.handling;
    if (slot == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    const bool units_ok = slot->units > MBOX_HEADER_UNITS && slot->units <= mb.size;
    if (mb.magic != MBOX_MAGIC || slot->state != MBOX_STATE_QUEUED || !units_ok ||
        mbox_guard(slot)[0] != MBOX_GUARD_0 || mbox_guard(slot)[1] != MBOX_GUARD_1) {
        u32 first_word = 0;
        std::memcpy(&first_word, mbox_slot_message(slot), sizeof first_word);
        fatal(sys_addr32(slot->sender_addr), mb.magic != MBOX_MAGIC ? mb.magic : first_word,
              SYS_HERE());
    }
    mbox_check(mailbox);
    slot->state = MBOX_STATE_FINISHED;
    mbox_guard(slot)[0] = MBOX_GUARD_DONE_0;
    mbox_guard(slot)[1] = MBOX_GUARD_DONE_1;

    // One reading of the clock for the history and the handling times.
    const u64 now_raw = sys_time_raw();
    history_write(mailbox, slot, id, now_raw);

    // Credit this message's whole time since it was taken (its own preemptions included) to the
    // handler it preempted.
    const u32 elapsed = static_cast<u32>(now_raw - slot->reserved_raw - slot->latency);
    const u32 handling = elapsed - slot->preempted;
    Mailbox *below = chain_unlink(mailbox);
    if (below != nullptr && below->handling != nullptr) {
        below->handling->preempted += elapsed;
    }

    keep_max(mb.largest_units, mb.largest_id, slot->units, id);
    keep_max(mb.longest_latency, mb.longest_latency_id, slot->latency, id);
    keep_max(mb.longest_preempted, mb.longest_preempted_id, slot->preempted, id);
    keep_max(mb.longest_handling, mb.longest_handling_id, handling, id);

    --mb.pending;
    const u32 s = mb.size;
    u32 unit = 0;
    u32 new_read = 0;
    if (mb.read >= s) {
        unit = mb.read - s;
        new_read = mb.read + slot->units;
    } else if (mbox_filler_at(&mb, mb.read)) {
        unit = 0;
        new_read = s + slot->units;
    } else {
        unit = mb.read;
        new_read = mb.read + slot->units;
    }
    if (reinterpret_cast<u8 *>(slot) != mbox_unit(&mb, unit)) {
        fatal(0, 0, SYS_HERE());
    }
    if (new_read >= s) {
        mb.read = static_cast<u16>(new_read - s);
        mb.write = static_cast<u16>(mb.write - s);
    } else {
        mb.read = static_cast<u16>(new_read);
    }
    mb.handling = nullptr;
    --g_pending;
    if (g_quiet_waiter != nullptr && g_pending == g_quiet_waiter->pending) {
        ksem_post(&g_quiet);
    }
}

void mbox_history_record(Mailbox *mailbox, const MailboxSlot *header, uintptr_t id) {
    KSchedGuard lock;
    history_write(mailbox, header, id, sys_time_raw());
}

uintptr_t mbox_busy_with(Mailbox *mailbox) {
    KSchedGuard lock;
    mbox_check(mailbox);
    const uintptr_t id = mailbox->handling == nullptr ? 0 : slot_id(mailbox->handling);
    mbox_check(mailbox);
    return id;
}

void mbox_wait_quiet(Mailbox *mailbox, u64 deadline_tick) {
    ksched_lock();
    if (g_quiet_waiter != nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    g_quiet_waiter = mailbox;
    while (static_cast<int>(g_pending) - static_cast<int>(mailbox->pending) > 0) {
        ksched_unlock();
        const bool posted = ksem_timed_wait(&g_quiet, deadline_tick);
        ksched_lock();
        if (!posted) {
            break;
        }
    }
    g_quiet_waiter = nullptr;
    ksched_unlock();
}

u16 msg_pending_count(void) { return g_pending; }

u32 mbox_history_count(void) { return g_history_count; }

const MessageHistoryRecord *mbox_history_at(u32 index) {
    if (index >= g_history_count) {
        return nullptr;
    }
    return &g_history[(g_history_oldest + index) % g_history_capacity];
}
