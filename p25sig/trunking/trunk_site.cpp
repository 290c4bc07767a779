// p25sig/trunking/trunk_site.cpp
#include "p25sig/trunking/trunk_site.h"

namespace {
u32 g_known;
SiteIdentity g_identity{0xFFFFFFFFu, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0xFFFF, 0,
                        0xFF, 0xFFFF, 0xFF, 0xFFFF};
}  // namespace

// MINIMAL BODY until the site broadcasts and listeners are built: no site is known unless a test
// says so; the broadcasts are ignored and listeners are never called.
u32 trunk_cch_type_of(u32 service_class) {
    return (service_class & 0x100) != 0 ? 2 : (service_class & 1);
}
void trunk_broadcasts_init(void) {}
u32 trunk_get_site_wacn(void) { return g_identity.wacn; }
u16 trunk_get_site_system_id(void) { return g_identity.system_id; }
u16 trunk_get_site_lra(void) { return g_identity.lra; }
u16 trunk_get_site_rfss_id(void) { return g_identity.rfss_id; }
u16 trunk_get_site_id(void) { return g_identity.site_id; }
u16 trunk_get_site_service_class(void) { return g_identity.service_class; }
u16 trunk_get_site_nac(void) { return g_identity.nac; }
u32 trunk_site_net_seen(void) { return 0; }
u32 trunk_site_rfss_seen(void) { return 0; }
u8 trunk_get_site_explicit(void) { return 0; }
u16 trunk_get_cc_channel_a(void) { return 0xFFFF; }
u16 trunk_get_cc_channel_b(void) { return 0xFFFF; }
u32 trunk_site_known(void) { return g_known; }
u32 trunk_site_connected(void) { return 0; }
u32 trunk_is_current_site(u32, u16, u16, u16) { return 0; }
const SiteIdentity &trunk_site_identity(void) { return g_identity; }
void trunk_set_connection_observer(TrunkConnectionObserver) {}
void trunk_clear_site(void) {}
void trunk_post_site_report(void) {}
void trunk_post_current_site(bool) {}
void trunk_on_rfss_status(const SignallingMessage *) {}
void trunk_on_net_status(const SignallingMessage *) {}
void trunk_on_adjacent_status(const SignallingMessage *) {}
void trunk_on_secondary_cc(const SignallingMessage *) {}
u32 trunk_add_listener(const TrunkListenerOps *) { return 0; }
void trunk_remove_listener(u32) {}
void trunk_post_traffic_request(const TrunkTrafficRequest *) {}
void trunk_post_traffic_release(u32, u32) {}
void trunk_listeners_init(void) {}
void trunk_listeners_on_traffic(u32) {}
void trunk_listeners_on_control(void) {}
void trunk_listeners_traffic_left(void) {}
void trunk_site_set_known_for_tests(u32 known) { g_known = known; }
void trunk_site_reset_for_tests(void) { g_known = 0; }
u32 trunk_current_site_posts(void) { return 0; }
