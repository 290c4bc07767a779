// services/coffer.cpp
#include "services/coffer.h"

#include <cstring>

#include "BaseLibrary/text_strings.h"
#include "board/platform_table.h"
#include "features/feat_lines.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "platform/byteorder.h"
#include "runtime/task.h"
#include "services/dseq.h"
#include "services/ids_names.h"
#include "services/scan_state.h"
#include "services/sreq.h"
#include "services/stat_client.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"
#include "ui/engine/ui_call_record.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uimsg_send.h"

namespace {

constexpr u8 OWN_SUB = 2;
constexpr u32 DISPATCH_FIRST = 0xFFFEE0;

// The client record the manager holds (and frees).
struct CallOfferClient {
    ServiceProcedure *procedure;
    u8 is_type6;
    u8 left;
    u32 caller_id;
    u32 called_number;
};

u32 g_profile_answer_for_tests = 0xFFFFFFFF;

struct State {
    u32 state;
    ServiceProcedure *procedure;
    u8 user_acted;
    u32 call_class;
    u8 needs_user_answer;
    u8 decline_notice;
    u8 direct_call;
    u8 forced;
};
State g;

void unexpected(u32 code) { evlog_record(COFFER_EVLOG_UNEXPECTED, SYS_HERE(), g.state, code); }

NetOffer *offer(void) {
    return g.procedure != nullptr ? static_cast<NetOffer *>(g.procedure->request) : nullptr;
}

bool db_ready(void) { return db_initialised() && db_is_open(1); }

u32 field(u32 id, u16 instance, u8 width) {
    if (!db_ready() || !db_has_instance(nullptr, id, instance)) {
        return 0;
    }
    return db_read_field(nullptr, id, instance, 0, width, false, false);
}

bool kind5_case(void) {
    const NetOffer *o = offer();
    return o != nullptr && o->origin_kind == 2 && sreq_get_active_system_kind() == 5;
}

void call_event(u32 kind, u32 code) {
    const UiCallEvent e{kind, code, 0};
    uimsg_report_call_event(&e, 0, 0);
}

void call_event_deferred_run(void *) { call_event(1, 5); }
void call_event_deferred(void) { msg_post_call(TASK_PERS, call_event_deferred_run); }

void send_cp8(MessageId id) {
    alignas(8) u8 b[8] = {};
    auto *h = reinterpret_cast<TaskMessage *>(b);
    *h = TaskMessage{8, id, MSG_KIND_INLINE};
    msg_send_copy(TASK_CP, h);
}

void finish(void) {
    const u32 result = g.procedure != nullptr ? g.procedure->result : 1;
    g.state = 0;
    SprocEndedMessage m{};
    m.head = TaskMessage{sizeof m, SPROC_MSG_ENDED, MSG_KIND_INLINE};
    m.slot_type = 2;
    m.result = result;
    msg_send_copy(TASK_PERS, &m.head);
}

void set_result(u32 r) {
    if (g.procedure != nullptr) {
        g.procedure->result = r;
    }
}

void proceed(void) {
    switch (g.state) {
    case 0: case 3: case 6: case 11: case 12: case 13: case 14:
        g.state = 4;
        if (dseq_direct_active_with(2) != 0) {
            return;  // the sequencer's end comes back as a result message
        }
        [[fallthrough]];
    case 4: case 8: case 10:
        g.state = 5;
        finish();
        return;
    default:
        unexpected(8);
        return;
    }
}

void cancel_and_proceed(void) {
    if (dseq_direct_active_with(2) != 0) {
        (void)dseq_direct_cancel();
    }
    proceed();
}

void accept(void) {
    if (g.state != 2) {
        unexpected(3);
        return;
    }
    g.state = 3;
    set_result(0);
    const bool k5 = kind5_case();
    call_event(1, k5 ? 37 : 8);
    if (g.user_acted == 0 && g.procedure != nullptr) {
        g.procedure->unit_is_dispatch = 0;
    }
    const NetOffer *o = offer();
    if (o != nullptr && o->call_type != 1) {
        call_event_deferred();
    } else if (o != nullptr && field(0x1150E, o->network, 16) == 0 && sreq_call_started() == 0 && !k5) {
        sreq_note_call_started(o->origin_kind != 4 ? 1 : 0);
    }
    proceed();
}

// The slot-4 leave event and 0x1C15/0 in state 12.
void leave_for_slot4(void) {
    g.state = 4;
    call_event(1, 5);
    (void)sreq_end_active_on_event(17);
    if (dseq_direct_active_with(2) == 0) {
        proceed();
    }
}

void user_acted(void *);

// ---- the call request shown to the user

u32 origin_mapped(u32 origin) {
    switch (origin) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 3;
    case 4: return 4;
    default:
        evlog_record(COFFER_EVLOG_VALUE, SYS_HERE(), 1, origin);
        return 0;
    }
}

u32 type_mapped(u32 type) {
    switch (type) {
    case 1: return 0;
    case 4: return 1;
    case 6: return 6;
    default:
        evlog_record(COFFER_EVLOG_VALUE, SYS_HERE(), 2, type);
        return 0;
    }
}

u16 feature_bits(u32 cls) {
    switch (cls) {
    case 2: case 9: return 0x11;
    case 3: return 0x08;
    case 4: case 6: case 12: return 0x30;
    case 5: return 0x02;
    case 7: return 0x210;
    case 18: return 0x28;
    default: return 0;
    }
}

u16 profile_index(const NetOffer *o, u32 cls) {
    u32 id = 0x1152C;
    switch (cls) {
    case 3: case 18: id = 0x11531; break;
    case 4: id = 0x1152E; break;
    case 5: id = 0x11530; break;
    case 10: id = 0x1152C; break;
    case 11: id = 0x1152D; break;
    case 12: id = 0x1152F; break;
    default: evlog_record(COFFER_EVLOG_VALUE, SYS_HERE(), 3, cls); break;
    }
    return static_cast<u16>(field(id, o->network, 16));
}

void put_text(u8 *r, u32 at, const char *text, u32 length, u32 max) {
    const u32 n = length > max ? max : length;
    r[at] = static_cast<u8>(n);
    std::memcpy(r + at + 1, text, n);
}

void send_offer_message(const NetOffer *o) {
    u8 *m = static_cast<u8 *>(mem_calloc(1, COFFER_OFFER_BYTES));
    auto *h = reinterpret_cast<TaskMessage *>(m);
    h->length = COFFER_OFFER_BYTES;
    h->kind = MSG_KIND_BUILT;
    be32_put(m + 12, g.call_class);
    be32_put(m + 16, origin_mapped(o->origin_kind));
    be32_put(m + 20, (u32{o->offer_high} << 16) | o->channel);
    be16_put(m + 24, o->network);
    be32_put(m + 28, type_mapped(o->call_type));
    m[32] = g.direct_call;
    m[33] = o->scheme_code;
    m[34] = o->code_form > 2 ? 2 : o->code_form;
    std::memcpy(m + 35, o->code, 2);
    put_text(m, 37, o->calling, o->calling_len, 13);
    put_text(m, 51, o->called, o->called_len, 13);
    u32 service = o->service_option;
    if (service > 2) {
        evlog_record(COFFER_EVLOG_VALUE, SYS_HERE(), 4, service);
        service = 1;
    }
    be16_put(m + 66, static_cast<u16>(service));
    be32_put(m + 68, o->caller_id);
    be32_put(m + 72, o->value_b);
    m[76] = g.needs_user_answer;
    msg_send(TASK_PERS, COFFER_MSG_OFFER, h);
}

void send_call_request(const NetOffer *o, u16 profile) {
    u8 r[UI_CALL_RECORD_BYTES] = {};
    be32_put(r + 4, 0);
    be32_put(r + 8, 3);
    u32 bits = 0;
    if (g.forced != 0) {
        bits = 0x20;
    } else {
        switch (field(0x13300, profile, 16)) {
        case 1: bits = 0x10; break;
        case 0: bits = 0x08; break;
        case 2: bits = 0x20; break;
        default:
            evlog_record(COFFER_EVLOG_VALUE, SYS_HERE(), 5, field(0x13300, profile, 16));
            bits = 0x20;
            break;
        }
    }
    if (field(0x1153C, o->network, 8) != 0) {
        bits |= 0x40;
    }
    if (o->origin_kind != 4) {
        bits |= 0x80;
    }
    be32_put(r + 12, bits);
    be32_put(r + 16, g.call_class);
    const bool dispatcher = (o->caller_id & ~u32{0xF}) == DISPATCH_FIRST;
    be32_put(r + 24, o->origin_kind == 4 && dispatcher ? 7 : 0);
    be16_put(r + 28, feature_bits(g.call_class));
    be32_put(r + 32, 1);
    u8 lock = 0;
    if (uimsg_call_lock_claim(0, &lock) == 0) {
        evlog_record(COFFER_EVLOG_UNEXPECTED, SYS_HERE(), g.state, 14);
    }
    r[36] = lock;
    u16 profile_value = 5;
    if (g.forced == 0) {
        profile_value = static_cast<u16>(field(0x13301, profile, 16));
        if (g.direct_call != 0 && g.needs_user_answer == 0) {
            profile_value = 0;
        }
    }
    be16_put(r + 38, profile_value);
    r[41] = g.forced;
    r[42] = g.needs_user_answer;
    put_text(r, 168, o->calling, o->calling_len, 13);
    char alias[UI_CALL_NAME_MAX] = {};
    u32 alias_len = 0;
    if (ids_address_alias(COFFER_ALIAS_RECORDS, static_cast<u16>(field(0x11526, o->network, 16)), o->calling,
                          o->calling_len > 13 ? 13 : o->calling_len, alias, sizeof alias, &alias_len)) {
        put_text(r, UI_CALL_AT_FIRST_NAME_LEN, alias, alias_len, UI_CALL_NAME_MAX - 1);
    }
    if (o->origin_kind != 4) {
        put_text(r, 428, o->called, o->called_len, 13);
    }
    be32_put(r + 680, o->scheme_code);
    put_text(r, 684, reinterpret_cast<const char *>(o->code), o->code_form > 2 ? 2 : o->code_form, 2);
    be16_put(r + UI_CALL_AT_CHANNEL, o->channel);
    const u32 mapped = origin_mapped(o->origin_kind);
    be32_put(r + UI_CALL_AT_KIND, mapped == 4 ? 5 : mapped);
    uimsg_send_call_request(r);
    if (g.forced == 0 && g.direct_call != 0 && g.needs_user_answer == 0 && g.call_class != 3 &&
        g.call_class != 18) {
        msg_post_call(TASK_PERS, user_acted);
    } else {
        call_event(5, 0);
    }
}

void offer_now(u16 profile) {
    if (g.state != 1) {
        if (g.state != 0) {
            unexpected(2);
        }
        return;
    }
    g.state = 2;
    g.user_acted = 0;
    const NetOffer *o = offer();
    send_call_request(o, profile);
    send_offer_message(o);
    if (o->call_type == 1 && g.direct_call != 0 && !kind5_case()) {
        sreq_note_call_started(o->origin_kind != 4 ? 1 : 0);
    }
}

void begin(ServiceProcedure *p) {
    if (g.state != 0) {
        unexpected(1);
        return;
    }
    g.state = 1;
    g.procedure = p;
    sproc_set_slot2(p);
    NetOffer *o = offer();
    g.call_class = coffer_call_class(o);
    const u16 profile = profile_index(o, g.call_class);
    const u32 answer_setting = g_profile_answer_for_tests != 0xFFFFFFFF ? g_profile_answer_for_tests
                                                                         : field(0x13304, profile, 8);
    g.needs_user_answer = answer_setting != 0 ? 1 : 0;
    g.forced = (g.call_class == 3 || g.call_class == 18) && field(0x11567, o->network, 8) != 0 ? 1 : 0;
    if (o->origin_kind == 4 &&
        ((g.call_class == 3 && field(0x11567, o->network, 8) != 0) || field(0x13300, profile, 16) == 2)) {
        g.needs_user_answer = 1;
    }
    // One profile setting drives both: the answer the user must give and the notice a decline
    // posts.
    g.decline_notice = answer_setting != 0 ? 1 : 0;
    o->flag80 = g.needs_user_answer;
    o->flag81 = g.decline_notice;
    g.direct_call = field(0x1150E, o->network, 16) != 0 || o->option_word == 2 ||
                            (o->origin_kind == 4 && o->subtype != 6)
                        ? 1
                        : 0;
    if (sreq_notified_state_on() != 0) {
        send_cp8(COFFER_MSG_CP_DATA_ON);
    }
    if (coffer_needs_data_access(o) != 0) {
        if (kind5_case()) {
            stat_request_any();
        } else {
            DseqDirectStart d{};
            d.request_id = 2;
            d.rerequest_channel = 0xFFFF;
            d.request_channel = 0xFFFF;
            d.word = 1;
            d.build_mode = 1;
            dseq_submit_direct(&d);
        }
    }
    offer_now(profile);
}

void user_acted(void *) {
    if (g.state != 2) {
        unexpected(6);
        return;
    }
    g.user_acted = 1;
    if (g.needs_user_answer == 0 && g.direct_call != 0 && sreq_call_started() != 0) {
        accept();
        return;
    }
    set_result(0);
    g.state = 12;
    if (g.decline_notice != 0) {
        call_event(6, 0);
    } else {
        (void)coffer_leave(2);
    }
    (void)sreq_end_active_on_event(13);
}

// ---- ServiceOps

void op_start(void *client, u32) {
    auto *c = static_cast<CallOfferClient *>(client);
    begin(c->procedure);
}

u32 op_filter(u32 event, void *client) {
    auto *c = static_cast<CallOfferClient *>(client);
    switch (event) {
    case 12: c->left = 1; break;
    case 13: case 17: c->is_type6 = 1; break;
    case 15: return c->left != 0 ? 2 : 0;
    default: return 0;
    }
    if (c->is_type6 != 0 && c->left != 0) {
        if (sreq_notified_state_on() != 0) {
            send_cp8(COFFER_MSG_CP_DATA_OFF);
        }
        return 2;
    }
    return 0;
}

u32 op_abort(u32 flag, u32 kind, void *client) {
    auto *c = static_cast<CallOfferClient *>(client);
    if (kind >= 36 && kind <= 40 && sreq_get_active_system_kind() == 6 && sreq_same_request_pending() != 0) {
        return 3;
    }
    if (kind == 33) {
        return 2;
    }
    const u32 left = c->left == 0 ? coffer_leave(1) : 0;
    if (c->is_type6 == 0 && flag != 0 && sreq_active_call_lock_held() != 0) {
        return 1;
    }
    return left;
}

void op_refused(u32, u32, void *client) {
    auto *c = static_cast<CallOfferClient *>(client);
    sproc_free(c->procedure);
    c->procedure = nullptr;
}

const ServiceOps kOps{op_start, nullptr, op_filter, op_abort, op_refused, nullptr, nullptr, nullptr};

u32 kind_for(const NetOffer *o) {
    switch (o->subtype) {
    case 0: return 36;
    case 1: return 37;
    case 2: return 38;
    case 3: return 39;
    case 4: case 5: return o->call_type == 6 ? 41 : 40;
    case 6: return 42;
    default: return 47;
    }
}

}  // namespace

u32 coffer_call_class(const NetOffer *o) {
    switch (o->subtype) {
    case 0:
        if (o->service_option == 1) return 10;
        if (o->service_option == 2) return 11;
        evlog_record(COFFER_EVLOG_VALUE, SYS_HERE(), 6, o->service_option);
        return 10;
    case 1: return 4;
    case 2: return 12;
    case 3: return 5;
    case 4: return 3;
    case 5: return 18;
    case 6: return 10;
    default:
        evlog_record(COFFER_EVLOG_VALUE, SYS_HERE(), 7, o->subtype);
        return 10;
    }
}

u32 coffer_needs_data_access(const NetOffer *o) {
    if (o == nullptr || !db_ready() || cfg_network_type(o->network) == 3 ||
        field(0x11522, o->network, 16) == 0 || o->option_word != 1) {
        return 0;
    }
    switch (o->subtype) {
    case 4: return 1;
    case 3: return field(0x11516, o->network, 8) != 0 ? 1 : 0;
    case 0:
        if (o->service_option == 1) {
            return field(0x11514, o->network, 8) != 0 ? 1 : 0;
        }
        return o->service_option == 2 && field(0x11515, o->network, 8) != 0 ? 1 : 0;
    default: return 0;
    }
}

void coffer_submit(ServiceProcedure *p) {
    const auto *o = static_cast<const NetOffer *>(p->request);
    auto *c = static_cast<CallOfferClient *>(mem_calloc(1, sizeof(CallOfferClient)));
    c->procedure = p;
    c->is_type6 = o->call_type == 6 ? 1 : 0;
    c->caller_id = o->caller_id;
    u32 number = 0;
    if (o->called_len != 0 && str_parse_dec(&number, o->called_len > 13 ? 13 : o->called_len, o->called) != 0) {
        c->called_number = number;
    }
    (void)sreq_submit(p->channel, kind_for(o), board_local_platform(), OWN_SUB, c, &kOps);
}

u32 coffer_state(void) { return g.state; }
u32 coffer_is_offered(void) { return g.state == 2 || g.state == 12 ? 1 : 0; }
u32 coffer_offered_kind5(void) { return coffer_is_offered() != 0 && kind5_case() ? 1 : 0; }
u32 coffer_is_waiting(void) { return g.state == 12 ? 1 : 0; }
u32 coffer_kind(u32 kind) { return (kind >= 36 && kind <= 42) || kind == 47 ? 1 : 0; }

u32 coffer_leave(u32) {
    switch (g.state) {
    case 2:
        g.state = 11;
        set_result(2);
        call_event(1, 5);
        (void)sreq_end_active_on_event(17);
        cancel_and_proceed();
        return 1;
    case 12:
        g.state = 13;
        set_result(2);
        call_event_deferred();
        cancel_and_proceed();
        return 1;
    case 4:
        g.state = 14;
        set_result(2);
        call_event_deferred();
        cancel_and_proceed();
        return 1;
    case 9:
        g.state = 7;
        return 1;
    default:
        if (g.state != 0) {
            unexpected(9);
        }
        return 0;
    }
}

void coffer_answer_ptt(void) {
    const NetOffer *o = offer();
    if (g.state == 2 && o != nullptr && o->subtype != 6) {
        accept();
    }
}

void coffer_slot4_leave(void) {
    if (g.state == 2 || g.state == 12) {
        leave_for_slot4();
    } else if (g.state != 0) {
        unexpected(10);
    }
}

void coffer_on_result(const TaskMessage *m) {
    switch (g.state) {
    case 1:
        if (m->id == DSEQ_MSG_SUCCESS) {
            g.state = 9;
            return;
        }
        break;
    case 4:
        g.state = 5;
        finish();
        return;
    default:
        break;
    }
    unexpected(11);
}

void coffer_on_answer(const TaskMessage *) {
    if (g.state == 2) {
        accept();
    }
}

void coffer_on_call_control(const TaskMessage *m) {
    const u32 sub = m->length >= 16 ? uimsg_u32(m, 12) : 0xFFFFFFFF;
    const NetOffer *o = offer();
    switch (sub) {
    case 0:
        if (g.state == 2) {
            accept();
        } else if (g.state == 12) {
            leave_for_slot4();
        }
        return;
    case 1:
        (void)sproc_cancel_all_requests();
        return;
    case 3:
        (void)sreq_cancel_user_requests();
        return;
    case 4:
    case 5:
        if (o != nullptr && o->call_type == 6 && o->subtype >= 4 && o->subtype <= 6) {
            (void)coffer_leave(sub == 4 ? 2 : 1);
        }
        return;
    default:
        return;
    }
}

void coffer_on_user_acted(const TaskMessage *) { user_acted(nullptr); }

void coffer_reset(void) { g = State{}; }

void coffer_set_profile_answer_for_tests(u32 value) { g_profile_answer_for_tests = value; }
