// runtime/msg_stats.h: the message-latency statistics a task samples.
//
// One 16-byte record per task index (records beyond the table's tasks stay zero): the largest
// latency seen in the message history for messages the task received, with that message's id and
// sender. A sample reads the whole history, so sampling the same history twice changes nothing.
//
// Calls: the owning task (msg_table_init from its init hook: the timer is a message timer).
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

struct MsgLatencyRecord {
    u32 largest;  // raw clock counts between posting and taking
    u32 message;  // the message id, or the low 32 bits of a deferred call's function
    u16 sender;   // task index or context marker
    u16 task;     // the receiving task
    u32 samples;  // samples that raised the largest latency
};
static_assert(sizeof(MsgLatencyRecord) == 16);

constexpr u32 MSG_STATS_MAX_ENTRIES = 32;

// entries records of 16 bytes, zeroed (at most MSG_STATS_MAX_ENTRIES), and a timer, created once,
// that sends sample_id to task first after 8,000 ms.
void msg_table_init(u32 entries, MessageId sample_id, u32 task);
// Samples the history into the records; restarts the timer for 1,000 ms.
void msg_latency_sample(void);
// The records (count in *entries); null before msg_table_init.
const MsgLatencyRecord *msg_latency_table(u32 *entries);
