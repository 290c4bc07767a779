// services/shortreq.cpp
#include "services/shortreq.h"

#include <cstring>

#include "features/feat_appf.h"
#include "features/feat_cpreq.h"
#include "features/feat_emerg.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "services/grpmon.h"
#include "services/sproc.h"
#include "services/sreq.h"
#include "services/sreq_toggle.h"
#include "services/txop.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

struct State {
    u8 enable[4];
    u8 short_enable;
    u8 busy;
    void *record;
    ShortReqAccepted accepted;
    ShortReqDone done;
};
State g;

u8 flag_field(u32 id, u16 network) {
    if (!db_has_instance(nullptr, id, network)) {
        return 0;
    }
    return db_read_field(nullptr, id, network, 0, 8, false, false) != 0 ? 1 : 0;
}

// One u16 element of a field, or false (the configuration is outside input: recorded).
bool one_u16(u32 id, u16 instance, u16 *out) {
    if (!db_has_instance(nullptr, id, instance) || db_field_element_count(nullptr, id, instance) != 1) {
        return false;
    }
    *out = static_cast<u16>(db_read_field(nullptr, id, instance, 0, 16, false, false));
    return true;
}

void build_block(u8 *block, u32 call_type, u8 options) {
    std::memset(block, 0, CPREQ_BLOCK_BYTES);
    std::memcpy(block, &call_type, sizeof call_type);
    block[18] = options;
}

// ---- the service-request client's answers

void sr_accepted(u32 slot, u32) {
    g.busy = 1;
    if (g.accepted != nullptr) {
        g.accepted(g.record, slot);
    }
}
void sr_end(u32 slot, u32 outcome, u32 code) {
    if (g.done != nullptr) {
        g.done(g.record, slot, outcome, code);
    }
    g.busy = 0;
}
void sr_progress(u32 slot, u32, u32 *value) { sr_end(slot, 1, shortreq_code(*value)); }
void sr_started(u32 slot, u32) { sr_end(slot, 0, 0); }
void sr_failed(u32, u32) {}
constexpr CpOpOps kServiceOps{sr_accepted, sr_progress, sr_started, sr_progress, sr_failed};

// ---- the feature-request client's answers: the features see to their slot themselves.
void fr_nothing(u32, u32) {}
void fr_slot(u32, u32) {}
void fr_slot_value(u32, u32, u32 *) {}
constexpr CpOpOps kFeatureOps{fr_nothing, fr_slot_value, fr_slot, fr_slot_value, fr_nothing};

}  // namespace

u32 shortreq_code(u32 value) {
    switch (value) {
    case 0x1: case 0x2: case 0x4: case 0x10: case 0x20: case 0x80: case 0x200: case 0x1000:
        return 6;
    case 0x40: case 0x100:
        return 2;
    default:
        return 12;
    }
}

void shortreq_load_network(u16 network) {
    if (!db_initialised() || !db_is_open(1)) {
        evlog_record_input(SHORTREQ_EVLOG_CONFIG, SYS_HERE(), network, 0);
        return;
    }
    g.enable[0] = flag_field(0x1151D, network);
    g.enable[1] = flag_field(0x1151E, network);
    g.enable[2] = flag_field(0x1151F, network);
    g.enable[3] = flag_field(0x11520, network);
    g.short_enable = flag_field(0x1151A, network);
    u16 key = 0;
    u16 group = GRPMON_NONE;
    // A network whose monitor group the configuration does not resolve monitors none.
    if (!one_u16(0x11538, network, &key) || !one_u16(0x14B00, key, &group)) {
        group = GRPMON_NONE;
    }
    grpmon_set_network_group(group);
}

void shortreq_reset(void) {
    std::memset(g.enable, 0, sizeof g.enable);
    g.busy = 0;
    g.short_enable = 0;
    grpmon_reset();
}

u8 shortreq_enabled(u32 n) { return n < 4 ? g.enable[n] : 0; }

u32 shortreq_blocked(void) {
    if (g.short_enable == 0) {
        return 1;
    }
    if (g.enable[3] != 0 && feat_appf_get_word7() != 0) {
        return sproc_gate_open();
    }
    return 0;
}

u32 shortreq_submit(u32 type, void *record, ShortReqAccepted accepted, ShortReqDone done, u8 *slot) {
    *slot = 0xFF;
    if (g.busy != 0 || type > 3 || txop_is_busy() != 0) {
        return 0;
    }
    if (type < 3 && (g.enable[type] == 0 || shortreq_blocked() != 0)) {
        return 0;
    }
    u16 channel = sreq_get_active_network();
    if (record != nullptr) {
        std::memcpy(&channel, static_cast<const u8 *>(record) + 16, sizeof channel);
    }
    g.record = record;
    g.accepted = accepted;
    g.done = done;
    u8 block[CPREQ_BLOCK_BYTES];
    build_block(block, 2, sreq_channel_flagged(channel) != 0 ? 0x20 : 0);
    const u32 s = cpreq_submit(0, &kServiceOps, 0, block, 7, feat_emerg_is_active() != 0 ? 1 : 0);
    if (s == FEAT_OPREG_NONE) {
        return 0;
    }
    *slot = static_cast<u8>(s);
    return 1;
}

u8 shortreq_busy(void) { return g.busy; }

u32 featreq_submit(u32 emergency, u32 type, u8 *slot) {
    *slot = 0;
    if (txop_is_busy() != 0) {
        return 0;
    }
    const u16 channel = sreq_get_active_network();
    u8 options = type == 2 ? 0x44 : type == 3 ? 0x46 : type == 4 ? 0x48 : 0x02;
    if (sreq_channel_flagged(channel) != 0) {
        options = static_cast<u8>(options | 0x20);
    }
    u8 block[CPREQ_BLOCK_BYTES];
    build_block(block, 10, options);
    const u32 s = cpreq_submit(0, &kFeatureOps, 0, block, 7, emergency == 1 ? 1 : 0);
    if (s == FEAT_OPREG_NONE) {
        return 0;
    }
    *slot = static_cast<u8>(s);
    return 1;
}

void shortreq_set_enables_for_tests(u8 e0, u8 e1, u8 e2, u8 e3, u8 short_enable) {
    g.enable[0] = e0;
    g.enable[1] = e1;
    g.enable[2] = e2;
    g.enable[3] = e3;
    g.short_enable = short_enable;
}
