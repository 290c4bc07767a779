// p25sig/requests/treq_build.cpp
#include "p25sig/requests/treq_build.h"

#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "p25sig/trunking/trunk_home.h"
#include "p25sig/trunking/trunk_site.h"

namespace {

constexpr u32 kPayloadElementsMax = 12;
constexpr u16 kExtendedLength = 14;

const TreqAppOps &app(void) { return treq_app_ops(); }
u32 own_id(void) { return app().working_unit_id(); }
u8 service_options(void) { return static_cast<u8>(app().service_options()); }
bool emergency(void) { return app().emergency_on() != 0; }
u8 emergency_bit(void) { return emergency() ? 0x80 : 0; }
bool registered_trunked(void) { return app().use_assigned_id() != 0; }
bool trunk_ready(void) { return app().trunk_link_ready() != 0; }

// A target's zero system id or WACN stands for the current network's.
P25Address filled(const P25Address &t) {
    P25Address a = t;
    if (a.system_id == 0) {
        a.system_id = static_cast<u16>(chan_get_system_id());
    }
    if (a.wacn == 0) {
        a.wacn = chan_get_wacn();
    }
    return a;
}

bool on_site(u16 system_id, u32 wacn) {
    return treq_target_on_site(system_id, wacn, system_id, wacn) != 0;
}
bool extended_for(const P25Address &t) { return registered_trunked() && !on_site(t.system_id, t.wacn); }

// Octet writers (one element per octet, big-endian).
struct Writer {
    OutboundRequest *r;
    u32 at;
    Writer &u8_(u32 v) {
        r->payload[at++] = static_cast<u16>(v & 0xFF);
        return *this;
    }
    Writer &u16_(u32 v) { return u8_(v >> 8).u8_(v); }
    Writer &u24(u32 v) { return u8_(v >> 16).u8_(v >> 8).u8_(v); }
    Writer &wacn_system(u32 wacn, u16 system_id) {
        const u32 w = (wacn & 0xFFFFF) << 12 | (system_id & 0xFFFu);
        return u16_(w >> 16).u16_(w);
    }
};
Writer octets_from(OutboundRequest *r, u32 first) { return Writer{r, first}; }

// The extended body: everything from byte 0, zeros up to the length.
Writer extended(OutboundRequest *r, u16 length = kExtendedLength) {
    std::memset(r->payload, 0, sizeof r->payload);
    r->format = TREQ_FORMAT_EXTENDED;
    r->length = length;
    return Writer{r, 0};
}

u32 enqueue(OutboundRequest *r, TreqCallback callback, u32 failure_class = TREQ_CLASS_NONE) {
    r->failure_class = failure_class;
    return treq_enqueue_new(r, callback);
}

u32 group_voice(u32 mfid, TreqCallback callback, u16 talkgroup) {
    OutboundRequest *r = treq_new_request(0x00, mfid, 1, 0);
    octets_from(r, 2).u8_(service_options()).u16_(0).u16_(talkgroup).u24(own_id());
    return enqueue(r, callback, TREQ_CLASS_VOICE);
}

// The rows whose single block is {2-3 word, 4-6 target, 7-9 own id}.
u32 unit_word(u32 opcode, u32 target_unit, u16 word, TreqCallback callback, u8 await, u32 priority) {
    OutboundRequest *r = treq_new_request(opcode, 0, await, priority);
    octets_from(r, 2).u16_(word).u24(target_unit).u24(own_id());
    return enqueue(r, callback);
}

// Status and message updates: the extended body is {own, opcode, word, WACN and system, target}.
u32 addressed_word(u32 opcode, const P25Address &target, u16 word, TreqCallback callback, u8 await,
                   u32 priority) {
    const P25Address t = filled(target);
    if (!extended_for(t)) {
        return unit_word(opcode, t.unit_id, word, callback, await, priority);
    }
    OutboundRequest *r = treq_new_request(opcode, 0, await, priority);
    extended(r).u24(own_id()).u8_(opcode).u16_(word).wacn_system(t.wacn, t.system_id).u24(t.unit_id);
    return enqueue(r, callback);
}

}  // namespace

u32 treq_send_group_voice(TreqCallback callback, u16 talkgroup) {
    return group_voice(0x00, callback, talkgroup);
}

u32 treq_send_group_voice_mfid90(TreqCallback callback, u16 talkgroup) {
    return group_voice(0x90, callback, talkgroup);
}

u32 treq_send_unit_voice(const P25Address &target, TreqCallback callback) {
    const P25Address t = filled(target);
    OutboundRequest *r = treq_new_request(0x04, 0, 1, 0);
    if (extended_for(t)) {
        extended(r).u24(own_id()).u8_(0x04).u8_(service_options()).u8_(0).u8_(0)
            .wacn_system(t.wacn, t.system_id).u24(t.unit_id);
    } else {
        octets_from(r, 2).u8_(service_options()).u8_(0).u24(t.unit_id).u24(own_id());
    }
    return enqueue(r, callback, TREQ_CLASS_VOICE);
}

u32 treq_send_unit_answer(const P25Address &target, u8 answer, TreqCallback callback, u8 await,
                          u32 extended_form) {
    OutboundRequest *r = treq_new_request(0x05, 0, await, 0);
    if (extended_form != 0) {
        extended(r).u24(own_id()).u8_(0x05).u8_(service_options()).u8_(answer).u8_(0)
            .wacn_system(target.wacn, target.system_id).u24(target.unit_id);
    } else {
        octets_from(r, 2).u8_(service_options()).u8_(answer).u24(target.unit_id).u24(own_id());
    }
    return enqueue(r, callback);
}

u32 treq_send_phone_dial(u32 count, const char *digits, TreqCallback callback, u8 await) {
    OutboundRequest *r = treq_new_request(0x08, 0, await, 0);
    const u32 positions = count <= 10 ? 10 : 34;
    const u32 n = count < positions ? count : positions;
    std::memset(r->payload, 0, sizeof r->payload);
    r->format = TREQ_FORMAT_MBT;
    r->length = static_cast<u16>(3 + positions / 2);
    Writer w{r, 0};
    w.u8_(0x08).u8_(n).u8_(emergency() ? 0x84 : 0x04);
    for (u32 i = 0; i < positions; i += 2) {
        const u32 hi = i < n ? digits[i] & 0x0F : 0;
        const u32 lo = i + 1 < n ? digits[i + 1] & 0x0F : 0;
        w.u8_(hi << 4 | lo);
    }
    return enqueue(r, callback, await != 0 ? TREQ_CLASS_VOICE : TREQ_CLASS_NONE);
}

u32 treq_send_phone_answer(u8 answer, TreqCallback callback, u8 await) {
    OutboundRequest *r = treq_new_request(0x0A, 0, await, 0);
    octets_from(r, 2).u8_(4).u8_(answer).u24(0).u24(own_id());
    return enqueue(r, callback);
}

u32 treq_send_data_channel_req(u8 options, u16 value16, u32 flag, TreqCallback callback) {
    OutboundRequest *r = treq_new_request(0x12, 0, 1, 0);
    octets_from(r, 2).u8_(options | 0x10 | (flag != 0 ? 0x50 : 0)).u16_(value16).u16_(0)
        .u24(own_id());
    return enqueue(r, callback);
}

u32 treq_send_data_page_resp(u8 answer, u8 options, u16 value16, u32 flag, TreqCallback callback) {
    OutboundRequest *r = treq_new_request(0x13, 0, 0, 0);
    octets_from(r, 2).u8_(options | 0x10 | (flag != 0 ? 0x50 : 0)).u8_(answer).u16_(value16).u8_(0)
        .u24(own_id());
    return enqueue(r, callback);
}

u32 treq_send_data_reg_req(u8 options, u16 value16, u32 flag, u32 flag2, TreqCallback callback) {
    OutboundRequest *r = treq_new_request(0x14, 0, 1, 0);
    octets_from(r, 2).u8_(options | 0x10 | (flag2 != 0 ? 0x50 : 0)).u16_(value16)
        .u8_(flag != 0 ? 0x80 : 0).u8_(0).u24(own_id());
    return enqueue(r, callback);
}

u32 treq_send_ack(const P25Address &target, u32 target_unit, u32 own_unit, u8 service_type,
                  TreqCallback callback, u32 priority) {
    const P25Address t = filled(target);
    OutboundRequest *r = treq_new_request(0x20, 0, 0, priority);
    if (extended_for(t)) {
        extended(r).u24(own_unit).u8_(0x20).u8_(service_type).wacn_system(t.wacn, t.system_id)
            .u24(t.unit_id);
    } else if (trunk_ready()) {
        octets_from(r, 2).u8_(service_type).u8_(0).u24(target_unit).u24(own_unit);
    } else {
        octets_from(r, 2).u8_(service_type).u8_(0).u24(own_unit).u24(target_unit);
    }
    return enqueue(r, callback);
}

u32 treq_send_ack_to(const P25Address &target, u32 target_unit, u8 service_type,
                     TreqCallback callback, u32 priority) {
    return treq_send_ack(target, target_unit, own_id(), service_type, callback, priority);
}

u32 treq_send_call_alert(const P25Address &target, TreqCallback callback, u8 await, u32 priority) {
    const P25Address t = filled(target);
    OutboundRequest *r = treq_new_request(0x1F, 0, await, priority);
    if (extended_for(t)) {
        extended(r).u24(own_id()).u8_(0x1F).wacn_system(t.wacn, t.system_id).u24(t.unit_id);
    } else {
        octets_from(r, 2).u16_(0).u24(t.unit_id).u24(own_id());
    }
    return enqueue(r, callback);
}

u32 treq_send_cancel(u8 reason, const TreqCancelInfo *info, u8 service_type, u8 await,
                     TreqCallback callback, u32 priority) {
    OutboundRequest *r = treq_new_request(0x23, 0, await, priority);
    bool use_extended = false;
    if (service_type == 4 && info != nullptr) {
        const u16 network = chan_get_network_index();
        auto foreign = [network](u16 system_id, u32 wacn) {
            const bool own = system_id == chan_get_system_id() && wacn == chan_get_wacn();
            return !own && roaming_class_from_config(system_id, wacn, network) != 1;
        };
        use_extended = foreign(info->target.system_id, info->target.wacn) ||
                       foreign(trunk_get_site_system_id(), trunk_get_site_wacn());
    }
    if (use_extended) {
        extended(r).u24(own_id()).u8_(0x23).u8_(0x84).u8_(reason).u8_(0)
            .wacn_system(info->target.wacn, info->target.system_id).u24(info->target.unit_id);
        return enqueue(r, callback);
    }
    Writer w = octets_from(r, 2);
    w.u8_((service_type & 0x3F) | (info != nullptr ? 0x80 : 0)).u8_(reason);
    if (info != nullptr && info->kind == 1) {
        w.u8_(info->octet).u16_(info->value);
    } else if (info != nullptr && info->kind == 2) {
        w.u24(info->target.unit_id);
    } else {
        w.u24(0);
    }
    w.u24(own_id());
    return enqueue(r, callback);
}

u32 treq_send_emergency_alarm(TreqCallback callback, u8 await, u32 priority) {
    OutboundRequest *r = treq_new_request(0x27, 0, await, priority);
    octets_from(r, 2).u24(0).u16_(app().working_talkgroup()).u24(own_id());
    return enqueue(r, callback);
}

u32 treq_send_ext_function(const P25Address &target, u16 function, TreqCallback callback, u8 await,
                           u32 priority) {
    const P25Address t = filled(target);
    OutboundRequest *r = treq_new_request(0x24, 0, await, priority);
    if (extended_for(t)) {
        extended(r).u24(own_id()).u8_(0x24).wacn_system(t.wacn, t.system_id).u16_(function)
            .u24(t.unit_id);
    } else if (trunk_ready()) {
        octets_from(r, 2).u8_(0).u8_(function).u24(t.unit_id).u24(own_id());
    } else {
        octets_from(r, 2).u8_(0).u8_(function).u24(own_id()).u24(t.unit_id);
    }
    return enqueue(r, callback);
}

u32 treq_send_ext_function_cmd(u32 target_unit, u16 function, TreqCallback callback, u8 await,
                               u32 priority) {
    OutboundRequest *r = treq_new_request(0x24, 0, await, priority);
    octets_from(r, 2).u8_(0).u8_(function).u24(own_id()).u24(target_unit);
    return enqueue(r, callback);
}

u32 treq_send_aff_query_resp(u32 unit, u16 talkgroup, u16 announcement, TreqCallback callback,
                             u8 await, u32 priority) {
    OutboundRequest *r = treq_new_request(0x29, 0, await, priority);
    octets_from(r, 2).u8_(emergency_bit()).u16_(announcement).u16_(talkgroup).u24(unit);
    return enqueue(r, callback);
}

u32 treq_send_affiliation(u32 unit, const P25GroupAddress &group, TreqCallback callback, u8 await,
                          u32 priority) {
    P25GroupAddress g = group;
    if (g.system_id == 0) {
        g.system_id = static_cast<u16>(chan_get_system_id());
    }
    if (g.wacn == 0) {
        g.wacn = chan_get_wacn();
    }
    OutboundRequest *r = treq_new_request(0x28, 0, await, priority);
    if (g.wacn == trunk_get_site_wacn()) {
        octets_from(r, 2).u8_(emergency_bit()).u16_(g.system_id & 0xFFF).u16_(g.talkgroup).u24(unit);
        return enqueue(r, callback, TREQ_CLASS_REGISTRATION);
    }
    extended(r).u24(unit).u8_(0x28).wacn_system(g.wacn, g.system_id).u16_(g.talkgroup)
        .u8_(emergency_bit());
    return enqueue(r, callback);
}

u32 treq_send_message_update(const P25Address &target, u16 message, TreqCallback callback,
                             u8 await, u32 priority) {
    return addressed_word(0x1C, target, message, callback, await, priority);
}

u32 treq_send_status_update(const P25Address &target, u16 status, TreqCallback callback, u8 await,
                            u32 priority) {
    return addressed_word(0x18, target, status, callback, await, priority);
}

u32 treq_send_status_query_resp(u32 target_unit, u16 status, TreqCallback callback, u8 await,
                                u32 priority) {
    return unit_word(0x19, target_unit, status, callback, await, priority);
}

u32 treq_send_status_query(u32 target_unit, TreqCallback callback, u8 await, u32 priority) {
    return unit_word(0x1A, target_unit, 0, callback, await, priority);
}

u32 treq_send_radio_monitor(u32 target_unit, u16 value16, TreqCallback callback, u8 await,
                            u32 priority) {
    return unit_word(0x1D, target_unit, value16, callback, await, priority);
}

u32 treq_send_registration(const P25Address &unit, TreqCallback callback, u8 await, u32 priority) {
    OutboundRequest *r = treq_new_request(0x2C, 0, await, priority);
    octets_from(r, 2).u8_(emergency_bit() | (app().capability_flag() != 0 ? 0x60 : 0x40))
        .wacn_system(unit.wacn, unit.system_id).u24(unit.unit_id);
    return enqueue(r, callback, TREQ_CLASS_REGISTRATION);
}

u32 treq_send_deregistration(const P25Address &unit, TreqCallback callback, u8 await,
                             u32 priority) {
    OutboundRequest *r = treq_new_request(0x2B, 0, await, priority);
    octets_from(r, 2).u8_(0).wacn_system(unit.wacn, unit.system_id).u24(unit.unit_id);
    r->option = 0;
    return enqueue(r, callback);
}

u32 treq_send_location_reg(const P25Address &target, u32 unit, u16 talkgroup, u16 system_a,
                           u16 system_b, u32 flag, TreqCallback callback, u8 await, u32 priority) {
    OutboundRequest *r = treq_new_request(0x2D, 0, await, priority);
    const u8 capability = app().capability_flag() != 0 ? 0x60 : 0x40;
    if (system_a == system_b) {
        octets_from(r, 2).u8_(emergency_bit() | capability).u8_(0).u8_(system_a).u16_(talkgroup)
            .u24(unit);
        return enqueue(r, callback, TREQ_CLASS_REGISTRATION);
    }
    Writer w = extended(r, flag != 0 ? kExtendedLength : 26);
    w.u24(unit).u8_(0x2D).wacn_system(target.wacn, target.system_id).u24(target.unit_id)
        .u8_(system_b).u16_(talkgroup);
    if (flag == 0) {
        w.u8_(capability | emergency_bit());
    }
    return enqueue(r, callback);
}

u32 treq_send_auth_response(u32 unit, u32 flag, const u8 *response4, TreqCallback callback) {
    OutboundRequest *r = treq_new_request(0x38, 0, 1, 26);
    const u16 system_id = static_cast<u16>(chan_get_system_id());
    const u32 wacn = chan_get_wacn();
    if (trunk_get_site_system_id() == system_id && trunk_get_site_wacn() == wacn) {
        Writer w = octets_from(r, 2);
        w.u8_(flag != 0 ? 1 : 0);
        for (u32 i = 0; i < 4; ++i) {
            w.u8_(response4[i]);
        }
        w.u24(unit);
        return enqueue(r, callback);
    }
    Writer w = extended(r, 15);
    w.u24(app().registration_valid() != 0 ? own_id() : unit).u8_(0x38)
        .wacn_system(trunk_get_site_wacn(), trunk_get_site_system_id()).u24(unit);
    for (u32 i = 0; i < 4; ++i) {
        w.u8_(response4[i]);
    }
    return enqueue(r, callback);
}

u32 mfr_send_short_message(TreqCallback callback, u16 value16, u8 value8, u8 await, u32 priority) {
    OutboundRequest *r = treq_new_request(0x01, 0x90, await, priority);
    octets_from(r, 2).u8_(2).u8_(value8).u16_(value16).u8_(0).u24(own_id());
    return enqueue(r, callback);
}

u32 mfr_send_text_payload(const u16 *values, u32 count) {
    if (count > kPayloadElementsMax) {
        evlog_record(TREQ_EVLOG_PAYLOAD_LONG, SYS_HERE(), count, 0);
        count = kPayloadElementsMax;
    }
    if (count == 0) {
        return 0;  // nothing to send: an empty request would stop the queue
    }
    auto *r = static_cast<OutboundRequest *>(mem_alloc(sizeof(OutboundRequest)));
    std::memset(r, 0, sizeof *r);
    r->option = 1;
    for (u32 i = 0; i < count; ++i) {
        r->payload[i] = values[i];
    }
    r->length = static_cast<u16>(count);
    return treq_enqueue_new(r, nullptr);
}
