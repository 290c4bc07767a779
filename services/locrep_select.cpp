// services/locrep_select.cpp
#include "services/locrep_select.h"

#include "features/feat_persinit.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "location/locrep.h"
#include "services/dreq_client.h"
#include "services/txstat.h"
#include "storage/config_db.h"
#include "storage/config_get.h"

namespace {

constexpr u32 kDb = 1;
constexpr u32 kSystemKindWithEmergencyReports = 6;
u8 g_key;  // the key of the profile in place; 0: none

// The radio services' report client: each report the service decides on becomes a report job
// (job kind 4 for an emergency, else 2); while the radio transmits the service hears "busy" and
// tries again.
void on_report_done(u32 success) {
    locrep_post_report_result(success != 0 ? LOCREP_RESULT_SENT : LOCREP_RESULT_FAILED);
    sreq_post_scan_request();
}
void on_report(const LocationReportRequest *request, const GpsFix *) {
    if (txstat_is_transmitting() != 0) {
        locrep_post_report_result(LOCREP_RESULT_BUSY);
        return;
    }
    const u32 kind = (request->reasons & LOCREP_REASON_EMERGENCY) != 0 ? 4 : 2;
    (void)locrep_request_report(on_report_done, kind, locrep_option_enabled(), 0, nullptr);
}
// An input report (a watched report-input line changed) goes out as an ordinary report job; its
// outcome only lets the scan go on.
void on_input_report(const void *) {
    (void)locrep_request_report([](u32) { sreq_post_scan_request(); }, 2, locrep_option_enabled(),
                                0, nullptr);
}
const LocationReportClient kServicesClient{on_report, on_input_report, nullptr};

}  // namespace

void locrep_load_net_profile(u16 network) {
    if (!db_is_open(kDb)) {
        return;
    }
    const u8 key = cfg_network_option_83(network);
    if (key == g_key) {
        return;
    }
    g_key = key;
    LocationReportProfile profile{};
    locrep_profile_input_defaults(&profile);
    locrep_unregister_client();
    if (key != 0 && locrep_read_profile(&profile, key, 1, locrep_service_enabled()) != 0) {
        if (cfg_network_system_kind(network) != kSystemKindWithEmergencyReports) {
            profile.on_emergency = 0;
        }
        if (locrep_apply_profile(&profile) == 0 || locrep_register_client(&kServicesClient) == 0) {
            evlog_record(LOCREP_EVLOG_APPLY_FAILED, SYS_HERE(), key, 0);
        }
    } else if (locrep_apply_profile(nullptr) == 0) {
        evlog_record(LOCREP_EVLOG_APPLY_FAILED, SYS_HERE(), key, 0);
    }
    feat_persinit_notify(2);
}

const LocationReportClient *locrep_services_client(void) { return &kServicesClient; }

void locrep_load_net_profile_reset_for_tests(void) { g_key = 0; }

// MINIMAL BODY until the location-report profile selection is built: the network's profile is
// not changed here.
void locrep_select_profile(u16, u8) {}
