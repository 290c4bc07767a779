// services/msgsvc.cpp
#include "services/msgsvc.h"

namespace {
u8 g_ptt_blocked = 0;
}  // namespace

void msgsvc_ptt_block_set(u8 flag) { g_ptt_blocked = flag != 0 ? 1 : 0; }
u8 msgsvc_ptt_blocked(void) { return g_ptt_blocked; }
