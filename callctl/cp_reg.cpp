// callctl/cp_reg.cpp
#include "callctl/cp_reg.h"

#include "callctl/p25_receivers.h"

// MINIMAL BODY until the registration and affiliation machine is built: nothing registers.
void cp_reg_reset(void) {}
void cp_reg_site_changed(const P25GroupAddress &) {}
void cp_reg_change(u32) {}
void cp_reg_event(u32) {}
u32 cp_reg_state(void) { return REG_IDLE; }
u32 cp_reg_get_unit(void) { return 0; }
u32 cp_reg_is_registered(void) { return 0; }
u16 cp_get_call_talkgroup(void) { return 0; }
u16 cp_reg_get_announcement(void) { return 0; }
P25GroupAddress cp_reg_get_affiliation(void) { return P25GroupAddress{}; }
void cp_reg_post_exempt(u8) {}
void cp_reg_load_exempt(void) { ++p25_receiver_log().reg_loads; }
u8 cp_reg_get_exempt(void) { return 0; }

// MINIMAL BODY until the registration signalling client is built: nothing is sent; every request
// completes at once with status 1.
void cp_reg_attach(CpRegClient) {}
void cp_reg_detach(void) {}
void cp_reg_send_unit_registration(CpRegDone done, const P25Address &) { done(REG_KIND_UNIT, 1); }
void cp_reg_send_affiliation(CpRegDone done, u32, const P25GroupAddress &) {
    done(REG_KIND_AFFILIATION, 1);
}
void cp_reg_send_query_response(CpRegDone done, u32, u16, u16) { done(REG_KIND_QUERY_RESPONSE, 1); }
void cp_reg_send_location_registration(CpRegDone done, const P25Address &, u32, u16, u16, u16, u32) {
    done(REG_KIND_LOCATION, 1);
}
void cp_reg_send_deregistration(CpRegDone done, const P25Address &) {
    done(REG_KIND_DEREGISTRATION, 1);
}
u32 cp_reg_finish_pending(void) { return 0; }
void cp_reg_on_answer(const CpRegAnswer *) {}
void cp_reg_post_answer(const CpRegAnswer &) {}
void cp_reg_post_request_done(u32, u32) {}
void cp_reg_on_request_done(u32, u32) {}
u32 cp_reg_rereg_period_min(void) { return 0; }
void cp_reg_set_ops(const CpRegOps &) {}
void cp_reg_reset_for_tests(void) {}
