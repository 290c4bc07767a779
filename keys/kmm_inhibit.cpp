// keys/kmm_inhibit.cpp
#include "keys/kmm_inhibit.h"

#include "BaseLibrary/bytebuffer.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "keys/kmm_session.h"
#include "keys/kmm_transport.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {
struct Inhibit {
    u8 block[KMM_INHIBIT_BLOCK_BYTES];
    u8 inhibit_allowed;
    u8 uninhibit_allowed;
    u8 handover_pending;
    u8 repeat_pending;
};
Inhibit g_inhibit{};
const KmmInhibitOps *g_ops = nullptr;

u32 be24(const u8 *p) { return static_cast<u32>(p[0]) << 16 | static_cast<u32>(p[1]) << 8 | p[2]; }

void put(ByteBuffer *out, const u8 *bytes, u16 n) {
    if (out == nullptr || bbuf_write(out, bytes, n) != n) {
        evlog_record(KMM_INHIBIT_EVLOG_WRITE, SYS_HERE(), n, 0);
    }
}

void repeat_call(void *) { kmm_inhibit_repeat_handover(); }

// One u16 element of a per-network field; false leaves the flag as it was.
bool read_flag(u32 field, u16 network, u8 *flag) {
    if (db_field_element_count(nullptr, field, network) != 1) {
        return false;
    }
    *flag = db_read_field(nullptr, field, network, 0, 16, false, false) != 0 ? 1 : 0;
    return true;
}
}  // namespace

void kmm_inhibit_set_ops(const KmmInhibitOps *ops) { g_ops = ops; }

void kmm_respond_inhibit(void) {
    // A new message replaces the block whole: nothing of the last one stays.
    for (u8 &b : g_inhibit.block) {
        b = 0;
    }
    ByteBuffer *in = kmm_session_rx_body();
    const u16 got = in != nullptr ? bbuf_read(in, g_inhibit.block, KMM_INHIBIT_BLOCK_BYTES) : 0;
    if (got != KMM_INHIBIT_BLOCK_BYTES) {
        evlog_record_input(KMM_INHIBIT_EVLOG_SHORT, SYS_HERE(), got, 0);
        kmm_refuse_inhibit();
        return;
    }
    const u8 operand = g_inhibit.block[3];
    const bool allowed = (operand == KMM_INHIBIT_OPERAND && g_inhibit.inhibit_allowed != 0) ||
                         (operand == KMM_UNINHIBIT_OPERAND && g_inhibit.uninhibit_allowed != 0);
    if (!allowed) {
        evlog_record_input(KMM_INHIBIT_EVLOG_REFUSED, SYS_HERE(), operand, 0);
        kmm_refuse_inhibit();
        return;
    }
    // Only what the extended-function service will carry out is acknowledged.
    if (g_ops != nullptr && g_ops->refuses != nullptr &&
        g_ops->refuses(be24(g_inhibit.block + 7), operand, be24(g_inhibit.block + 4))) {
        evlog_record_input(KMM_INHIBIT_EVLOG_REFUSED, SYS_HERE(), operand, 1);
        kmm_refuse_inhibit();
        return;
    }
    if (operand == KMM_UNINHIBIT_OPERAND) {
        g_inhibit.repeat_pending = 1;
    }
    g_inhibit.handover_pending = 1;
    evlog_record(KMM_INHIBIT_EVLOG_ACCEPTED, SYS_HERE(), operand, be24(g_inhibit.block + 4));
    const u32 own = g_ops != nullptr && g_ops->own_unit_id != nullptr ? g_ops->own_unit_id() : 0;
    const u8 answer[KMM_INHIBIT_ANSWER_BYTES] = {
        0x00,
        g_inhibit.block[0],
        g_inhibit.block[1],
        g_inhibit.block[2],
        static_cast<u8>(operand == KMM_INHIBIT_OPERAND ? 0xFF : 0xFE),
        static_cast<u8>(own >> 16),
        static_cast<u8>(own >> 8),
        static_cast<u8>(own),
        g_inhibit.block[4],
        g_inhibit.block[5],
        g_inhibit.block[6],
        0x00,
        0x00,
    };
    put(kmm_session_tx_body(), answer, KMM_INHIBIT_ANSWER_BYTES);
    kmm_session_procedure_done(0, 0);
}

void kmm_refuse_inhibit(void) {
    // A refused message leaves nothing to hand over, not even a block accepted before it.
    g_inhibit.handover_pending = 0;
    g_inhibit.repeat_pending = 0;
    const u8 refused = 0x01;
    put(kmm_session_tx_body(), &refused, 1);
    kmm_session_procedure_done(0, 0);
}

void kmm_inhibit_handover(void) {
    if (g_inhibit.handover_pending != 0) {
        g_inhibit.handover_pending = 0;
        kmm_inhibit_to_signalling();
    }
}

void kmm_post_inhibit_repeat(void) {
    if (kmm_transport_kind() == KMM_TRANSPORT_KMF_NET) {
        // The KMF's IP session hands an uninhibit over once: the repeat is dropped here, so it
        // cannot fire at the end of a later exchange either.
        g_inhibit.repeat_pending = 0;
        return;
    }
    msg_post_call(TASK_PERS, repeat_call);
}

void kmm_inhibit_repeat_handover(void) {
    if (g_inhibit.repeat_pending != 0) {
        g_inhibit.repeat_pending = 0;
        kmm_inhibit_to_signalling();
    }
}

void kmm_inhibit_load_settings(void) {
    if (!db_initialised() || !db_is_open(1) || g_ops == nullptr || g_ops->network_index == nullptr) {
        return;
    }
    const u16 network = g_ops->network_index();
    read_flag(KMM_INHIBIT_FIELD_ALLOWED, network, &g_inhibit.inhibit_allowed);
    read_flag(KMM_UNINHIBIT_FIELD_ALLOWED, network, &g_inhibit.uninhibit_allowed);
}

void kmm_inhibit_to_signalling(void) {
    const u8 operand = g_inhibit.block[3];
    if (g_ops == nullptr || g_ops->hand_over == nullptr) {
        evlog_record(KMM_INHIBIT_EVLOG_NO_OPS, SYS_HERE(), operand, 0);
        return;
    }
    g_ops->hand_over(be24(g_inhibit.block + 7), operand, be24(g_inhibit.block + 4));
}

void kmm_inhibit_reset_for_tests(void) { g_inhibit = Inhibit{}; }

void kmm_inhibit_set_allowed_for_tests(bool inhibit, bool uninhibit) {
    g_inhibit.inhibit_allowed = inhibit ? 1 : 0;
    g_inhibit.uninhibit_allowed = uninhibit ? 1 : 0;
}
