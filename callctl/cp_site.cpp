// callctl/cp_site.cpp
#include "callctl/cp_site.h"

// MINIMAL BODY until the trunked site machine is built: every event is dropped, the machine
// stays idle.
void cp_post_site_select(u16, u16) {}
void cp_post_change_request(u32, u32) {}
void cp_post_group_affiliation(const P25GroupAddress &) {}
void cp_post_affiliation_state(u32) {}
void cp_site_post_reg_event(u32) {}
void cp_site_post_reg_finished(u32) {}
void cp_site_post_link_event(u8) {}
void cp_site_post_traffic_release(void) {}
void cp_site_post_link_check(void) {}
void cp_site_post_hunt_found(void) {}
void cp_site_post_update(void) {}
void cp_site_on_link_change(void) {}
void cp_site_on_no_traffic(void) {}
u32 cp_site_is_registering(void) { return 0; }
void cp_site_on_select(u16, u16) {}
void cp_site_on_change_request(u32, u32) {}
void cp_site_on_group(const P25GroupAddress &) {}
void cp_site_on_affiliation_state(u32) {}
void cp_site_on_reg_event(u32) {}
void cp_site_on_reg_finished(void) {}
void cp_site_on_hunt_event(void) {}
void cp_site_on_link_lost(void) {}
void cp_site_on_traffic_release(void) {}
void cp_site_on_link_check(void) {}
void cp_site_on_hunt_found(void) {}
void cp_site_on_update(void) {}
void cp_site_on_restarted(void) {}
void cp_site_on_guard(u8) {}
void cp_site_set_ops(const CpSiteOps &) {}
u32 cp_site_state(void) { return SITE_IDLE; }
u32 cp_site_aff_request_state(void) { return SITE_AFF_NONE; }
u8 cp_site_aff_pending(void) { return 0; }
P25GroupAddress cp_site_aff_group(void) { return P25GroupAddress{}; }
void cp_site_reset_for_tests(void) {}
