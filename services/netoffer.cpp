// services/netoffer.cpp
#include "services/netoffer.h"

#include <cstring>

namespace {
u8 g_status[64];
}  // namespace

void netoffer_on_notice(const TaskMessage *) {}
void netoffer_reset(void) { std::memset(g_status, 0, sizeof g_status); }
const u8 *netoffer_last_status(void) { return g_status; }
