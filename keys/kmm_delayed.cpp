// keys/kmm_delayed.cpp
#include "keys/kmm_delayed.h"

#include "keys/kmm_session.h"

namespace {
struct Delayed {
    KmmDelayedEntry entries[KMM_DELAYED_ENTRIES];
    u32 count;
} g_delayed;
}  // namespace

void kmm_delayed_ack_record(u32 rsi, u8 mn_bits, u32 message_number, u8 status) {
    if (mn_bits == 0) {
        return;
    }
    for (u32 i = 0; i < g_delayed.count; ++i) {
        if (g_delayed.entries[i].message_number == message_number) {
            return;
        }
    }
    if (g_delayed.count < KMM_DELAYED_ENTRIES) {
        g_delayed.entries[g_delayed.count++] = {rsi, mn_bits, message_number, status};
    }
}

// MINIMAL BODY until the delayed acknowledgement is built: no timer runs, the entries wait.
void kmm_delayed_ack_schedule(void) {}
// MINIMAL BODY until the delayed acknowledgement is built: nothing is sent.
void kmm_delayed_ack_send_now(void) {}
// MINIMAL BODY until the delayed acknowledgement is built: the message has no body.
void kmm_build_delayed_ack(void) { kmm_session_unsolicited_built(); }

u32 kmm_delayed_ack_count(void) { return g_delayed.count; }
const KmmDelayedEntry *kmm_delayed_ack_entry(u32 index) {
    return index < g_delayed.count ? &g_delayed.entries[index] : nullptr;
}
void kmm_delayed_ack_reset(void) { g_delayed = {}; }
