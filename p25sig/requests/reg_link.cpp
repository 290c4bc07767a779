// p25sig/requests/reg_link.cpp
#include "p25sig/requests/reg_link.h"

#include <cstring>

#include "callctl/cp_chanstate.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "p25sig/requests/treq_build.h"
#include "p25sig/rx/sig_msg.h"
#include "p25sig/trunking/trunk_site.h"

namespace {

// The registration requests wait for their answer and use no access arbitration.
constexpr u8 kAwait = 1;
constexpr u32 kPriority = 0;

u16 g_user;

void on_answer(const SignallingMessage *msg) {
    if (msg == nullptr || (msg->key >> 8) != 0) {
        return;
    }
    const SigPayload &p = msg->payload;
    CpRegAnswer a{};
    a.opcode = static_cast<u8>(msg->key & 0x3F);
    switch (a.opcode) {
    case 0x2C:
        // The registry's own test took it by its source id (the radio's configured unit id);
        // its address is the working unit id the network assigns, which may be another.
        a.response = p.registration.response;
        a.unit = msg->address;
        break;
    case 0x28:
    case 0x2B:
        a.response = p.registration.response;
        a.group = p.registration.group;
        a.announce_group = p.registration.announce_group;
        break;
    case 0x20:
    case 0x27:
        a.service_type = p.response.service_type;
        a.reason = p.response.reason;
        break;
    case 0x24:
        a.function = p.ext_function.function;
        a.source = p.ext_function.site;
        a.source.unit_id = p.ext_function.argument;
        break;
    case 0x31:
        a.source = P25Address{msg->address, p.auth.system, p.auth.wacn};
        std::memcpy(a.seed, p.auth.octets10, sizeof a.seed);
        std::memcpy(a.challenge, p.auth.octets5, sizeof a.challenge);
        break;
    case 0x38: a.octet = p.system_service.value; break;
    default: break;
    }
    cp_reg_post_answer(a);
}

void subscribe(u32 enable) {
    if (enable == 0) {
        if (g_user != 0) {
            sig_disable_user(g_user);
        }
        return;
    }
    if (g_user != 0) {
        sig_enable_user(g_user);
        return;
    }
    g_user = sig_alloc_user();
    for (u8 opcode : REG_LINK_OPCODES) {
        if (sig_register_handler(on_answer, opcode, g_user) == 0) {
            evlog_record(REG_EVLOG_SUBSCRIBE, SYS_HERE(), opcode, 0);
        }
    }
}

void on_result(const RequestResult *r) { cp_reg_post_request_done(r->sequence, r->result); }

u32 send_unit_registration(const P25Address &own) {
    return treq_send_registration(own, on_result, kAwait, kPriority);
}
u32 send_affiliation(u32 unit, const P25GroupAddress &group) {
    return treq_send_affiliation(unit, group, on_result, kAwait, kPriority);
}
u32 send_query_response(u32 unit, u16 talkgroup, u16 announcement) {
    return treq_send_aff_query_resp(unit, talkgroup, announcement, on_result, 0, kPriority);
}
u32 send_location_registration(const P25Address &own, u32 unit, u16 talkgroup, u16 lra,
                               u16 previous_lra, u32 out_of_area) {
    return treq_send_location_reg(own, unit, talkgroup, lra, previous_lra, out_of_area, on_result,
                                  kAwait, kPriority);
}
u32 send_deregistration(const P25Address &own) {
    return treq_send_deregistration(own, on_result, kAwait, kPriority);
}
u32 send_ext_function_response(const P25Address &target, u16 value) {
    return treq_send_ext_function(target, value, on_result, 0, kPriority);
}
void request_done(u32 sequence) { mfr_post_request_done(&sequence); }

static_assert(TREQ_RESULT_GAVE_UP == CP_AUTH_QUEUE_GAVE_UP, "the responder reads the queue's give-up");
void on_auth_result(const RequestResult *r) { cp_auth_post_request_done(r->sequence, r->result); }
u32 send_auth_response(u32 unit, u32 flag, const u8 *response4) {
    return treq_send_auth_response(unit, flag, response4, on_auth_result);
}

CpRegSite current_site(void) {
    return CpRegSite{trunk_get_site_wacn(), trunk_get_site_system_id(), trunk_get_site_rfss_id(),
                     trunk_get_site_id(), trunk_get_site_lra()};
}

// The registered unit (0: none) as the receive decisions read it: a trunked call's audio opens
// only while a registration is in force.
void set_registered_unit(u32 unit) { cp_chanstate_modify()->assigned_unit_id = unit; }

}  // namespace

CpRegOps reg_link_ops(void) {
    CpRegOps o{};
    o.subscribe = subscribe;
    o.send_unit_registration = send_unit_registration;
    o.send_affiliation = send_affiliation;
    o.send_query_response = send_query_response;
    o.send_location_registration = send_location_registration;
    o.send_deregistration = send_deregistration;
    o.send_ext_function_response = send_ext_function_response;
    o.request_done = request_done;
    o.current_site = current_site;
    o.set_registered_unit = set_registered_unit;
    return o;
}

void reg_link_reset_for_tests(void) { g_user = 0; }

CpAuthOps auth_link_ops(void) {
    CpAuthOps o{};
    o.send_response = send_auth_response;
    o.request_done = request_done;
    return o;
}
