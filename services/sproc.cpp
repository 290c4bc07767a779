// services/sproc.cpp
#include "services/sproc.h"

#include <cstring>

#include "board/platform_table.h"
#include "callctl/chan_record.h"
#include "callctl/feat_rxgate.h"
#include "features/feat_emerg.h"
#include "features/feat_flags.h"
#include "features/feat_inhibit.h"
#include "features/feat_lines.h"
#include "features/feat_selection.h"
#include "features/feat_responder.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "platform/byteorder.h"
#include "runtime/mailbox.h"
#include "runtime/task.h"
#include "services/coffer.h"
#include "services/dseq.h"
#include "services/netoffer.h"
#include "services/prio.h"
#include "services/shortreq.h"
#include "services/slot1.h"
#include "services/sreq.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"
#include "ui/engine/uimsg_send.h"

namespace {

constexpr u32 DISPATCH_FIRST = 0xFFFEE0;  // the 16 dispatcher ids 0xFFFEE0..0xFFFEEF

struct Slots {
    ServiceProcedure *slot[6];     // 1..5
    ServiceProcedure *waiting[5];  // 3 and 4
    u32 state3;
    u32 state4;
    u32 state5;
    bool slot5_ready;
    u32 slot5_result;
    ServiceProcedure *handed5;     // the offer handed over with slot 5's start
    u32 gate;
    u32 live;
};
Slots g;

void unexpected(u32 slot, u32 state, u32 event) {
    evlog_record(SPROC_EVLOG_UNEXPECTED, SYS_HERE(), slot * 100 + state, event);
}

const NetOffer *offer_of(const ServiceProcedure *p) {
    return p != nullptr && p->origin == SPROC_ORIGIN_NETWORK
               ? static_cast<const NetOffer *>(p->request)
               : nullptr;
}

bool db_ready(void) { return db_initialised() && db_is_open(1); }

u32 net_field(u32 id, u16 network, u8 width) {
    if (!db_ready() || !db_has_instance(nullptr, id, network)) {
        return 0;
    }
    return db_read_field(nullptr, id, network, 0, width, false, false);
}

// The network's data channel is in use for offers (u16 0x11522, not on network type 3).
bool data_channel(u16 network) {
    return db_ready() && cfg_network_type(network) != 3 && net_field(0x11522, network, 16) != 0;
}

void post_ended(u32 slot_type, u32 result, u32 code) {
    SprocEndedMessage m{};
    m.head = TaskMessage{sizeof m, SPROC_MSG_ENDED, MSG_KIND_INLINE};
    m.slot_type = slot_type;
    m.result = result;
    m.code = code;
    msg_send_copy(TASK_PERS, &m.head);
}

u32 result_of(u32 r) { return r == 0 ? 0 : r == 2 ? 2 : 1; }

void direct_run(u32 id) {
    DseqDirectStart d{};
    d.request_id = id;
    d.rerequest_channel = 0xFFFF;
    d.request_channel = 0xFFFF;
    d.word = 1;
    d.build_mode = 1;
    dseq_submit_direct(&d);
}

// ---- slot 3: network call types 4 and 5 (0 idle, 1 running, 2 ending, 3 finishing)

void s3_finish(u32 result) {
    g.state3 = 3;
    const u32 r = result_of(result);
    if (g.slot[3] != nullptr) {
        g.slot[3]->result = r;
    }
    g.state3 = 0;
    post_ended(3, r, 0);
}

bool s3_needs_access(const NetOffer *o) {
    if (o == nullptr || !data_channel(o->network) || o->option_word != 1) {
        return false;
    }
    switch (o->service_option) {
    case 1: return net_field(0x11514, o->network, 8) != 0;
    case 2: return net_field(0x11515, o->network, 8) != 0;
    default: return false;
    }
}

void s3_start(ServiceProcedure *p) {
    if (g.state3 != 0) {
        unexpected(3, g.state3, 0);
        return;
    }
    g.state3 = 1;
    g.slot[3] = p;
    const NetOffer *o = offer_of(p);
    prio_set_mode(p->channel, o != nullptr ? o->call_option : PRIO_MODE_NONE);
    if (s3_needs_access(o)) {
        direct_run(3);
    } else {
        s3_finish(0);
        prio_clear_call_mode();
    }
}

void s3_end_request(void) {
    if (g.state3 != 1) {
        unexpected(3, g.state3, 1);
        return;
    }
    g.state3 = 2;
    if (dseq_direct_active_with(3) != 0) {
        (void)dseq_direct_cancel();
    } else {
        s3_finish(0);
    }
}

// ---- slot 4: network call types 2 and 3 (0 idle, 1 started, 2 data step, 3 ending)

void s4_finish(u32 result) {
    g.state4 = 0;
    const u32 r = result_of(result);
    if (g.slot[4] != nullptr) {
        g.slot[4]->result = r;
    }
    post_ended(4, r, 0);
}

void s4_data_step(void) {
    if (g.state4 != 1) {
        if (g.state4 != 0) {
            unexpected(4, g.state4, 2);
        }
        return;
    }
    g.state4 = 2;
    const NetOffer *o = offer_of(g.slot[4]);
    if (o != nullptr && data_channel(o->network) && o->subtype <= 1 &&
        net_field(0x11517, o->network, 8) != 0) {
        direct_run(4);
    } else {
        s4_finish(0);
    }
}

void s4_start(ServiceProcedure *p) {
    if (g.state4 != 0) {
        unexpected(4, g.state4, 0);
        return;
    }
    g.state4 = 1;
    g.slot[4] = p;
    const NetOffer *o = offer_of(p);
    const u32 type = o != nullptr ? o->call_type : 0;
    const u32 sub = o != nullptr ? o->subtype : 0xFF;
    if (type == 2 && sub <= 1) {
        const bool b18 = net_field(0x11518, o->network, 8) != 0;
        const bool b19 = net_field(0x11519, o->network, 8) != 0;
        if (b19) {
            sreq_set_call_state(b18 ? 1 : 0);
            coffer_slot4_leave();
        } else if (b18) {
            feat_post_ui_event(10, 1, 3, 1);
        }
        s4_data_step();
    } else if (type == 2 && sub == 2) {
        sreq_set_call_state(0);
        coffer_slot4_leave();
        s4_finish(0);
    } else if (type == 3 && sub <= 1) {
        feat_responder_event(sub == 0 ? 9 : 7);
    } else if (type == 3 && sub == 2) {
        s4_finish(0);
    } else {
        s4_finish(1);
    }
}

void s4_end_request(void) {
    switch (g.state4) {
    case 2:
        g.state4 = 3;
        if (dseq_direct_active_with(4) != 0) {
            (void)dseq_direct_cancel();
        } else {
            s4_finish(0);
        }
        return;
    case 1:
        s4_finish(2);
        return;
    default:
        unexpected(4, g.state4, 1);
        return;
    }
}

// ---- slot 5: a refused network offer (table-driven; events 0 start, 1 result, 2 cancel,
// 3 finished)

constexpr u8 IGN = 0xFE;
constexpr u8 FAT = 0xFF;
constexpr u8 kNext5[4][4] = {
    {1, IGN, IGN, FAT},
    {IGN, 3, 2, FAT},
    {IGN, 3, IGN, FAT},
    {FAT, FAT, FAT, 0},
};

void s5_event(u32 event, u32 value);

bool s5_needs_access(const ServiceProcedure *p) {
    const NetOffer *o = offer_of(p);
    return o != nullptr && p->slot == 2 && data_channel(o->network) &&
           coffer_needs_data_access(o) != 0 && dseq_none_active() != 0;
}

void s5_enter(u32 state) {
    switch (state) {
    case 1: {
        ServiceProcedure *p = g.handed5;
        g.handed5 = nullptr;
        g.slot[5] = p;
        if (p == nullptr) {
            unexpected(5, 1, 0x10);
            s5_event(1, 1);
        } else if (s5_needs_access(p)) {
            direct_run(5);
        } else {
            s5_event(1, 0);
        }
        return;
    }
    case 2:
        if (dseq_direct_active_with(5) != 0) {
            (void)dseq_direct_cancel();
        } else {
            s5_event(1, 0);
        }
        return;
    case 3:
        if (g.slot[5] != nullptr) {
            g.slot[5]->result = result_of(g.slot5_result);
        }
        post_ended(5, result_of(g.slot5_result), 0);
        s5_event(3, 0);
        return;
    default:
        return;
    }
}

void s5_event(u32 event, u32 value) {
    if (!g.slot5_ready || event > 3 || g.state5 > 3) {
        return;
    }
    const u8 next = kNext5[g.state5][event];
    if (next == IGN) {
        unexpected(5, g.state5, event);
        return;
    }
    if (next == FAT) {
        // Our own table reached a cell it cannot: a programming fault of this machine.
        fatal(g.state5, event, SYS_HERE());
        return;
    }
    if (event == 1) {
        g.slot5_result = value;
    }
    g.state5 = next;
    s5_enter(next);
}

// ---- admission

struct Class {
    u32 rank;
    u32 cls;
    u32 slot;
};

Class classify_local(const LocalProcedureRequest *r) {
    switch (r->mode) {
    case 1: case 2: case 3: return {1, 0, 1};
    case 4: case 5: case 8: case 9: return {9, 3, 1};
    case 6: case 7: return {8, 3, 1};
    default: return {0, 4, 1};
    }
}

Class classify_offer(const NetOffer *o) {
    const u32 sub = o->subtype;
    switch (o->call_type) {
    case 0: return {10, 3, 0};
    case 1:
        if (sub == 3 || sub == 6) return {7, 3, 2};
        if (sub == 4 || sub == 5) return {4, 3, 2};
        return {6, 3, 2};
    case 2: return {6, 3, 4};
    case 3: return {1, 0, 4};
    case 4:
        if (o->call_option >= 8 && o->call_option <= 10) return {2, 1, 3};
        return {4, 3, 3};
    case 5: return {3, 2, 3};
    case 6:
        if (sub == 4 || sub == 5) return {5, 3, 2};
        return {7, 3, 2};
    default: return {0, 4, 0};
    }
}

u8 dispatch_flag(const NetOffer *o) {
    if (o->origin_kind == 0) {
        return cfg_radio_option_34_21() ? 0 : 1;
    }
    if (o->origin_kind == 4) {
        return (o->caller_id & ~u32{0xF}) == DISPATCH_FIRST ? 0 : 1;
    }
    return 0;
}

void hand_to_slot5(ServiceProcedure *p) {
    if (g.state5 == 0 && g.slot[5] == nullptr && g.slot5_ready) {
        g.handed5 = p;
        s5_event(0, 0);
    } else {
        sproc_free(p);
    }
}

u32 slot_state(u32 slot) {
    switch (slot) {
    case 1: return slot1_state();
    case 2: return coffer_state();
    case 3: return g.state3;
    case 4: return g.state4;
    case 5: return g.state5;
    default: return 0;
    }
}

void start_slot(u32 slot, ServiceProcedure *p) {
    if (slot == 3) {
        s3_start(p);
    } else {
        s4_start(p);
    }
}

void start_waiting(u32 slot) {
    ServiceProcedure *w = g.waiting[slot];
    g.waiting[slot] = nullptr;
    if (w != nullptr) {
        start_slot(slot, w);
    }
}

// ---- the 0x2C48 offer report

u32 request_kind(u32 origin_kind) {
    switch (origin_kind) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 3;
    case 4: return 5;
    default: return 0;
    }
}

void report_offer(const NetOffer *o) {
    const u32 kind = request_kind(o->origin_kind);
    const u32 type = o->call_type;
    const u32 sub = o->subtype;
    const bool ordinary = (type >= 1 && type <= 5) && !((type == 2 || type == 3) && sub > 1) &&
                          !(type == 5 && sub != 0);
    if (!ordinary && kind != 1) {
        return;
    }
    u32 mode = 0;
    u32 sub_field = 0;
    u32 prio_field = 0;
    if (ordinary) {
        if ((type == 2 || type == 3) && sub <= 1) {
            mode = 5;
        } else if (type == 5 && sub == 0) {
            mode = 3;
        } else if (type == 1 || type == 4) {
            mode = o->code_form != 0 ? 1 : 0;
        }
        if (type == 1 || type == 4) {
            sub_field = sub == 3 ? 1 : (sub == 4 || sub == 5) ? 2 : 0;
            if (o->option_word == 2) {
                prio_field = sub == 2 ? 2 : 1;
            }
        }
    } else {
        prio_field = 4;
    }
    u8 *m = static_cast<u8 *>(mem_calloc(1, SPROC_OFFER_REPORT_BYTES));
    TaskMessage *head = reinterpret_cast<TaskMessage *>(m);
    head->length = SPROC_OFFER_REPORT_BYTES;
    head->kind = MSG_KIND_BUILT;
    be32_put(m + 8, kind);
    be32_put(m + 12, mode);
    be32_put(m + 16, sub_field);
    be32_put(m + 20, prio_field);
    be32_put(m + 24, o->service_option == 1 || o->service_option == 2 ? o->service_option : 0);
    m[28] = o->code_form > 2 ? 2 : o->code_form;
    std::memcpy(m + 29, o->code, 2);
    m[31] = o->calling_len > 13 ? 13 : o->calling_len;
    std::memcpy(m + 32, o->calling, 13);
    m[52] = o->called_len > 13 ? 13 : o->called_len;
    std::memcpy(m + 53, o->called, 13);
    msg_send(TASK_PERS, SPROC_MSG_OFFER, head);
}

bool offer_passes(const NetOffer *o) {
    if (o->origin_kind == 0) {
        u16 system = CFG_NONE;
        if (db_ready()) {
            system = static_cast<u16>(net_field(0x11523, o->network, 16));
        }
        CfgSchemeEntry e{};
        cfg_lookup_scheme_entry(system, o->scheme_code, &e);
        if (e.value != 13 && e.flag_a == 0) {
            return false;
        }
    }
    if (o->call_type != 1 && o->call_type != 6) {
        return true;
    }
    const u32 ok2_4 = o->origin_kind == 2 || o->origin_kind == 4;
    if (o->option_word == 1 && o->service_option == 1) {
        return o->origin_kind == 0 ? net_field(0x1050C, o->channel, 8) != 0 : ok2_4;
    }
    if (o->option_word == 1 && o->service_option == 2) {
        return net_field(0x1050D, o->channel, 8) != 0;
    }
    if (o->option_word == 2) {
        return o->origin_kind == 0 ? net_field(0x1050E, o->channel, 8) != 0 : ok2_4;
    }
    return true;
}

// ---- the receive gate

void gate_report(void *payload) {
    u32 report = 0;
    std::memcpy(&report, payload, sizeof report);
    g.gate = report == 1 ? 1 : 0;
    if (g.gate != 0) {
        txop_retry(1);
    }
}

void gate_client(const u32 *state) {
    void *p = msg_alloc_call(TASK_PERS, gate_report, sizeof(u32));
    std::memcpy(p, state, sizeof(u32));
    msg_post(TASK_PERS);
}
const FeatRxGateClientFn kGateClient = gate_client;


}  // namespace

// ================================================================================================

void sproc_free(ServiceProcedure *p) {
    if (p == nullptr) {
        return;
    }
    for (ServiceProcedure *&s : g.slot) {
        if (s == p) {
            s = nullptr;
        }
    }
    for (ServiceProcedure *&w : g.waiting) {
        if (w == p) {
            w = nullptr;
        }
    }
    if (g.handed5 == p) {
        g.handed5 = nullptr;
    }
    if (p->origin == SPROC_ORIGIN_LOCAL && p->request != nullptr) {
        auto *r = static_cast<LocalProcedureRequest *>(p->request);
        if ((r->block.call_type == 6 || r->block.call_type == 7) && r->block.text != nullptr) {
            mem_free(const_cast<char *>(r->block.text));
        }
    }
    mem_free(p->request);
    mem_free(p);
    if (g.live > 0) {
        --g.live;
    }
}

bool sproc_admit(u32 context0, u32 context1, u16 channel, const void *request, u32 origin) {
    auto *p = static_cast<ServiceProcedure *>(mem_calloc(1, sizeof(ServiceProcedure)));
    ++g.live;
    p->context0 = context0;
    p->context1 = context1;
    p->origin = origin;
    p->channel = channel;
    p->cls = 4;
    p->result = 1;
    const size_t size = origin == SPROC_ORIGIN_LOCAL ? sizeof(LocalProcedureRequest) : sizeof(NetOffer);
    p->request = mem_alloc(size);
    std::memcpy(p->request, request, size);

    Class c{0, 4, 0};
    bool impossible = false;
    if (origin == SPROC_ORIGIN_LOCAL) {
        c = classify_local(static_cast<const LocalProcedureRequest *>(p->request));
    } else if (origin == SPROC_ORIGIN_NETWORK) {
        c = classify_offer(static_cast<const NetOffer *>(p->request));
    } else {
        evlog_record(SPROC_EVLOG_ORIGIN, SYS_HERE(), origin, 0);
        impossible = true;
    }
    p->rank = c.rank;
    p->cls = c.cls;
    p->slot = c.slot;
    const NetOffer *o = offer_of(p);
    if (impossible) {
        evlog_record(SPROC_EVLOG_ORIGIN, SYS_HERE(), origin, 1);
        p->origin = SPROC_ORIGIN_NETWORK;  // handled as a refused offer
        p->slot = 0;
        hand_to_slot5(p);
        return false;
    }
    if (o != nullptr && p->slot == 2 && o->option_word == 1) {
        p->unit_is_dispatch = dispatch_flag(o);
    }

    bool refused = feat_emerg_is_active() != 0 && p->cls > 2;
    if (!refused && o != nullptr) {
        u32 inhibit = 0;
        (void)feat_inhibit_state(&inhibit);
        refused = p->cls == 3 && (inhibit == 2 || cfg_get_suppress_flag_b() != 0);
    }
    if (!refused && p->slot >= 1 && p->slot <= 4) {
        const ServiceProcedure *occ = g.slot[p->slot];
        switch (p->slot) {
        case 2:
            refused = occ != nullptr && coffer_state() != 12 && p->rank > occ->rank;
            break;
        case 3:
        case 4:
            refused = occ != nullptr && p->rank < occ->rank;
            break;
        default:
            refused = slot1_active() != 0 && occ != nullptr && p->rank < occ->rank;
            break;
        }
    }
    if (refused) {
        if (o == nullptr) {
            sproc_free(p);
        } else {
            hand_to_slot5(p);
        }
        return false;
    }
    switch (p->slot) {
    case 1:
        slot1_submit(p);
        break;
    case 2:
        coffer_submit(p);
        break;
    case 3:
    case 4: {
        const u32 s = p->slot;
        const u32 state = s == 3 ? g.state3 : g.state4;
        if (state == 0 && g.slot[s] == nullptr) {
            start_slot(s, p);
        } else {
            if (g.waiting[s] != nullptr) {
                sproc_free(g.waiting[s]);
            } else if (state != 0) {  // (a finished occupant only waits for its 0x1402)
                if (s == 3) {
                    s3_end_request();
                } else {
                    s4_end_request();
                }
            }
            g.waiting[s] = p;
        }
        break;
    }
    default:
        sproc_free(p);
        break;
    }
    return true;
}

void sproc_offer(u32 context0, u32 context1, const NetOffer *o) {
    if (o == nullptr) {
        return;
    }
    if (offer_passes(o)) {
        (void)sproc_admit(context0, context1, o->channel, o, SPROC_ORIGIN_NETWORK);
    }
    report_offer(o);
}

void sproc_on_ended(const TaskMessage *m) {
    if (m->length < sizeof(SprocEndedMessage)) {
        evlog_record(SPROC_EVLOG_MESSAGE, SYS_HERE(), m->id, m->length);
        return;
    }
    const u32 type = msg_field_u32(m, 8);
    switch (type) {
    case 1: {
        ServiceProcedure *p = g.slot[1];
        if (p == nullptr || p->request == nullptr) {
            return;
        }
        const u32 result = msg_field_u32(m, 12);
        const u32 code = msg_field_u32(m, 16);
        auto *r = static_cast<LocalProcedureRequest *>(p->request);
        if (r->done != nullptr) {
            r->done(r->user, result, code);
        }
        sproc_free(p);
        (void)sreq_end_active_on_event(11);
        if (sreq_user_request_queued() == 0) {
            alignas(8) u8 b[20] = {};
            auto *h = reinterpret_cast<TaskMessage *>(b);
            *h = TaskMessage{20, SPROC_MSG_NOTICE, MSG_KIND_INLINE};
            const u32 one = 1;
            std::memcpy(b + 8, &one, 4);
            std::memcpy(b + 12, &result, 4);
            std::memcpy(b + 16, &code, 4);
            msg_send_copy(TASK_PERS, h);
        }
        return;
    }
    case 2:
        sproc_free(g.slot[2]);
        (void)sreq_end_active_on_event(12);
        return;
    case 3:
        sproc_free(g.slot[3]);
        start_waiting(3);
        return;
    case 4:
        feat_responder_procedure_ended();
        sproc_free(g.slot[4]);
        start_waiting(4);
        return;
    case 5:
        sproc_free(g.slot[5]);
        return;
    default:
        evlog_record(SPROC_EVLOG_MESSAGE, SYS_HERE(), m->id, type);
        return;
    }
}

void sproc_on_notice(const TaskMessage *m) { feat_procedure_notice(msg_field_u32(m, 12), msg_field_u32(m, 16)); }

void sproc_on_dseq_result(const TaskMessage *m) {
    const u32 id = msg_field_u32(m, 8);
    const u32 r = m->id == DSEQ_MSG_SUCCESS ? 0 : m->id == DSEQ_MSG_CANCELLED ? 2 : 1;
    switch (id) {
    case 1:
        slot1_on_result(m);
        return;
    case 2:
        coffer_on_result(m);
        return;
    case 3:
        if (g.state3 == 1 || g.state3 == 2) {
            s3_finish(r);
        } else {
            unexpected(3, g.state3, 3);
        }
        return;
    case 4:
        if (g.state4 >= 1 && g.state4 <= 3) {
            s4_finish(r);
        } else {
            unexpected(4, g.state4, 3);
        }
        return;
    case 5:
        s5_event(1, r);
        return;
    default:
        return;
    }
}

void sproc_slot4_continue(void) { s4_data_step(); }

void sproc_reset(void) {
    // The procedures the slots hold go back to the heap; sproc_free clears every place one
    // stands in, so each is freed once.
    for (ServiceProcedure *s : g.slot) {
        sproc_free(s);
    }
    for (ServiceProcedure *w : g.waiting) {
        sproc_free(w);
    }
    sproc_free(g.handed5);
    g.live = 0;  // none is left for the machines to end
    g.state3 = 0;
    g.state4 = 0;
    g.state5 = 0;
    g.slot5_ready = true;
    g.slot5_result = 0;
    g.handed5 = nullptr;
    g.gate = 0;
    slot1_reset();
    coffer_reset();
    dseq_arbiter_init();
    netoffer_reset();
    shortreq_reset();
    // The operating-mode selection starts with its kept values (prio_init) just before.
    // A second reset (a restart of the PERS side) must not take a second client entry. Without
    // call control's task (the PERS task run alone) there is no gate to follow.
    if (task_has_mailbox(TASK_CP) && task_mailbox(TASK_CP)->magic == MBOX_MAGIC) {
        feat_rxgate_post_remove_client(&kGateClient);
        feat_rxgate_post_client(&kGateClient);
    }
}

u32 sproc_cancel_all(u32 flag) {
    u32 any = sreq_drop_queued_kinds_36_to_42_47();
    if (g.waiting[3] != nullptr || g.waiting[4] != nullptr) {
        any = 1;
    }
    sproc_free(g.waiting[3]);
    sproc_free(g.waiting[4]);
    if (coffer_leave(flag == 0 ? 2 : 1) != 0) {
        any = 1;
    }
    if (g.state3 == 1) {
        s3_end_request();
        any = 1;
    }
    if (g.state4 == 1 || g.state4 == 2) {
        s4_end_request();
        any = 1;
    }
    if (g.state5 == 1) {
        s5_event(2, 0);
        any = 1;
    }
    return any;
}

void sproc_post_cancel_all(void) {
    msg_post_call(TASK_PERS, [](void *) { (void)sproc_cancel_all(0); });
}

u32 sproc_cancel_all_requests(void) {
    sreq_reset_call_state(1);
    const u32 a = sreq_cancel_user_requests();
    const u32 b = sproc_cancel_all(0);
    return a != 0 || b != 0 ? 1 : 0;
}

void sproc_channel_loaded(void) {
    u16 network = 0;
    if (feat_get_current_network(&network) == 0) {
        return;
    }
    shortreq_load_network(network);
    if (db_ready()) {
        const u16 kind = cfg_network_system_kind(network);
        if (kind <= 5 || kind == 7) {
            uimsg_set_call_sink(nullptr);
        }
        // NV item 61 in use (1): its notices follow the loaded channel's option. Only the notices
        // go out: the item is the user's setting and stays as the user left it.
        if (feat_nv61_get() != 0) {
            if (cfg_channel_unit_option(chan_get_current_channel()) != 0) {
                feat_nv61_set_on(0, 1, 0);
            } else {
                feat_nv61_set_off(0, 1, 0);
            }
        }
    }
}

u32 sproc_gate_open(void) { return g.gate; }

void sproc_slot1_progress(void) {
    const ServiceProcedure *p = g.slot[1];
    if (p == nullptr || p->request == nullptr) {
        return;
    }
    const auto *r = static_cast<const LocalProcedureRequest *>(p->request);
    if (r->progress != nullptr) {
        r->progress(r->user, r->block.level);
    }
}

bool sproc_slot1_context(u8 *node, u8 *sub) {
    const ServiceProcedure *p = g.slot[1];
    if (p == nullptr) {
        return false;
    }
    *node = static_cast<u8>(p->context0);
    *sub = static_cast<u8>(p->context1);
    return true;
}

ServiceProcedure *sproc_slot1(void) { return g.slot[1]; }
void sproc_set_slot1(ServiceProcedure *p) { g.slot[1] = p; }
ServiceProcedure *sproc_slot2(void) { return g.slot[2]; }
void sproc_set_slot2(ServiceProcedure *p) { g.slot[2] = p; }

void sproc_slot1_end(u32 result, u32 code) { post_ended(1, result, code); }

void sproc_slot1_confirmed(void) {
    ServiceProcedure *p = g.slot[1];
    if (p != nullptr && p->request != nullptr) {
        static_cast<LocalProcedureRequest *>(p->request)->confirmed = 1;
    }
    dseq_service_clear_rerequest();
}


ServiceProcedure *sproc_slot_for_tests(u32 slot) { return slot <= 5 ? g.slot[slot] : nullptr; }
ServiceProcedure *sproc_waiting_for_tests(u32 slot) { return slot == 3 || slot == 4 ? g.waiting[slot] : nullptr; }
u32 sproc_slot_state_for_tests(u32 slot) { return slot_state(slot); }
u32 sproc_live_for_tests(void) { return g.live; }
void sproc_set_gate_for_tests(u32 open) { g.gate = open; }
