// system/wire_features.cpp: what the radio features reach of the folders beside them: the radio
// services' data-access arbitration and scan resumption for the operation registry, the channel
// context's network type for its diagnostics, and the audio side for the channel-mode switch.
#include "callctl/chan_ctx.h"
#include "features/feat_appf.h"
#include "features/feat_opreg.h"
#include "features/feat_tprof_feature.h"
#include "features/signalling/systab.h"
#include "p25sig/services/svc.h"
#include "radio_hw/audio_path.h"
#include "radio_hw/audio_route.h"
#include "radio_hw/plat_sel.h"
#include "services/dreq_client.h"
#include "services/p25app_ready.h"
#include "system/wiring.h"

namespace {

// The radio services' registry-idle operations, their pending-event query, their packet-data
// wait and the P25 emergency mode are not built yet: their entries stay empty (0, nothing).
constexpr OpRegServiceOps kRegistryOps{
    .registry_idle_a = nullptr,
    .registry_idle_b = nullptr,
    .network_type = chan_get_network_type,
    .cp_event_pending = nullptr,
};

constexpr AppfServiceOps kAppfOps{
    .data_access = sreq_request_data_access,
    .scan_request = sreq_post_scan_request,
    .cp_event_pending = nullptr,
    .end_pdata_wait = nullptr,
    .emergency_on = nullptr,
};

// The output selection, the scan controller's pause and the class-1 reset are not built yet.
constexpr SystabOps kSystabOps{
    .participant_active = audio_participant_set_active,
    .route_group = audio_route_elem_set,
    .output_update = nullptr,
    .apply_side_a = audio_apply_routes_a,
    .scan_pause = nullptr,
    .post_reset = nullptr,
};

}  // namespace

void sys_wire_features(void) {
    feat_opreg_set_service_ops(&kRegistryOps);
    feat_appf_set_service_ops(&kAppfOps);
    systab_set_ops(&kSystabOps);
    // The alert timer's availability, alert target and the supplementary services' inputs.
    static const FeatTprofOps tprof = {p25app_trunk_link_ready, svc_net_flag_enabled,
                                       plat_get_active_sel_id, svc_register_alert_inputs};
    feat_tprof_set_ops(&tprof);
}
