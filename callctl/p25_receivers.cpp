// callctl/p25_receivers.cpp
#include "callctl/p25_receivers.h"

namespace {
P25ReceiverLog g_log;
}  // namespace

P25ReceiverLog &p25_receiver_log(void) { return g_log; }

// MINIMAL BODY until the registration is built: the exempt flag stays clear.
void cp_reg_load_exempt(void) { ++g_log.reg_loads; }
