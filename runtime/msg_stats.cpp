// runtime/msg_stats.cpp
#include "runtime/msg_stats.h"

#include "runtime/mailbox.h"
#include "runtime/task.h"
#include "runtime/timer.h"

namespace {

constexpr u32 FIRST_SAMPLE_MS = 8000;
constexpr u32 SAMPLE_PERIOD_MS = 1000;

MsgLatencyRecord g_records[MSG_STATS_MAX_ENTRIES];
u32 g_entries = 0;
bool g_ready = false;
Timer *g_timer = nullptr;
// The newest record the last sample went through. A record is known by its place in the ring
// and its header (reservation time, transaction sequence), which a record written later into
// the same place does not share.
const MessageHistoryRecord *g_seen = nullptr;
MailboxSlot g_seen_header{};

bool is_seen(const MessageHistoryRecord *h) {
    return h == g_seen && h->header.reserved_raw == g_seen_header.reserved_raw &&
           h->header.sequence == g_seen_header.sequence && h->header.sender == g_seen_header.sender;
}

// The tasks' mailboxes below the table's entries, looked up once a sample: a sample goes through
// every record of the history (hundreds), each naming its mailbox.
struct TaskBoxes {
    const Mailbox *box[TASK_COUNT];
    u32 count;

    void load(u32 entries) {
        count = entries < TASK_COUNT ? entries : TASK_COUNT;
        for (u32 t = 0; t < count; ++t) {
            box[t] = task_has_mailbox(t) ? task_mailbox(t) : nullptr;
        }
    }
    // The first task with this mailbox.
    bool task_of(const Mailbox *mailbox, u32 *task) const {
        for (u32 t = 0; t < count; ++t) {
            if (box[t] == mailbox) {
                *task = t;
                return true;
            }
        }
        return false;
    }
};

}  // namespace

void msg_table_init(u32 entries, MessageId sample_id, u32 task) {
    g_entries = entries < MSG_STATS_MAX_ENTRIES ? entries : MSG_STATS_MAX_ENTRIES;
    for (MsgLatencyRecord &r : g_records) {
        r = MsgLatencyRecord{};
    }
    g_ready = true;
    g_seen = nullptr;  // the records are cleared: the whole history counts again
    // A timer kept from an earlier start may have been deleted with its task table.
    if (g_timer == nullptr || tmr_is_valid(g_timer) == 0) {
        g_timer = tmr_create_message_to(sample_id, task);
    }
    tmr_start(g_timer, FIRST_SAMPLE_MS);
}

void msg_latency_sample(void) {
    TaskBoxes boxes;
    boxes.load(g_entries);
    // Only the records written since the last sample: one seen before cannot raise a largest
    // latency again. Without the last sample's newest record (gone from the ring, or no sample
    // yet) the whole history is gone through.
    const u32 count = mbox_history_count();
    u32 first = 0;
    for (u32 i = count; g_seen != nullptr && i > 0; --i) {
        if (is_seen(mbox_history_at(i - 1))) {
            first = i;
            break;
        }
    }
    if (count != 0) {
        g_seen = mbox_history_at(count - 1);
        g_seen_header = g_seen->header;
    }
    for (u32 i = first; i < count; ++i) {
        const MessageHistoryRecord *h = mbox_history_at(i);
        u32 task = 0;
        if (h == nullptr || h->header.latency == MBOX_LATENCY_UNTAKEN || h->mailbox == nullptr ||
            !boxes.task_of(h->mailbox, &task)) {
            continue;
        }
        MsgLatencyRecord &r = g_records[task];
        if (h->header.latency > r.largest) {
            r.largest = h->header.latency;
            r.message = static_cast<u32>(h->id);
            r.sender = h->header.sender;
            r.task = static_cast<u16>(task);
            ++r.samples;
        }
    }
    if (g_timer != nullptr && tmr_is_valid(g_timer) != 0) {
        tmr_start(g_timer, SAMPLE_PERIOD_MS);
    }
}

const MsgLatencyRecord *msg_latency_table(u32 *entries) {
    if (entries != nullptr) {
        *entries = g_ready ? g_entries : 0;
    }
    return g_ready ? g_records : nullptr;
}
