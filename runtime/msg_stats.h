// runtime/msg_stats.h: the message-latency statistics a task samples.
//
// Calls: the owning task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

// entries records of 16 bytes, and a timer that sends sample_id to task first after 8,000 ms.
void msg_table_init(u32 entries, MessageId sample_id, u32 task);
// One sample; restarts the timer for 1,000 ms.
void msg_latency_sample(void);
