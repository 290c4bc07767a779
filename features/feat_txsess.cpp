// features/feat_txsess.cpp
#include "features/feat_txsess.h"

#include "features/feat_appf.h"
#include "features/feat_opreg.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"

namespace {

enum : s32 {
    EVLOG_SOURCE = 660,  // a start for a source outside 0..2
};

struct Slot {
    bool in_use;
    u8 suspended;
    u32 op;  // the operation registry's slot, FEAT_OPREG_NONE while none
};
Slot g_slots[FEAT_PTT_SOURCES];

// The source whose transmission call control holds, FEAT_PTT_NO_SOURCE when none.
u32 holder(void) {
    for (u32 i = 0; i < FEAT_PTT_SOURCES; ++i) {
        if (g_slots[i].op != FEAT_OPREG_NONE) {
            return i;
        }
    }
    return FEAT_PTT_NO_SOURCE;
}

void request(u32 source);

// The operation ended one way or another: its slot is free; a waiting source goes next.
// A refused source is not asked again on its own refusal.
void finished(u32 op) {
    u32 done = FEAT_PTT_NO_SOURCE;
    for (u32 i = 0; i < FEAT_PTT_SOURCES; ++i) {
        if (g_slots[i].op == op) {
            g_slots[i].op = FEAT_OPREG_NONE;
            done = i;
        }
    }
    for (u32 i = 0; i < FEAT_PTT_SOURCES; ++i) {
        if (i != done && g_slots[i].in_use && holder() == FEAT_PTT_NO_SOURCE) {
            request(i);
        }
    }
}

void request(u32 source) {
    Slot &s = g_slots[source];
    s.op = feat_post_cp_op_1804(source, &CP_OP_OPS_OVER<finished>, 0, s.suspended, 0);
}

}  // namespace

// MINIMAL BODY until the transmit session's data steps, priorities and the alarm cycle's
// hand-over are built: one source at a time holds the transmission, requested from call control
// as operation 0x1804 and released with 0x1806; a second source waits for it.
void feat_tx_session_init(void) {
    for (Slot &s : g_slots) {
        s = Slot{false, 0, FEAT_OPREG_NONE};
    }
}

void feat_tx_session_start(const FeatTxStartRecord *record) {
    if (record->source >= FEAT_PTT_SOURCES) {
        evlog_record(EVLOG_SOURCE, SYS_HERE(), record->source, 0);
        return;
    }
    Slot &s = g_slots[record->source];
    s.in_use = true;
    s.suspended = record->suspended;
    if (holder() == FEAT_PTT_NO_SOURCE) {
        request(record->source);
    }
}

void feat_tx_session_end(u32 source, u32) {
    if (source >= FEAT_PTT_SOURCES) {
        return;
    }
    Slot &s = g_slots[source];
    s.in_use = false;
    if (s.op != FEAT_OPREG_NONE) {
        feat_opreg_release(s.op);  // the answer frees the slot
    }
}

bool feat_tx_session_in_use(u32 source) {
    return source < FEAT_PTT_SOURCES && g_slots[source].in_use;
}
