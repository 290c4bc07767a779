// system/wire_reg.cpp
#include <cstring>

#include "callctl/chan_ctx.h"
#include "callctl/cp_reg.h"
#include "callctl/cp_tx.h"
#include "p25sig/requests/reg_link.h"
#include "p25sig/requests/treq.h"
#include "p25sig/trunking/follow.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "services/dreq_client.h"
#include "services/p25app_reg.h"
#include "system/wiring.h"

namespace {

// Call control's registration report becomes the PERS task's registration record. The status
// word carries the site (bit 8 marks a record from a registration) and the second word the RFSS,
// so a held registration never reads as zero.
void post_report(const CpRegReport &r) {
    RegistrationRecord rec{};
    rec.status = static_cast<u16>(0x100 | (r.site_id & 0xFF));
    rec.registration_word = r.rfss_id;
    rec.system_id = r.system_id;
    rec.wacn = r.wacn;
    rec.assigned_unit_id = r.registered_unit;
    rec.unit_address = r.own;
    rec.network_index = r.network_index;
    rec.system_class = r.visited;
    p25app_post_registration(rec);
}

void post_affiliation(const CpAffRecord &r) {
    p25app_post_affiliation(GroupAffiliationRecord{r.talkgroup, r.announcement, r.address});
}

void post_invalid(u8 flag) {
    if (flag != 0) {
        p25app_post_deregistration(0);
    }
}

u32 use_assigned_id(void) { return p25app_use_assigned_id() ? 1 : 0; }
u32 registration_valid(void) { return p25app_registration_valid() ? 1 : 0; }

// The traffic-channel follow (CP task) reaches the P25 application services in the PERS task:
// its target, its status byte (link status 1 + the byte's flag) and its reset (link status 0).
void follow_target_call(void *) { p25app_follow_target(); }
void follow_request_target(void) { msg_post_call(TASK_PERS, follow_target_call); }

void follow_status_call(void *payload) {
    u32 s;
    std::memcpy(&s, payload, sizeof s);
    p25app_set_link_status(s);
}
void follow_status(u8 value) {
    const u32 state = value != 0 ? 2 : 1;
    void *p = msg_alloc_call(TASK_PERS, follow_status_call, sizeof state);
    std::memcpy(p, &state, sizeof state);
    msg_post(TASK_PERS);
}

void follow_reset_call(void *) { p25app_set_link_status(0); }
void follow_services_reset(void) { msg_post_call(TASK_PERS, follow_reset_call); }

}  // namespace

void sys_wire_requests(void) {
    follow_set_services({follow_request_target, follow_status, follow_services_reset});
    // Every single block the request queue hands to call control reports back to the queue.
    cp_tx_set_tsbk_callbacks(treq_post_tx_done, treq_post_tx_failed);
    // The queue and the builders read the registration state of the P25 application services; the
    // access client asks the service-request manager for packet-data channel access off trunked
    // service and lets a suspended scan resume afterwards.
    TreqAppOps app{};
    app.use_assigned_id = use_assigned_id;
    app.working_unit_id = p25app_get_working_unit_id;
    app.working_talkgroup = p25app_get_working_talkgroup;
    app.registration_valid = registration_valid;
    app.data_access = sreq_request_data_access;
    app.scan_resume = sreq_post_scan_request;
    treq_set_app_ops(app);
    // Call control's registration layer sends through the builders, hears the registry and
    // reports to the P25 application services.
    CpRegOps reg = reg_link_ops();
    reg.app_reg_invalid = post_invalid;
    reg.app_reg_report = post_report;
    reg.app_affiliation = post_affiliation;
    reg.app_affiliation_failed = p25app_post_affiliation_failed;
    cp_reg_set_ops(reg);
    // The authentication responder answers a demand through the builders.
    cp_auth_set_ops(auth_link_ops());
}
