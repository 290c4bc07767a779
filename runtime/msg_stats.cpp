// runtime/msg_stats.cpp
#include "runtime/msg_stats.h"

// MINIMAL BODY until the latency statistics are built: no table, no timer.
void msg_table_init(u32, MessageId, u32) {}
// MINIMAL BODY until the latency statistics are built: nothing is sampled.
void msg_latency_sample(void) {}
