// system/wire_site.cpp: the trunked site machine's way to the trunking layer (CpSiteOps): the
// control-channel hunt, the site table, the trunking link and its quality log.
//
// The site machine's requests and what answers them:
// - the hunt states it sets (INITIALISE, STOPPED, UNLOCKED) are the hunt's own; INITIALISE first
//   stops what the hunt runs (a scan, a measurement, a tuning) through its deferral, so a restart
//   that arrives in the middle of a search starts it over instead of running beside it;
// - stopping the hunt with a completion is the hunt's deferral;
// - the search for the selected trunked channel starts the trunked channel mode, which loads the
//   network's trunking configuration and, once call control has the channel, the site list; it
//   then enables the hunt and reports the channel found (the hunt begins when the machine, on
//   that report, asks for INITIALISE);
// - its site selections of kind 0, 3 and 4 are the hunt's reacquisition with those reasons (give
//   the channel up, prefer the secondary control channels, stay on the current site);
// - resetting the site marks clears the short-scan candidates;
// - the traffic test reads the link's secondary word; the quality log takes its records;
// - the registration guard that a site found on the control channel starts is the trunked
//   mode's site-acquisition watchdog (40 s when the configuration asks for it; it tells the
//   affiliation when the site is still not known by then), and stopping the guard deletes it.
// The entries no trunking operation answers yet (the site cursor, the site-valid mark, the link
// kind and flags, the registration layer, the group and the P25 application services) keep the
// machine's stand-ins.
#include <cstring>

#include "callctl/chan_record.h"
#include "callctl/cp_reg.h"
#include "callctl/cp_site.h"
#include "p25sig/trunking/cc_hunt.h"
#include "p25sig/trunking/site_table.h"
#include "p25sig/trunking/trunk_link.h"
#include "p25sig/trunking/trunk_mode.h"
#include "p25sig/trunking/trunk_qos.h"
#include "system/wiring.h"

namespace {

void hunt_set_state(u32 state) {
    if (state == SITE_HUNT_INITIALISE) {
        cc_hunt_defer(cc_hunt_restart);
        return;
    }
    cc_hunt_set_state(state);
}

void hunt_search(u16 network, u16) { trunk_mode_start(network); }

void site_select(u32 kind) { cc_hunt_reacquire(kind); }

void qos_log(u32 kind) { qos_log_write(static_cast<u8>(kind)); }

// The watchdog reads its configuration itself.
void reg_guard_start(u32) { trunk_watchdog_arm(); }

}  // namespace

void sys_wire_site(void) {
    cp_site_set_ops({
        .hunt_set_state = hunt_set_state,
        .hunt_search = hunt_search,
        .hunt_stop = cc_hunt_defer,
        .hunt_state = cc_hunt_get_state,
        .site_select = site_select,
        .site_marks_reset = site_clear_candidates,
        .link_timer_restart = trunk_post_link_restart,
        .traffic_kind = trunk_get_link_secondary_word,
        .reg_guard_start = reg_guard_start,
        .reg_guard_stop = trunk_watchdog_delete,
        .qos_log = qos_log,
        .call_talkgroup = cp_get_call_talkgroup,
    });
}
