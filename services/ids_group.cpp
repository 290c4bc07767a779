// services/ids_group.cpp
#include "services/ids_group.h"

#include <atomic>
#include <cstring>

#include "callctl/cp_site.h"
#include "features/feat_uimsg.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "platform/byteorder.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "services/ids_secure.h"
#include "services/p25app_reg.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"
#include "storage/nv_store.h"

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
}

void ids_select_group_address(const P25GroupAddress &group, u32 delay_ms) {
    g.pending = group;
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

void ids_select_group_record(u16 record) {
    P25GroupAddress a{};
    if (db_initialised() && db_is_open(1) && db_has_instance(nullptr, kFieldTalkgroup, record) &&
        db_has_instance(nullptr, kFieldSystem, record) && db_has_instance(nullptr, kFieldWacn, record)) {
        a.talkgroup = static_cast<u16>(db_read_field(nullptr, kFieldTalkgroup, record, 0, 16, false, false));
        a.system_id = static_cast<u16>(db_read_field(nullptr, kFieldSystem, record, 0, 16, false, false));
        a.wacn = db_read_field(nullptr, kFieldWacn, record, 0, 32, false, false);
    }
    ids_select_group_now(a);
    g.group_record = record;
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

u16 read16(u32 field, u16 instance) {
    if (!db_initialised() || !db_is_open(1) || !db_has_instance(nullptr, field, instance) ||
        db_field_element_count(nullptr, field, instance) == 0) {
        return 0;
    }
    return static_cast<u16>(db_read_field(nullptr, field, instance, 0, 16, false, false));
}

u16 g_group_list;
u16 g_group_list_size;
u32 g_target = IDS_TARGET_GROUP;
u8 g_hold_active;

}  // namespace

void ids_group_for_channel(u16 channel) {
    u16 network = 0;
    const bool known = db_initialised() && db_is_open(1) &&
                       cfg_channel_network_index(channel, &network);
    p25app_set_group_hint(known ? read16(kFieldGroupHint, network) : 0);
    P25GroupAddress a{};
    if (known && cfg_network_type(network) == 3) {
        a = p25app_get_affiliated_group_address();
    } else {
        u16 profile = 0;
        u16 record = 0;
        if (!ids_saved_selection(&profile, &record)) {
            g.group_record = read16(kFieldChannelGroup, channel);
        } else if (profile == channel) {
            g.group_record = record;
        } else {
            // A selection saved for another channel does not carry over: it is forgotten.
            write_selection(0xFFFF, 0);
            g.group_record = read16(kFieldChannelGroup, channel);
        }
        a = P25GroupAddress{read16(kFieldTalkgroup, g.group_record), 0, 0};
    }
    g_group_list = read16(kFieldGroupList, network);
    g_group_list_size = read16(kFieldListSize, g_group_list);
    ids_select_group_now(a);
}

u16 ids_get_group_list(void) { return g_group_list; }
u16 ids_get_group_list_size(void) { return g_group_list_size; }

// MINIMAL BODY until the channel state carries the call identities: the target is kept here and
// not posted to call control.
void ids_target_pending_group(void) { g_target = IDS_TARGET_GROUP; }
void ids_target_pending_group_and_reselect(void) {
    ids_target_pending_group();
    ids_reselect_current();
}
void ids_target_unit(const P25Address &, u32) {}
void ids_target_unit_and_start(const P25Address &address, u32 value) {
    g_target = IDS_TARGET_UNIT;
    ids_target_unit(address, value);
}
void ids_target_none(void) { g_target = IDS_TARGET_NONE; }
bool ids_target_is_none(void) { return g_target == IDS_TARGET_NONE; }
u32 ids_get_target(void) { return g_target; }

// MINIMAL BODY until call control's operation registry takes the hold: the hold is kept active
// here, and nothing is asked of call control or the DSP.
void ids_cp_hold_start(u32) { g_hold_active = 1; }
void ids_cp_hold_end(void) { g_hold_active = 0; }
bool ids_cp_hold_active(void) { return g_hold_active != 0; }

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
    g_hold_active = 0;
}
