// callctl/cp_network_entry.cpp
#include "callctl/cp_network_entry.h"

#include <cstring>

#include "runtime/message.h"
#include "runtime/task.h"
#include "ui/screens/list_curnet.h"

namespace {
u16 g_entry = 0xFFFF;

void take_entry(void *payload) {
    std::memcpy(&g_entry, payload, sizeof g_entry);
    network_entries_report(g_entry);
}
}  // namespace

// MINIMAL BODY until call control's network entry is built: the CP task keeps the entry and
// reports it back as the one in use; the channel service is not restarted.
void cp_post_network_entry(const u16 *entry) {
    void *p = msg_alloc_call(TASK_CP, take_entry, sizeof *entry);
    std::memcpy(p, entry, sizeof *entry);
    msg_post(TASK_CP);
}
