// keys/kmm_delayed.cpp
#include "keys/kmm_delayed.h"

#include "BaseLibrary/bytebuffer.h"
#include "BaseLibrary/random.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "keys/kmm_rsi.h"
#include "keys/kmm_session.h"
#include "keys/kmm_tables.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"

namespace {
struct Delayed {
    KmmDelayedEntry entries[KMM_DELAYED_ENTRIES];
    u32 count;
    u32 write;  // the next position of the ring
} g_delayed;
Timer *g_timer;

// Storage position of the index-th entry, oldest first.
u32 position(u32 index) {
    const u32 first = g_delayed.count < KMM_DELAYED_ENTRIES ? 0 : g_delayed.write;
    return (first + index) % KMM_DELAYED_ENTRIES;
}

void send_call(void *) { kmm_delayed_ack_send_now(); }
void expired(void) { msg_post_call(TASK_PERS, send_call); }

void put(ByteBuffer *out, const u8 *bytes, u16 n, u32 entry) {
    if (out == nullptr || bbuf_write(out, bytes, n) != n) {
        evlog_record(KMM_DELAYED_EVLOG_WRITE, SYS_HERE(), entry, 0);
    }
}
}  // namespace

void kmm_delayed_ack_record(u32 rsi, u8 mn_bits, u32 message_number, u8 status) {
    if (mn_bits == 0) {
        return;
    }
    // The same number from two peers is two commands: the pair names one.
    for (u32 i = 0; i < g_delayed.count; ++i) {
        const KmmDelayedEntry &e = g_delayed.entries[i];
        if (e.message_number == message_number && e.rsi == rsi) {
            return;
        }
    }
    g_delayed.entries[g_delayed.write] = {rsi, mn_bits, message_number, status};
    g_delayed.write = (g_delayed.write + 1) % KMM_DELAYED_ENTRIES;
    if (g_delayed.count < KMM_DELAYED_ENTRIES) {
        ++g_delayed.count;
    }
}

void kmm_delayed_ack_schedule(void) {
    if (g_timer == nullptr) {
        g_timer = tmr_create_callback2(expired);
    }
    tmr_start(g_timer, sys_random_range(KMM_DELAYED_MIN_MS, KMM_DELAYED_MAX_MS));
}

void kmm_delayed_ack_send_now(void) {
    if (g_timer == nullptr) {
        return;
    }
    if (g_timer != nullptr) {
        tmr_delete(&g_timer);
    }
    const KmmTxRequest r{KMM_ID_DELAYED_ACK, 0, 0, 0};
    if (kmm_queue_job(kmm_session_unsolicited_job, &r, sizeof r) == 0) {
        evlog_record(KMM_DELAYED_EVLOG_REFUSED, SYS_HERE(), g_delayed.count, 0);
    }
}

void kmm_build_delayed_ack(void) {
    ByteBuffer *out = kmm_session_tx_body();
    const u8 count = static_cast<u8>(g_delayed.count);
    put(out, &count, 1, 0);
    for (u32 i = 0; i < g_delayed.count; ++i) {
        const KmmDelayedEntry &e = g_delayed.entries[position(i)];
        const u8 rsi[3] = {static_cast<u8>(e.rsi >> 16), static_cast<u8>(e.rsi >> 8),
                           static_cast<u8>(e.rsi)};
        put(out, rsi, 3, i + 1);
        if (out != nullptr) {
            kmm_write_message_number(out, e.mn_bits, e.message_number);
        }
        put(out, &e.status, 1, i + 1);
    }
    kmm_session_unsolicited_built();
}

u32 kmm_delayed_ack_count(void) { return g_delayed.count; }
const KmmDelayedEntry *kmm_delayed_ack_entry(u32 index) {
    return index < g_delayed.count ? &g_delayed.entries[position(index)] : nullptr;
}
bool kmm_delayed_ack_scheduled(void) { return g_timer != nullptr; }
void kmm_delayed_ack_reset(void) {
    if (g_timer != nullptr) {
        if (g_timer != nullptr) {
            tmr_delete(&g_timer);
        }
    }
    g_delayed = {};
}
