// services/ids_group.cpp
#include "services/ids_group.h"

#include <atomic>
#include <cstring>

#include "callctl/cp_chansel.h"
#include "callctl/cp_site.h"
#include "features/feat_appf.h"
#include "features/feat_inhibit.h"
#include "features/feat_opreg.h"
#include "features/feat_uimsg.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "net/dsvc_access.h"
#include "p25sig/requests/treq.h"
#include "p25sig/trunking/p25rx_decide.h"
#include "p25sig/trunking/trunk_site.h"
#include "platform/byteorder.h"
#include "radio_hw/dsp_cmd.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "services/ids_secure.h"
#include "services/p25app_reg.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"
#include "storage/nv_store.h"
#include "ui/screens/talkgroup_list.h"

namespace {

constexpr u32 kFieldTalkgroup = 0x1CA02;
constexpr u32 kFieldSystem = 0x1CA01;
constexpr u32 kFieldWacn = 0x1CA00;
constexpr u32 kLossField = 0x12626;

struct State {
    u16 group_record;
    P25GroupAddress pending;
    P25GroupAddress posted;
    Timer *affiliation_timer;
    std::atomic<u32> affiliation_gen;
    u8 link_known;
    u32 link_state;
    Timer *loss_timer;
    std::atomic<u32> loss_gen;
};
State g;

template <std::atomic<u32> State::*Gen>
void post_if_current(MsgCallFn fn) {
    const u32 gen = (g.*Gen).load();
    void *p = msg_alloc_call(TASK_PERS, fn, sizeof gen);
    std::memcpy(p, &gen, sizeof gen);
    msg_post(TASK_PERS);
}
template <std::atomic<u32> State::*Gen>
bool current(void *payload) {
    u32 gen;
    std::memcpy(&gen, payload, sizeof gen);
    return gen == (g.*Gen).load();
}

void post_affiliation(void) { cp_post_group_affiliation(g.posted); }

void on_affiliation_expiry(void *payload) {
    if (current<&State::affiliation_gen>(payload)) {
        post_affiliation();
    }
}

void send_status(void) {
    auto *m = static_cast<IdsTrunkStatusMsg *>(mem_alloc(sizeof(IdsTrunkStatusMsg)));
    std::memset(m, 0, sizeof *m);
    m->head.length = sizeof *m;
    m->head.kind = MSG_KIND_BUILT;
    const bool registered = p25app_registration_valid();
    const bool trunked = chan_get_network_type() == 3;
    m->registration_word = p25app_get_registration_word();
    m->registration_status = p25app_get_registration_status();
    m->pending_talkgroup = g.pending.talkgroup;
    if (registered) {
        const P25SiteWord site = p25app_get_site_word();
        m->site_value = site.flag;
        m->site_word = site.word;
        m->link_state = g.link_state;
    }
    if (!trunked) {
        m->link_class = 3;
    } else if (p25app_get_site_flag() != 0) {
        m->link_class = 1;
    } else if (registered) {
        m->link_class = 0;
    } else if (p25app_link_status_set()) {
        m->link_class = 2;
    } else {
        m->link_class = 4;
    }
    msg_send(TASK_PERS, IDS_MSG_TRUNK_STATUS, &m->head);
}

void on_loss_expiry(void *payload) {
    if (!current<&State::loss_gen>(payload)) {
        return;
    }
    g.link_known = 0;
    send_status();
    g.link_state = 0;
    uimsg_send_1c86(0, 4);
    // The link stays lost: the P25 application's periodic channel return runs when configured.
    p25app_chan_return_update();
}

u32 loss_ms(void) {
    if (!db_initialised() || !db_is_open(1) || !db_has_instance(nullptr, kLossField, 0) ||
        db_field_element_count(nullptr, kLossField, 0) == 0) {
        return 0;
    }
    return db_read_field(nullptr, kLossField, 0, 0, 8, false, false) * 1000;
}

void write_selection(u16 profile, u16 record) {
    u8 image[4];
    be16_put(image, profile);
    be16_put(image + 2, record);
    if (nv_begin()) {
        nv_write(NV_ITEM_GROUP_SELECTION, image, sizeof image);
        nv_end(nullptr);
    }
}

}  // namespace

void ids_group_init(void) {
    if (g.affiliation_timer == nullptr) {
        g.affiliation_timer = tmr_create_callback(
            [] { post_if_current<&State::affiliation_gen>(on_affiliation_expiry); });
    }
    g.group_record = 0;
    g.pending = P25GroupAddress{};
    u16 profile = 0;
    u16 record = 0;
    if (ids_saved_selection(&profile, &record)) {
        g.group_record = record;
    }
    talkgroup_sources_register(ids_get_selected_group_record, ids_get_selected_group_list);
    // The trunking listener is added where the trunking layer starts (ids_group_listen_trunking):
    // the layer empties its listener slots at its start, which comes after this one.
}

void ids_select_group_address(const P25GroupAddress &selected, u32 delay_ms) {
    // An inhibited radio affiliates with no group: only its own system.
    const P25GroupAddress group = feat_inhibit_active() ? ids_own_system_group() : selected;
    g.pending = group;
    ids_reselect_group(g.group_record);  // the secure mode and key of the selected record
    ++g.affiliation_gen;
    if (g.affiliation_timer != nullptr) {
        tmr_stop(g.affiliation_timer);
    }
    g.posted = group;
    if (delay_ms == 0 || g.affiliation_timer == nullptr) {
        post_affiliation();
        return;
    }
    tmr_start(g.affiliation_timer, delay_ms);
}

void ids_select_group_now(const P25GroupAddress &group) { ids_select_group_address(group, 0); }

namespace {
// The trunking layer's result (CP task): the posted group is posted again from the PERS task.
void on_trunk_result(const TrunkResult *) {
    msg_post_call(TASK_PERS, [](void *) { post_affiliation(); });
}
const TrunkListenerOps kTrunkListener{nullptr, on_trunk_result, nullptr};
}  // namespace

u32 ids_group_listen_trunking(void) { return trunk_add_listener(&kTrunkListener); }

void ids_select_group_record(u16 record) {
    P25GroupAddress a{};
    if (db_initialised() && db_is_open(1) && db_has_instance(nullptr, kFieldTalkgroup, record) &&
        db_has_instance(nullptr, kFieldSystem, record) && db_has_instance(nullptr, kFieldWacn, record)) {
        a.talkgroup = static_cast<u16>(db_read_field(nullptr, kFieldTalkgroup, record, 0, 16, false, false));
        a.system_id = static_cast<u16>(db_read_field(nullptr, kFieldSystem, record, 0, 16, false, false));
        a.wacn = db_read_field(nullptr, kFieldWacn, record, 0, 32, false, false);
    }
    // The record is stored first: the selection re-runs the key selection for it.
    g.group_record = record;
    ids_select_group_now(a);
    write_selection(chan_get_profile(), record);
}

u16 ids_get_selected_group_record(void) { return g.group_record; }
u16 ids_get_pending_talkgroup(void) { return g.pending.talkgroup; }
P25GroupAddress ids_get_pending_group(void) { return g.pending; }
P25GroupAddress ids_own_system_group(void) {
    return P25GroupAddress{0, static_cast<u16>(chan_get_system_id()), chan_get_wacn()};
}

bool ids_saved_selection(u16 *profile, u16 *record) {
    u8 image[4] = {0xFF, 0xFF, 0, 0};
    nv_read(NV_ITEM_GROUP_SELECTION, image, sizeof image);
    *profile = be16_get(image);
    *record = be16_get(image + 2);
    return *profile != 0xFFFF;
}

void ids_post_link_report(const IdsLinkReport &report) {
    void *p = msg_alloc_call(
        TASK_PERS,
        [](void *payload) {
            IdsLinkReport r;
            std::memcpy(&r, payload, sizeof r);
            ids_on_link_report(r);
        },
        sizeof report);
    std::memcpy(p, &report, sizeof report);
    msg_post(TASK_PERS);
}

void ids_on_link_report(const IdsLinkReport &report) {
    if (report.valid != 0) {
        ++g.loss_gen;
        if (g.loss_timer != nullptr) {
            tmr_stop(g.loss_timer);
        }
        const bool changed = report.link_state != g.link_state;
        g.link_state = report.link_state;
        if (changed) {
            send_status();
        }
        if (g.link_known == 0) {
            // The link became known.
            g.link_known = 1;
            if (p25app_link_status_set() && report.link_state == 2) {
                p25app_set_link_status(0);
            }
            uimsg_send_1c86(0, 3);
        }
        return;
    }
    if (g.link_known != 0) {
        if (g.loss_timer == nullptr) {
            g.loss_timer =
                tmr_create_callback([] { post_if_current<&State::loss_gen>(on_loss_expiry); });
        }
        ++g.loss_gen;
        tmr_start(g.loss_timer, loss_ms());
    }
    g.link_known = 0;
}

bool ids_link_state_known(void) { return g.link_known != 0; }
bool ids_on_control_channel(void) { return g.link_state == 2; }
u32 ids_link_state(void) { return g.link_state; }
u32 ids_link_state_class(void) {
    switch (g.link_state) {
    case 2: return 1;
    case 1:
    case 3:
    case 4: return 2;
    default: return 0;
    }
}


namespace {

constexpr u32 kFieldChannelGroup = 0x10525;   // the channel's group record
constexpr u32 kFieldGroupHint = 0x1E604;      // the network's group hint
constexpr u32 kFieldGroupList = 0x11550;      // the network's group list
constexpr u32 kFieldListSize = 0x1C900;       // the list's size
constexpr u32 kFieldNetworkSystem = 0x1E600;  // the network's system id
constexpr u32 kFieldNetworkWacn = 0x1E601;    // the network's WACN

u32 read_field(u32 field, u16 instance, u8 bits) {
    if (!db_initialised() || !db_is_open(1) || !db_has_instance(nullptr, field, instance) ||
        db_field_element_count(nullptr, field, instance) == 0) {
        return 0;
    }
    return db_read_field(nullptr, field, instance, 0, bits, false, false);
}
u16 read16(u32 field, u16 instance) { return static_cast<u16>(read_field(field, instance, 16)); }
u32 read32(u32 field, u16 instance) { return read_field(field, instance, 32); }

// The group record a channel starts with: the selection saved for it, else the channel's own
// group. A selection saved for another channel does not carry over; with forget_other set it is
// forgotten.
u16 start_record(u16 channel, bool forget_other) {
    u16 profile = 0;
    u16 record = 0;
    if (ids_saved_selection(&profile, &record)) {
        if (profile == channel) {
            return record;
        }
        if (forget_other) {
            write_selection(0xFFFF, 0);
        }
    }
    return read16(kFieldChannelGroup, channel);
}

u16 g_group_list;
u16 g_group_list_size;
u32 g_target = IDS_TARGET_GROUP;

}  // namespace

void ids_group_for_channel(u16 channel) {
    u16 network = 0;
    const bool known = db_initialised() && db_is_open(1) &&
                       cfg_channel_network_index(channel, &network);
    p25app_set_group_hint(known ? read16(kFieldGroupHint, network) : 0);
    P25GroupAddress a{};
    if (known && cfg_network_type(network) == 3) {
        a = p25app_get_affiliated_group_address();
        if (a.talkgroup == 0) {
            // Not affiliated yet: the group saved for this channel, else the channel's own group
            // (the one call control affiliates with); without it the radio's group calls would
            // name no talkgroup. A group naming no system is the network's.
            g.group_record = start_record(channel, false);
            a = P25GroupAddress{read16(kFieldTalkgroup, g.group_record),
                                read16(kFieldSystem, g.group_record),
                                read32(kFieldWacn, g.group_record)};
            if (a.system_id == 0) {
                a.system_id = read16(kFieldNetworkSystem, network);
            }
            if (a.wacn == 0) {
                a.wacn = read32(kFieldNetworkWacn, network);
            }
        }
    } else {
        g.group_record = start_record(channel, true);
        a = P25GroupAddress{read16(kFieldTalkgroup, g.group_record), 0, 0};
    }
    g_group_list = read16(kFieldGroupList, network);
    g_group_list_size = read16(kFieldListSize, g_group_list);
    ids_select_group_now(a);
}

u16 ids_get_selected_group_list(void) { return g_group_list; }
u16 ids_get_group_list_size(void) { return g_group_list_size; }

namespace {
void post_identities(u32 kind, const P25Address &address, u32 value, u16 talkgroup) {
    p25rx_set_call_identities(P25CallIdentities{kind, address, value, talkgroup});
}
}  // namespace

void ids_target_pending_group(void) {
    g_target = IDS_TARGET_GROUP;
    post_identities(IDS_IDENTITY_GROUP, P25Address{}, 0, g.pending.talkgroup);
}
void ids_target_pending_group_and_reselect(void) {
    ids_target_pending_group();
    ids_reselect_current();
}
void ids_target_unit(const P25Address &address, u32 value) {
    post_identities(IDS_IDENTITY_UNIT, address, value, 0);
}
void ids_target_unit_and_start(const P25Address &address, u32 value) {
    g_target = IDS_TARGET_UNIT;
    ids_target_unit(address, value);
    ids_selection_start();
}
void ids_target_none(void) {
    g_target = IDS_TARGET_NONE;
    post_identities(IDS_IDENTITY_NONE, P25Address{}, 0, 0);
    ids_selection_reset();
}
bool ids_target_is_none(void) { return g_target == IDS_TARGET_NONE; }
u32 ids_get_target(void) { return g_target; }

// ---- The hold request and the physical-channel manager's client ------------------------------

namespace {

void real_mode_request(u32 mode, CpSessionDone done) { cp_post_mode_session(mode, done); }
void real_channel_request(u32 unit_id, u16 talkgroup, u8 single_frequency, CpSessionDone done) {
    cp_post_channel_session(unit_id, talkgroup, single_frequency, done);
}
constexpr IdsChanOps kRealChanOps = {real_mode_request, real_channel_request, dsp_send_cmd138,
                                     dsp_select_path};

struct Hold {
    u8 active;
    u8 ending;  // the end was asked of call control
    u32 slot;
    IdsChanStopCallback stop;  // a stop waiting for the hold to complete
};
Hold g_hold{0, 0, FEAT_OPREG_NONE, nullptr};

struct ChanClient {
    const IdsChanOps *ops;
    u32 dsp_state;       // 0..5 while a channel is held, IDS_CHAN_DSP_STOPPED after a stop
    u32 protocol_mode;   // of the request being served
    u8 provider_registered;
    u32 provider;
    u32 answer_gen;      // an answer of a request that a stop overtook is dropped
};
ChanClient g_chan{&kRealChanOps, IDS_CHAN_DSP_STOPPED, 0, 0, 0, 0};

// The hold is over (every answer of call control but the acceptance ends it); a stop that waits
// for it completes now, once.
void run_waiting_stop(void) {
    const IdsChanStopCallback stop = g_hold.stop;
    g_hold.stop = nullptr;
    if (stop != nullptr) {
        stop();
    }
}
void hold_over(u32 slot) {
    if (g_hold.active == 0 || slot != g_hold.slot) {
        return;
    }
    g_hold = Hold{0, 0, FEAT_OPREG_NONE, g_hold.stop};
    run_waiting_stop();
}

bool assigned_id_in_use(void) {
    const TreqAppOps &app = treq_app_ops();
    return app.use_assigned_id != nullptr && app.use_assigned_id() != 0;
}

// The channel's provider of data services: its activation restarts the hold.
void provider_handler(const DsvcServiceRequest *request, u32, u32 start) {
    if (start != 0 && request != nullptr && (request->argument & 0xFF) == IDS_CHAN_ACTIVATION) {
        ids_cp_hold_start(IDS_HOLD_CHANNEL);
    }
}

// Call control's answer to the channel or mode request, in the PERS task: the DSP is set for the
// channel, then the hold starts.
void chan_answer(void *payload) {
    u32 gen;
    std::memcpy(&gen, payload, sizeof gen);
    if (gen != g_chan.answer_gen || g_chan.dsp_state == IDS_CHAN_DSP_STOPPED) {
        return;
    }
    const bool upper = g_chan.dsp_state >= 3;
    if (g_chan.protocol_mode == 2) {
        const u16 value = static_cast<u16>((upper ? 66 : 65) - (assigned_id_in_use() ? 8 : 0));
        g_chan.ops->dsp_cmd138(value);
    } else {
        g_chan.ops->dsp_select_path(upper ? 5 : 4);
    }
    ids_cp_hold_start(IDS_HOLD_CHANNEL);
}
// Call control's completion, in the CP task.
void chan_request_done(void) {
    void *p = msg_alloc_call(TASK_PERS, chan_answer, sizeof g_chan.answer_gen);
    const u32 gen = g_chan.answer_gen;
    std::memcpy(p, &gen, sizeof gen);
    msg_post(TASK_PERS);
}

}  // namespace

void ids_cp_hold_start(u32 type) {
    if (g_hold.active != 0) {
        return;  // one at a time
    }
    const u32 slot = feat_post_cp_op_1804(0, &CP_OP_OPS_OVER<hold_over>, 0, 0, type);
    if (slot == FEAT_OPREG_NONE) {
        return;  // the registry is full: no hold
    }
    g_hold.active = 1;
    g_hold.ending = 0;
    g_hold.slot = slot;
}

void ids_cp_hold_end(void) {
    if (g_hold.active == 0 || g_hold.ending != 0) {
        return;
    }
    g_hold.ending = 1;
    feat_opreg_release(g_hold.slot);
}

bool ids_cp_hold_active(void) { return g_hold.active != 0; }

u32 ids_chan_start(const IdsChanRequest &request) {
    if (g_hold.active != 0) {
        return 1;
    }
    if (assigned_id_in_use()) {
        if (g_chan.provider_registered == 0) {
            g_chan.provider = dsvc_provider_register(provider_handler, IDS_CHAN_PROVIDER_ARGUMENT,
                                                     1u << IDS_CHAN_PROVIDER_TYPE);
            g_chan.provider_registered = 1;
        }
        dsvc_provider_enable(g_chan.provider, IDS_CHAN_PROVIDER_PRECEDENCE);
    }
    g_chan.dsp_state = request.dsp_state <= 5 ? request.dsp_state : 5;
    ++g_chan.answer_gen;
    if ((request.mode_bits & IDS_CHAN_MODE_MASK) != 0) {
        g_chan.protocol_mode = request.mode;
        g_chan.ops->mode_request(request.mode, chan_request_done);
    } else {
        g_chan.protocol_mode = 2;
        g_chan.ops->channel_request(request.unit_id, request.talkgroup, request.single_frequency,
                                    chan_request_done);
    }
    return 0;
}

void ids_chan_stop(IdsChanStopCallback callback) {
    if (g_chan.dsp_state == IDS_CHAN_DSP_STOPPED) {
        if (callback != nullptr) {
            callback();
        }
        return;
    }
    if (g_chan.provider_registered != 0) {
        dsvc_provider_disable(g_chan.provider);
    }
    // The stop completes with the hold: its callback waits for it.
    g_hold.stop = callback;
    ids_cp_hold_end();
    if (g_chan.protocol_mode == 2) {
        g_chan.ops->dsp_cmd138(IDS_CHAN_DSP_RELEASE);
    } else {
        g_chan.ops->dsp_select_path(-1);
    }
    g_chan.dsp_state = IDS_CHAN_DSP_STOPPED;
    if (g_hold.active == 0) {
        run_waiting_stop();
    }
}

u32 ids_chan_dsp_state(void) { return g_chan.dsp_state; }

void ids_chan_set_ops_for_tests(const IdsChanOps *ops) { g_chan.ops = ops != nullptr ? ops : &kRealChanOps; }

void ids_group_reset_for_tests(void) {
    if (g.affiliation_timer != nullptr) {
        tmr_delete(&g.affiliation_timer);
    }
    if (g.loss_timer != nullptr) {
        tmr_delete(&g.loss_timer);
    }
    g.group_record = 0;
    g.pending = {};
    g.posted = {};
    g.link_known = 0;
    g.link_state = 0;
    ++g.affiliation_gen;
    ++g.loss_gen;
    g_group_list = 0;
    g_group_list_size = 0;
    g_target = IDS_TARGET_GROUP;
    g_hold = Hold{0, 0, FEAT_OPREG_NONE, nullptr};
    g_chan = ChanClient{&kRealChanOps, IDS_CHAN_DSP_STOPPED, 0, 0, 0, 0};
}

