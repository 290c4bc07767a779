// callctl/p25_receivers.cpp
#include "callctl/p25_receivers.h"

namespace {
P25ReceiverLog g_log;
}  // namespace

P25ReceiverLog &p25_receiver_log(void) { return g_log; }

