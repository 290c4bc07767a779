// system/wire_sdi.cpp: what the serial data interface and call control's trunking status records
// reach of the folders beside them.
#include <cstring>

#include "callctl/cp_status.h"
#include "callctl/cp_task.h"
#include "callctl/rfctl.h"
#include "callctl/sess.h"
#include "hooks/heap.h"
#include "features/feat_lines.h"
#include "features/feat_rxmode.h"
#include "p25sig/trunking/p25rx_decide.h"
#include "p25sig/trunking/trunk_home.h"
#include "p25sig/trunking/trunk_site.h"
#include "location/gps_fix.h"
#include "radio_hw/dsp_cmd.h"
#include "radio_hw/rf_level.h"
#include "services/ids_secure.h"
#include "runtime/task.h"
#include "serial/sci_calls.h"
#include "serial/sci_frame.h"
#include "serial/sdi.h"
#include "storage/config_db.h"
#include "system/wiring.h"

namespace {

const SdiOps kSdiOps = {
    .post_ui_event = [](u32 event, u32 value) { feat_post_ui_event(event, value, 0, 1); },
    .post_rxmode = feat_post_rxmode,
    .dsp_command =
        [](u32 command, u32 value) {
            const u16 v = static_cast<u16>(value);
            if (command == 81) {
                dsp_send_cmd81(v);
            } else if (command == 83) {
                dsp_send_cmd83(v);
            } else if (command == 102) {
                dsp_send_cmd102(v);
            }
        },
    .selected_group_index = [] { return static_cast<u32>(ids_get_selected_group_index()); },
    .location_fix =
        [](SdiFix *out) {
            GpsFix fix{};
            (void)gps_get_current_fix(&fix);
            *out = {fix.status,
                    {fix.lat_degrees, fix.lat_minutes, fix.lat_fraction},
                    static_cast<u8>(fix.lat_hemisphere),
                    {fix.lon_degrees, fix.lon_minutes, fix.lon_fraction},
                    static_cast<u8>(fix.lon_hemisphere)};
            return 1u;
        },
    .dsp_metric_b = [] { return static_cast<u32>(p25rx_get_dsp_metric_b()); },
    .unit_identity_word = db_unit_identity_word,
    .retune = rfctl_post_retune,
    .narrowband_only = rfctl_freq_narrowband_only,
    .tx_frequency = sess_get_tx_frequency,
    .rx_frequency = sess_get_rx_frequency,
    .tx_level = sess_get_tx_level,
    .channel_mode = sess_get_channel_mode,
    .send_chan_params =
        [](const SdiChanParams *p) {
            auto *m = static_cast<CpChanParamsMsg *>(mem_calloc(1, sizeof(CpChanParamsMsg)));
            m->head.kind = MSG_KIND_BUILT;
            m->head.length = sizeof(CpChanParamsMsg);
            m->set = p->set;
            m->tx_nac = p->tx_nac;
            m->rx_nac = p->rx_nac;
            m->talkgroup = p->talkgroup;
            m->target_unit = p->target_id;
            m->own_unit = p->source_id;
            m->mfid = p->mfid;
            m->lsd = p->lsd;
            m->tx_algid = p->algid;
            m->tx_keyid = p->key_id;
            m->call_kind = p->crypto_mode;
            msg_send(TASK_CP, CP_MSG_CHAN_PARAMS, &m->head);
        },
    .read_chan_params =
        [](const TaskMessage *answer, SdiChanParams *out) {
            if (answer->length < sizeof(CpChanParamsMsg)) {
                return 0u;
            }
            CpChanParamsMsg m;
            std::memcpy(&m, answer, sizeof m);
            *out = {m.set, m.tx_nac, m.rx_nac, m.talkgroup, m.target_unit, m.own_unit,
                    m.mfid, m.lsd, m.tx_algid, m.tx_keyid, m.call_kind};
            return 1u;
        },
};

// The site table of the trunking layer is read entry by entry once it keeps one; until then the
// site list is the home system record alone.
const CpStatusOps kCpStatusOps = {
    .sci_open = [] { return sci_get_context() != nullptr ? 1u : 0u; },
    .send_frame = [](u8 ident, u16 length, const u8 *text) { sci_send_frame(sci_get_context(), ident, length, reinterpret_cast<const char *>(text)); },
    .send_prompt = [] { sci_send_prompt(sci_get_context()); },
    .home_system =
        [](u32 *wacn, u16 *system_id) {
            const HomeSystem h = trunk_get_home_system();
            *wacn = h.wacn;
            *system_id = h.system_id;
        },
    .site_status_valid = trunk_site_rfss_seen,
    .site_rfss = [] { return static_cast<u8>(trunk_get_site_rfss_id()); },
    .site_id = [] { return static_cast<u8>(trunk_get_site_id()); },
    .site_lra = [] { return static_cast<u8>(trunk_get_site_lra()); },
    .site_class = [] { return static_cast<u8>(trunk_get_site_service_class()); },
    .dsp_metric_c = p25rx_get_dsp_metric_c,
    .site_active_net = trunk_site_connected,
};

}  // namespace

void sys_wire_sdi(void) {
    sdi_set_ops(&kSdiOps);
    cp_status_set_ops(&kCpStatusOps);
}
