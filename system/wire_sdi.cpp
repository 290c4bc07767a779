// system/wire_sdi.cpp: what the serial data interface and call control's trunking status records
// reach of the folders beside them.
#include <cstring>

#include "callctl/cp_status.h"
#include "callctl/chan_ctx.h"
#include "callctl/cp_task.h"
#include "callctl/rfctl.h"
#include "callctl/sess.h"
#include "hooks/heap.h"
#include "features/feat_flags.h"
#include "features/feat_lines.h"
#include "features/feat_pers.h"
#include "features/feat_rxmode.h"
#include "features/feat_selection.h"
#include "features/signalling/systab.h"
#include "keys/keystore.h"
#include "p25sig/requests/treq_build.h"
#include "p25sig/trunking/p25rx_decide.h"
#include "p25sig/trunking/site_table.h"
#include "p25sig/trunking/trunk_home.h"
#include "p25sig/trunking/trunk_site.h"
#include "location/gps_fix.h"
#include "radio_hw/audio_levels.h"
#include "radio_hw/dsp_cmd.h"
#include "radio_hw/rf_level.h"
#include "services/dreq_client.h"
#include "services/ids_secure.h"
#include "services/sreq.h"
#include "runtime/timer.h"
#include "storage/config_get.h"
#include "storage/config_read.h"
#include "runtime/task.h"
#include "serial/sci_calls.h"
#include "serial/sci_frame.h"
#include "serial/sdi.h"
#include "storage/config_db.h"
#include "system/wiring.h"

namespace {

// Configuration fields the interface reads.
constexpr u32 F_PROFILE_TX = 0x1050F, F_PROFILE_RX = 0x10510, F_PROFILE_MODE = 0x10511,
              F_PROFILE_NETWORKS = 0x10518, F_PROFILE_NO_TONES = 0x10521,
              F_EXTENDED = 0x11902, F_CHANNEL_ID = 0x1CA02, F_KEY_REFERENCE = 0x1DE01;
constexpr u32 SDI_SERVICE_KIND = 10;

bool db_ready(void) { return db_initialised() && db_is_open(1); }

// A field's value at an instance, 0 when the configuration does not hold it.
u32 field_at(u32 id, u16 instance) {
    if (!db_ready() || instance >= db_record_count(nullptr, id) ||
        db_field_element_count(nullptr, id, instance) == 0) {
        return 0;
    }
    return db_read_field(nullptr, id, instance, 0, 32, false, false);
}

// The first instance of a field whose value equals value.
u32 find_instance(u32 id, u32 value, u16 *index) {
    if (!db_ready()) {
        return 0;
    }
    const u16 count = db_record_count(nullptr, id);
    for (u16 i = 0; i < count; ++i) {
        if (db_field_element_count(nullptr, id, i) != 0 &&
            db_read_field(nullptr, id, i, 0, 32, false, false) == value) {
            *index = i;
            return 1;
        }
    }
    return 0;
}

// The data request's operations: the start (established) posts 0x0C35; completion, refusal,
// the end by an event and the release only record their event.
void sdi_service_ops_start(void *, u32) { sdi_data_op(0, 0); }
void sdi_service_ops_complete(u32, u32, void *, u32 result) { sdi_data_op(1, result); }
void sdi_service_ops_refused(u32, u32, void *) { sdi_data_op(2, 0); }
u32 sdi_service_ops_release(void *) {
    sdi_data_op(4, 0);
    return 1u;
}
void sdi_service_ops_on_end(void *) { sdi_data_op(3, 0); }
const ServiceOps kSdiServiceOps = {
    .start = sdi_service_ops_start,
    .complete = sdi_service_ops_complete,
    .filter_event = nullptr,
    .consult = nullptr,
    .refused = sdi_service_ops_refused,
    .release = sdi_service_ops_release,
    .on_end = sdi_service_ops_on_end,
    .select_query = nullptr,
};

void sdi_ops_post_ui_event(u32 event, u32 value) { feat_post_ui_event(event, value, 0, 1); }
u32 sdi_ops_data_status(SdiDataStatus *out) {
    DataRequestStatus st{};
    if (sreq_get_data_status(&st) == 0) {
        return 0u;
    }
    *out = {1, st.target_state, st.target, st.target_state};
    return 1u;
}
u32 sdi_ops_profile_settings(u16 profile, u32 *tx, u32 *rx, u32 *mode) {
    if (!db_ready()) {
        return 0u;
    }
    *tx = field_at(F_PROFILE_TX, profile);
    *rx = field_at(F_PROFILE_RX, profile);
    *mode = field_at(F_PROFILE_MODE, profile) & 0xFF;
    return 1u;
}
u32 sdi_ops_open_data_request(const SdiDataStatus *status, u32 *request_id) {
    // The manager answers whether the request is still in its hands; the established
    // request reports itself through the start operation.
    if (sreq_submit(status->profile, SDI_SERVICE_KIND, 4, 1, nullptr, &kSdiServiceOps) == 0) {
        return 0u;
    }
    *request_id = SDI_SERVICE_KIND;
    return 1u;
}
void sdi_ops_post_data_event(u32 request_id, u32 event, u32 value, u32) {
    (void)sreq_post_data_event(request_id, event, value, nullptr);
}
void sdi_ops_data_opened(u16 profile) {
    feat_set_current_network(profile, 0);
    feat_rxmode_stop_restart();
    sreq_data_session_update();
}
u32 sdi_ops_extended_flag(void) {
    if (!db_ready()) {
        return 0u;
    }
    const u16 count = db_record_count(nullptr, F_EXTENDED);
    for (u16 i = 0; i < count; ++i) {
        if (field_at(F_EXTENDED, i) != 0) {
            return 1u;
        }
    }
    return 0u;
}
u32 sdi_ops_tones_codes_blocked(u16 profile) {
    return field_at(F_PROFILE_NO_TONES, profile) != 0 ? 1u : 0u;
}
u32 sdi_ops_signalling_allowed(u16 profile) {
    if (!db_ready() || profile >= db_record_count(nullptr, F_PROFILE_NETWORKS) ||
        db_field_element_count(nullptr, F_PROFILE_NETWORKS, profile) != 1) {
        return 0u;
    }
    const u16 network = static_cast<u16>(field_at(F_PROFILE_NETWORKS, profile));
    return cfg_network_system_kind(network) == 1 ? 1u : 0u;
}
void sdi_digits_collected(const u8 *record) {
    u32 count = 0;
    std::memcpy(&count, record, sizeof count);
    sdi_post_digits(count, record + sizeof count);
}
void sdi_ops_register_digits(void) { systab_post_collect_callback(sdi_digits_collected); }
void sdi_ops_dsp_command(u32 command, u32 value) {
    const u16 v = static_cast<u16>(value);
    if (command == 81) {
        dsp_send_cmd81(v);
    } else if (command == 83) {
        dsp_send_cmd83(v);
    } else if (command == 102) {
        dsp_send_cmd102(v);
    }
}
void sdi_ops_set_feature_flag(u32 flag) {
    feat_set_sdi_test_flag(static_cast<u8>(flag != 0 ? 1 : 0));
}
u32 sdi_ops_on_trunked_channel(void) { return chan_get_network_type() == 3 ? 1u : 0u; }
u32 sdi_ops_channel_index_of(u32 identifier, u16 *index) {
    return find_instance(F_CHANNEL_ID, identifier, index);
}
u32 sdi_ops_key_slot(u32 slot, SdiKeySlot *out) {
    const KeyRecord *record = nullptr;
    if (!keystore_get_entry(slot, &record) || record == nullptr) {
        return 0u;
    }
    keystore_get_key_ids(record, &out->keyset, &out->algid, &out->sln, &out->key_id);
    return 1u;
}
u32 sdi_ops_key_index_of(u32 reference, u16 *index) {
    return find_instance(F_KEY_REFERENCE, reference, index);
}
u32 sdi_ops_selected_group_index(void) { return static_cast<u32>(ids_get_selected_group_index()); }
void sdi_ops_mfr_payload(const u8 *bytes12) {
    u16 values[12];
    for (u32 i = 0; i < 12; ++i) {
        values[i] = bytes12[i];
    }
    (void)mfr_send_text_payload(values, 12);
}
u32 sdi_ops_location_fix(SdiFix *out) {
    GpsFix fix{};
    (void)gps_get_current_fix(&fix);
    *out = {fix.status,
            {fix.lat_degrees, fix.lat_minutes, fix.lat_fraction},
            static_cast<u8>(fix.lat_hemisphere),
            {fix.lon_degrees, fix.lon_minutes, fix.lon_fraction},
            static_cast<u8>(fix.lon_hemisphere)};
    return 1u;
}
u32 sdi_ops_rssi_raw(void) {
    RfRssiRaw raw{};
    rf_get_rssi_raw(&raw);
    return static_cast<u32>(raw.first);
}
u32 sdi_ops_dsp_metric_b(void) { return static_cast<u32>(p25rx_get_dsp_metric_b()); }
u32 sdi_ops_dsp_metric_2(void) { return static_cast<u32>(p25rx_get_dsp_metric_c()); }
u32 sdi_ops_channel_word(void) { return rf_get_channel_word(nullptr); }
void sdi_ops_send_chan_params(const SdiChanParams *p) {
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
}
u32 sdi_ops_read_chan_params(const TaskMessage *answer, SdiChanParams *out) {
    if (answer->length < sizeof(CpChanParamsMsg)) {
        return 0u;
    }
    CpChanParamsMsg m;
    std::memcpy(&m, answer, sizeof m);
    *out = {m.set, m.tx_nac, m.rx_nac, m.talkgroup, m.target_unit, m.own_unit,
            m.mfid, m.lsd, m.tx_algid, m.tx_keyid, m.call_kind};
    return 1u;
}
void sdi_ops_status_records(u32 kind, u32 on) {
    const u8 flag = static_cast<u8>(on != 0 ? 1 : 0);
    if (kind == 0) {
        cp_status_enable_sites(flag);
    } else if (kind == 1) {
        cp_status_enable_site(flag);
    } else {
        cp_status_enable_reg(flag);
    }
}
const SdiOps kSdiOps = {
    .post_ui_event = sdi_ops_post_ui_event,
    .post_rxmode = feat_post_rxmode,
    .post_k_mode = rfctl_post_k_setting,
    .data_status = sdi_ops_data_status,
    .profile_settings = sdi_ops_profile_settings,
    .open_data_request = sdi_ops_open_data_request,
    .post_data_event = sdi_ops_post_data_event,
    .data_opened = sdi_ops_data_opened,
    .extended_flag = sdi_ops_extended_flag,
    .tones_codes_blocked = sdi_ops_tones_codes_blocked,
    .signalling_allowed = sdi_ops_signalling_allowed,
    // Call control's digit strings (a u32 count, at most 13, then one byte a digit).
    .register_digits = sdi_ops_register_digits,
    .dsp_command = sdi_ops_dsp_command,
    .set_feature_flag = sdi_ops_set_feature_flag,
    .on_trunked_channel = sdi_ops_on_trunked_channel,
    .network_type = chan_get_network_type,
    .audio_level_byte = audio_get_level_byte,
    .channel_index_of = sdi_ops_channel_index_of,
    .key_slot = sdi_ops_key_slot,
    .key_index_of = sdi_ops_key_index_of,
    .selected_group_index = sdi_ops_selected_group_index,
    .mfr_payload = sdi_ops_mfr_payload,
    .location_fix = sdi_ops_location_fix,
    .rf_status_word = rf_get_status_word,
    .rssi_raw = sdi_ops_rssi_raw,
    .dsp_metric_b = sdi_ops_dsp_metric_b,
    .dsp_metric_2 = sdi_ops_dsp_metric_2,
    .channel_word = sdi_ops_channel_word,
    .sleep_ms = task_sleep_ms,
    .unit_identity_word = db_unit_identity_word,
    .retune = rfctl_post_retune,
    .narrowband_only = rfctl_freq_narrowband_only,
    .tx_frequency = sess_get_tx_frequency,
    .rx_frequency = sess_get_rx_frequency,
    .tx_level = sess_get_tx_level,
    .channel_mode = sess_get_channel_mode,
    .send_chan_params = sdi_ops_send_chan_params,
    .read_chan_params = sdi_ops_read_chan_params,
    .status_records = sdi_ops_status_records,
};

// One entry of the site table as the site record prints it: only entries of the home system or
// of a roaming system. P the site's class, T its control-channel type, S the signal strength last
// measured there, R and A its two access states, V its scan mark.
u32 status_site_entry(u32 index, CpStatusSite *out) {
    const u16 i = static_cast<u16>(index);
    if (index >= SITE_MAX || !site_valid(i) || system_acceptable(site_system_id(i), site_wacn(i)) == 0) {
        return 0;
    }
    *out = {static_cast<u8>(site_rfss_id(i)),
            static_cast<u8>(site_site_id(i)),
            1,
            site_rx_hz(i),
            static_cast<s32>(site_class(i)),
            static_cast<s32>(site_cch_type(i)),
            site_rssi(i),
            static_cast<s32>(site_access_a(i)),
            static_cast<s32>(site_access_b(i)),
            static_cast<s32>(site_scan_mark(i))};
    return 1;
}

u32 cp_status_ops_sci_open(void) { return sci_get_context() != nullptr ? 1u : 0u; }
void cp_status_ops_send_frame(u8 ident, u16 length, const u8 *text) {
    sci_send_frame(sci_get_context(), ident, length, reinterpret_cast<const char *>(text));
}
void cp_status_ops_send_prompt(void) { sci_send_prompt(sci_get_context()); }
void cp_status_ops_home_system(u32 *wacn, u16 *system_id) {
    const HomeSystem h = trunk_get_home_system();
    *wacn = h.wacn;
    *system_id = h.system_id;
}
u8 cp_status_ops_site_rfss(void) { return static_cast<u8>(trunk_get_site_rfss_id()); }
u8 cp_status_ops_site_id(void) { return static_cast<u8>(trunk_get_site_id()); }
u8 cp_status_ops_site_lra(void) { return static_cast<u8>(trunk_get_site_lra()); }
u8 cp_status_ops_site_class(void) { return static_cast<u8>(trunk_get_site_service_class()); }
const CpStatusOps kCpStatusOps = {
    .sci_open = cp_status_ops_sci_open,
    .send_frame = cp_status_ops_send_frame,
    .send_prompt = cp_status_ops_send_prompt,
    .home_system = cp_status_ops_home_system,
    .site_count = trunk_site_count,
    .site_entry = status_site_entry,
    .site_status_valid = trunk_site_rfss_seen,
    .site_rfss = cp_status_ops_site_rfss,
    .site_id = cp_status_ops_site_id,
    .site_lra = cp_status_ops_site_lra,
    .site_class = cp_status_ops_site_class,
    .dsp_metric_c = p25rx_get_dsp_metric_c,
    .site_active_net = trunk_site_connected,
};

}  // namespace

void sys_wire_sdi(void) {
    sdi_set_ops(&kSdiOps);
    cp_status_set_ops(&kCpStatusOps);
}
