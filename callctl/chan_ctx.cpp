// callctl/chan_ctx.cpp
#include "callctl/chan_ctx.h"

#include <atomic>
#include <cstring>

#include "callctl/chan_change.h"
#include "features/feat_uimsg.h"
#include "hooks/evlog.h"
#include "radio_hw/plat_sel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "hooks/fatal.h"  // SYS_HERE
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uimsg_send.h"

namespace {

// Channel-list entry (record 7), channel (record 5), network records (0x1C8xx conventional and
// common, 0x1E5xx and 0x1E6xx trunked, 0x115xx per network), group (record 202).
constexpr u32 F_ENTRY_CHANNEL = 0x10701;
constexpr u32 F_CHANNEL_NETWORK = 0x10518;
constexpr u32 F_CHANNEL_GROUP = 0x10525;
constexpr u32 F_UNIT_ID = 0x1C801;
constexpr u32 F_MODE = 0x1C815;
constexpr u32 F_FLAG_29 = 0x1C829;
constexpr u32 F_VALUE_43 = 0x1C843;
constexpr u32 F_FLAG_42 = 0x1C842;
constexpr u32 F_VALUE_1B = 0x1C81B;
constexpr u32 F_FLAG_1A = 0x1C81A;
constexpr u32 F_MFR_ATTEMPTS = 0x1C812;
constexpr u32 F_MFR_INTERVAL_S = 0x1C813;
constexpr u32 F_TRUNK_OPTION = 0x1E500;
constexpr u32 F_SYSTEM_ID = 0x1E600;
constexpr u32 F_WACN = 0x1E601;
constexpr u32 F_TRUNK_MFR_V = 0x1E608;
constexpr u32 F_TRUNK_MFR_LIMIT_S = 0x1E60B;
constexpr u32 F_TRUNK_MFR_OVERALL_S = 0x1E60C;
constexpr u32 F_IDENTITY_FLAG_32 = 0x1E632;
constexpr u32 F_IDENTITY_VALUE_33 = 0x1E633;
constexpr u32 F_NET_TIMER_S = 0x1157A;
constexpr u32 F_GROUP_WACN = 0x1CA00;
constexpr u32 F_GROUP_SYSTEM_ID = 0x1CA01;
constexpr u32 F_GROUP_TALKGROUP = 0x1CA02;
constexpr u32 F_GROUP_LIST = 0x1CA03;
constexpr u32 F_NET_GROUP_LIST = 0x1154F;
constexpr u32 F_NET_KEY_LIST = 0x11551;
constexpr u32 F_NET_UNIT_LIST = 0x1E602;
constexpr u32 F_UNIT_WACN = 0x1D600;
constexpr u32 F_UNIT_SYSTEM_ID = 0x1D601;
constexpr u32 F_UNIT_KEY_A = 0x1D602;
constexpr u32 F_UNIT_LIST = 0x1D603;
constexpr u32 F_UNIT_KEY_B = 0x1D605;
constexpr u32 F_LIST_WACN = 0x1CC00;
constexpr u32 F_LIST_SYSTEM_ID = 0x1CC01;
constexpr u32 F_LIST_KEY = 0x1CC02;
constexpr u32 F_LIST_LIST = 0x1CC03;
constexpr u32 F_SHORT_MESSAGES = 0x1154B;
constexpr u32 F_DATA_MESSAGES = 0x11577;
constexpr u32 F_DATA_MESSAGES_B = 0x11576;
constexpr u32 F_DISPLAY_CODE_A = 0x11549;
constexpr u32 F_DISPLAY_CODE_B = 0x1156C;
constexpr u32 F_DISPLAY_CODE_C = 0x11572;
constexpr u32 F_LOCATION_REPORTING_MODE = 0x11554;  // the network's location reporting mode
constexpr u32 F_EMERGENCY = 0x1C809;
constexpr u32 F_SECURE = 0x11509;
constexpr u32 F_LOCATE = 0x1C841;

constexpr u32 NET_DIGITAL = 0, NET_ANALOGUE = 1, NET_MIXED = 2, NET_TRUNKED = 3, NET_RUNTIME = 6;

// The published context and its sequence count: odd while the writer is inside.
ChannelContext g_ctx{};
std::atomic<u32> g_seq{0};

// A field of the given instance; 0 where the instance does not carry it.
u32 field(u32 id, u16 instance, u8 width) {
    if (!db_has_instance(nullptr, id, instance)) {
        return 0;
    }
    return db_read_field(nullptr, id, instance, 0, width, false, false);
}

// Database 1 closed (a programming that failed its checks): recorded, and the caller answers
// as if nothing were programmed.
bool db1_open(u16 what) {
    if (db_is_open(1)) {
        return true;
    }
    evlog_record(CHAN_EVLOG_DB_CLOSED, SYS_HERE(), what, 0);
    return false;
}

void publish(const ChannelContext &next) {
    const u32 s = g_seq.load(std::memory_order_relaxed);
    g_seq.store(s + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    std::memcpy(&g_ctx, &next, sizeof next);
    std::atomic_thread_fence(std::memory_order_release);
    g_seq.store(s + 2, std::memory_order_release);
}

ChannelContext snapshot(void) {
    ChannelContext c;
    chan_ctx_read(&c);
    return c;
}

// The service kind of a network type (types 4 and 5, networks of other systems, are refused
// before).
u32 service_kind(u32 type) {
    switch (type) {
    case NET_DIGITAL: return 1;
    case NET_ANALOGUE: return 0;
    case NET_MIXED: return 3;
    case NET_TRUNKED: return 2;
    default: return 5;
    }
}

bool type_known(u32 type) {
    return type == NET_DIGITAL || type == NET_ANALOGUE || type == NET_MIXED ||
           type == NET_TRUNKED || type == NET_RUNTIME;
}

void network_settings(ChannelContext &c, u16 net, bool trunk_usable) {
    c.net_setting_43 = static_cast<u16>(field(F_VALUE_43, net, 16));
    c.net_flag_42 = field(F_FLAG_42, net, 8) != 0 ? 1 : 0;
    c.net_setting_1b = static_cast<u16>(field(F_VALUE_1B, net, 16));
    c.identity_value_33 = static_cast<u16>(field(F_IDENTITY_VALUE_33, net, 16));
    c.net_timer_ms = field(F_NET_TIMER_S, net, 32) * 1000;
    c.net_flag_1a = field(F_FLAG_1A, net, 8) != 0 ? 1 : 0;
    c.net_locate = static_cast<u16>(field(F_LOCATE, net, 16));
    if (trunk_usable) {
        const u32 v = field(F_TRUNK_MFR_V, net, 16);
        c.mfr_attempts = static_cast<u8>(2 * v + 1 <= 4 ? 2 * v + 1 : 5);
        c.mfr_interval_ms = static_cast<u16>(v * 1000 / c.mfr_attempts);
        c.mfr_overall_ms = field(F_TRUNK_MFR_OVERALL_S, net, 32) * 1000;
        c.mfr_limit_ms = field(F_TRUNK_MFR_LIMIT_S, net, 32) * 1000;
    } else {
        c.mfr_attempts = static_cast<u8>(field(F_MFR_ATTEMPTS, net, 8));
        c.mfr_interval_ms = static_cast<u16>(field(F_MFR_INTERVAL_S, net, 16) * 1000);
        c.mfr_overall_ms = 1;
        c.mfr_limit_ms = 1;
    }
    if (c.mfr_interval_ms == 0) {
        evlog_record(CHAN_EVLOG_MFR_INTERVAL_ZERO, SYS_HERE(), c.mfr_attempts, net);
    }
}

ChanCtxServices g_services{};

u32 ask(u32 (*fn)(void)) { return fn != nullptr ? fn() : 0; }

// The status and display step of an apply: the radio features' status source, the channel
// names, the channel status and the channel display of the applied channel. Skipped while the
// service-request manager holds a usable group or link it has not confirmed for another channel
// of a conventional network (its own status stands). reaffiliate: the flag this apply consumed;
// previous_kind: the service kind before the apply.
void status_and_display(const ChannelContext &c, u32 previous_kind, u8 reaffiliate) {
    const u16 channel = c.channel;
    const u16 net = c.network;
    const u32 type = c.network_type;
    const bool usable = ask(g_services.sreq_usable) != 0;
    if (usable && ask(g_services.sreq_confirmed) == 0 && type != NET_TRUNKED) {
        const u16 notified = g_services.sreq_notified_channel != nullptr
                                 ? g_services.sreq_notified_channel()
                                 : CP_ENTRY_NONE;
        if (notified != channel) {
            return;
        }
    }
    const u32 kind = c.service_kind;
    if (g_services.status_source != nullptr) {
        g_services.status_source(type == NET_TRUNKED ? 1 : 0);
    }
    if (type == NET_TRUNKED && usable && previous_kind != 2 &&
        (reaffiliate != 0 || ask(g_services.link_state_known) != 0) &&
        g_services.reaffiliate != nullptr) {
        g_services.reaffiliate();
    }

    // The channel names: the network's profile flag 6 and, on a trunked network, the three
    // message capabilities (data messages of kind 2, of kind 3, and the second data bearer).
    const u32 data = field(F_DATA_MESSAGES, net, 8);
    FeatChannelNames names{};
    names.display[0] = cfg_netprofile_flag_6(net) ? 1 : 0;
    if (kind == 2) {
        names.display[1] = data == 2 || data == 4 ? 1 : 0;
        names.display[2] = data == 3 || data == 4 ? 1 : 0;
        names.display[3] = field(F_DATA_MESSAGES_B, net, 8) != 0 ? 1 : 0;
    }
    feat_post_channel_names(&names, 0);

    // The channel status.
    u32 flags = ask(g_services.service_flags);
    const u32 reporting_mode = field(F_LOCATION_REPORTING_MODE, net, 8);
    if (reporting_mode != 0) {
        flags |= 0x2000;
    }
    if (reporting_mode != 3) {
        flags |= 0x14000;
    }
    if (ask(g_services.location_active) != 0) {
        flags |= 0x20000;
    }
    const u32 locate = field(F_LOCATE, net, 16);
    if (locate == 1) {
        flags |= 0x100000;
    } else if (locate == 2) {
        flags |= 0x200000;
    }
    const u8 simplex =
        ask(g_services.sreq_state_on) == 0 && cfg_channel_is_simplex(channel) ? 1 : 0;
    feat_post_channel_status(channel, kind, flags, 0, simplex, 0, 0);

    // The channel display: the three display codes, the capability, the own alias, the network
    // setting 81 and the mode byte.
    u8 record[uimsg_rec140::BYTES] = {};
    if (g_services.own_alias != nullptr) {
        char alias[uimsg_1c18::SYSTEM_TEXT_ROOM] = {};
        u32 n = g_services.own_alias(alias, sizeof alias);
        n = n < sizeof alias - 1 ? n : static_cast<u32>(sizeof alias - 1);
        record[uimsg_rec140::TEXT_LENGTH] = static_cast<u8>(n);
        std::memcpy(record + uimsg_rec140::TEXT, alias, n);
    }
    u32 mode = 10;
    if (c.mode_word == 1 && field(F_SHORT_MESSAGES, net, 8) != 0) {
        mode += 1;
    }
    if (field(F_EMERGENCY, net, 8) != 0) {
        mode += 4;
    }
    if (field(F_SECURE, net, 8) != 0) {
        mode += 0x10;
    }
    const CfgCapability cap = cfg_channel_capability(channel);
    uimsg_send_channel_display(uimsg_map_config_code(static_cast<u16>(field(F_DISPLAY_CODE_A, net, 16))),
                               uimsg_map_config_code(static_cast<u16>(field(F_DISPLAY_CODE_B, net, 16))),
                               uimsg_map_config_code(static_cast<u16>(field(F_DISPLAY_CODE_C, net, 16))),
                               cap.code, cap.flag_a, cap.flag_b, record, 0, 0, mode,
                               cfg_network_setting_81(net), 0, nullptr, nullptr, 0, 0, 0, 0, 0, 0);
}

}  // namespace

void chan_ctx_set_services(const ChanCtxServices &services) { g_services = services; }

const ChanCtxServices &chan_ctx_services(void) { return g_services; }

void chan_ctx_read(ChannelContext *out) {
    for (;;) {
        const u32 before = g_seq.load(std::memory_order_acquire);
        if ((before & 1) != 0) {
            continue;  // the writer is inside: its apply is short
        }
        std::memcpy(out, &g_ctx, sizeof *out);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (g_seq.load(std::memory_order_relaxed) == before) {
            return;
        }
    }
}

void chan_ctx_publish(const ChannelContext &next) { publish(next); }

void chan_apply_channel(u16 entry, u32 notify) {
    if (!db1_open(entry)) {
        return;  // the context stays as it was
    }
    ChannelContext c = snapshot();
    const u16 previous = c.channel;
    const bool was_loaded = c.loaded != 0;
    const u32 previous_kind = c.service_kind;
    const u8 reaffiliate = c.reaffiliate;
    const bool trunk_usable_before = ask(g_services.trunk_link_ready) != 0;
    const u16 channel = static_cast<u16>(field(F_ENTRY_CHANNEL, entry, 16));
    const u16 net = static_cast<u16>(field(F_CHANNEL_NETWORK, channel, 16));
    const u32 type = cfg_network_type(net);
    if (!type_known(type)) {
        evlog_record(CHAN_EVLOG_NETWORK_TYPE, SYS_HERE(), type, channel);
        return;  // a network of another system: the radio stays on its channel
    }
    c.channel = channel;
    c.network = net;
    c.loaded = 1;
    const bool changed = !was_loaded || channel != previous;
    if (!trunk_usable_before && type == NET_TRUNKED && g_services.link_timer_restart != nullptr) {
        g_services.link_timer_restart();
    }

    c.network_type = type;
    c.can_run_digital = type == NET_DIGITAL || type == NET_MIXED || type == NET_TRUNKED ||
                                type == NET_RUNTIME
                            ? 1
                            : 0;
    c.own.unit_id = field(F_UNIT_ID, net, 32);
    if (type == NET_TRUNKED) {
        c.own.system_id = static_cast<u16>(field(F_SYSTEM_ID, net, 16));
        c.own.wacn = field(F_WACN, net, 32);
        c.identity_flag_32 = field(F_IDENTITY_FLAG_32, net, 8) != 0 ? 1 : 0;
        c.trunk_option = field(F_TRUNK_OPTION, net, 8) != 0 ? 1 : 0;
        if (g_services.trunk_network != nullptr) {
            g_services.trunk_network(net);
        }
    } else {
        c.own.system_id = 0;
        c.own.wacn = 0;
        c.identity_flag_32 = 0;
        c.trunk_option = 0;
    }
    c.service_kind = service_kind(type);
    c.mode_word = type == NET_DIGITAL || type == NET_TRUNKED ? 1
                  : type == NET_MIXED                        ? field(F_MODE, net, 8)
                                                             : 0;
    c.net_flag_29 = field(F_FLAG_29, net, 8) != 0 ? 1 : 0;
    if (ask(g_services.emergency_enabled) != 0 && g_services.emergency_network_flag != nullptr) {
        g_services.emergency_network_flag(field(F_EMERGENCY, net, 8) != 0 ? 1 : 0);
    }
    if (type == NET_TRUNKED) {
        if (changed && g_services.trunk_channel_changed != nullptr) {
            g_services.trunk_channel_changed(channel);
        }
        if (g_services.trunk_link != nullptr) {
            g_services.trunk_link();
        }
    }
    // The network settings are refreshed off analogue networks, and on one while the
    // service-request manager holds a usable group or link it has not confirmed.
    const bool refreshed = type != NET_ANALOGUE ||
                           (ask(g_services.sreq_usable) != 0 && ask(g_services.sreq_confirmed) == 0);
    if (refreshed) {
        // The request timing takes "trunked services usable" as it stands with the new network
        // in place (the first apply of a trunked channel already times its requests as trunked):
        // the identity and the type are published first, then asked again.
        publish(c);
        const bool usable_now =
            g_services.trunk_link_ready != nullptr && g_services.trunk_link_ready() != 0;
        network_settings(c, net, usable_now);
        if (usable_now && g_services.registration_fields != nullptr) {
            g_services.registration_fields(net);
        }
        if (g_services.request_timing != nullptr) {
            g_services.request_timing(c.mfr_attempts, c.mfr_interval_ms, c.mfr_overall_ms);
        }
        if (g_services.service_flags_reload != nullptr) {
            g_services.service_flags_reload(net);
        }
    } else if (g_services.reselect_group != nullptr) {
        g_services.reselect_group(static_cast<u16>(field(F_CHANNEL_GROUP, channel, 16)));
    }
    if (type == NET_TRUNKED) {
        c.reaffiliate = 0;  // consumed by this apply
    }
    c.mixed_submode = 0;
    publish(c);
    if (type != NET_RUNTIME && g_services.load_report_profile != nullptr) {
        g_services.load_report_profile(net);
    }
    status_and_display(c, previous_kind, type == NET_TRUNKED ? reaffiliate : 0);

    if (notify != 0 && g_services.channel_notified != nullptr) {
        g_services.channel_notified(channel);
    }

    // The final step.
    if (g_services.data_mode_setup != nullptr) {
        g_services.data_mode_setup();
    }
    if (g_services.status_refresh != nullptr) {
        g_services.status_refresh();
    }
    if (g_services.open_maker_sap != nullptr) {
        g_services.open_maker_sap(type, channel);
    }
    if (changed && g_services.persinit_notify != nullptr) {
        g_services.persinit_notify(0);
        if (type == NET_DIGITAL || type == NET_ANALOGUE || type == NET_MIXED) {
            g_services.persinit_notify(2);
        }
    }
    if (g_services.reopen_query_sap != nullptr) {
        g_services.reopen_query_sap();
    }
    if (changed && c.change_hook != nullptr) {
        c.change_hook(channel);
    }
}

void chan_post_apply_for_channel(u16 channel) {
    void *p = msg_alloc_call(TASK_PERS, [](void *payload) {
        u16 ch = 0;
        std::memcpy(&ch, payload, sizeof ch);
        if (!db1_open(ch)) {
            return;
        }
        const u16 entries = db_record_count(nullptr, F_ENTRY_CHANNEL | 0xFF);
        for (u16 e = 0; e < entries; ++e) {
            if (field(F_ENTRY_CHANNEL, e, 16) == ch) {
                chan_apply_channel(e, 1);
                return;
            }
        }
        evlog_record(CHAN_EVLOG_NO_ENTRY, SYS_HERE(), ch, 0);
    }, sizeof channel);
    std::memcpy(p, &channel, sizeof channel);
    msg_post(TASK_PERS);
}

void chan_reapply_current(void) {
    if (g_services.load_db_keys != nullptr) {
        g_services.load_db_keys();
    }
    const u16 entry = g_services.reapply_entry != nullptr ? g_services.reapply_entry() : CP_ENTRY_NONE;
    if (entry != CP_ENTRY_NONE) {
        chan_apply_channel(entry, 0);
    }
}

void chan_apply_and_select(u16 entry, u16 selection, u32 flag, u32 value_a, u32 value_b, u32 notify) {
    if (entry != CP_ENTRY_NONE) {
        chan_apply_channel(entry, notify);
    }
    if (g_services.selection_values != nullptr) {
        g_services.selection_values(value_a, value_b);
    }
    const ChannelContext c = snapshot();
    const bool trunk_usable =
        g_services.trunk_link_ready != nullptr && g_services.trunk_link_ready() != 0;
    if (c.can_run_digital != 0 && c.loaded != 0 && c.mode_word == 1 && !trunk_usable) {
        chan_notify_network(c.network);
    }
    if (flag != 0) {
        plat_set_active_sel_id(selection);
    }
}

ChanChangeHook chan_set_change_hook(ChanChangeHook hook, u16 *channel_out) {
    ChannelContext c = snapshot();
    const ChanChangeHook old = c.change_hook;
    c.change_hook = hook;
    publish(c);
    if (channel_out != nullptr) {
        *channel_out = hook == nullptr ? 0xFFFF : c.channel;
    }
    return old;
}

void chan_set_reaffiliate_flag(u8 flag) {
    ChannelContext c = snapshot();
    c.reaffiliate = flag;
    publish(c);
}

u32 chan_get_unit_id(void) { return snapshot().own.unit_id; }
u32 chan_get_system_id(void) { return snapshot().own.system_id; }
u32 chan_get_wacn(void) { return snapshot().own.wacn; }
P25Address chan_get_own_address(void) { return snapshot().own; }
u32 chan_get_network_type(void) { return snapshot().network_type; }
u16 chan_get_network_index(void) { return snapshot().network; }

u32 chan_get_status_hold_ms(void) {
    // The radio settings' status hold in seconds: the network's own instance when it has one,
    // else the radio's (instance 0).
    constexpr u32 kField = 0x1262E;
    if (!db_initialised() || !db_is_open(1)) {
        return 0;
    }
    u16 instance = snapshot().network;
    if (!db_has_instance(nullptr, kField, instance)) {
        instance = 0;
    }
    if (!db_has_instance(nullptr, kField, instance) ||
        db_field_element_count(nullptr, kField, instance) == 0) {
        return 0;
    }
    return db_read_field(nullptr, kField, instance, 0, 8, false, false) * 1000;
}
u16 chan_get_profile(void) { return snapshot().channel; }
int chan_net_has_mode_one(void) { return snapshot().can_run_digital; }
int chan_is_net_mode_one(void) {
    const ChannelContext c = snapshot();
    return c.loaded && c.mode_word == 1 ? 1 : 0;
}
u32 chan_get_net_mode(void) { return snapshot().mode_word; }
u32 chan_get_mixed_submode(void) { return snapshot().mixed_submode; }
u16 chan_get_net_setting_43(void) { return snapshot().net_setting_43; }
u16 chan_get_net_locate(void) { return snapshot().net_locate; }
u16 chan_get_net_setting_1b(void) { return snapshot().net_setting_1b; }
u32 chan_get_net_timer_ms(void) { return snapshot().net_timer_ms; }
u8 chan_get_net_flag_42(void) { return snapshot().net_flag_42; }
u8 chan_get_net_flag_29(void) { return snapshot().net_flag_29; }
u8 chan_get_identity_flag_32(void) { return snapshot().identity_flag_32; }
u32 chan_get_mfr_limit_ms(void) { return snapshot().mfr_limit_ms; }
u8 chan_get_trunk_option(void) { return snapshot().trunk_option; }
u8 chan_alert_before_tx(void) { return snapshot().net_flag_1a; }

int chan_same_identity(u16 channel) {
    if (!db1_open(channel)) {
        return 0;
    }
    const ChannelContext c = snapshot();
    const u16 net = static_cast<u16>(field(F_CHANNEL_NETWORK, channel, 16));
    return field(F_SYSTEM_ID, net, 16) == field(F_SYSTEM_ID, c.network, 16) &&
                   field(F_WACN, net, 32) == field(F_WACN, c.network, 32) &&
                   field(F_UNIT_ID, net, 32) == field(F_UNIT_ID, c.network, 32)
               ? 1
               : 0;
}

P25GroupAddress cp_read_group_address(u16 channel) {
    P25GroupAddress a{};
    if (!db1_open(channel)) {
        return a;
    }
    const u16 net = static_cast<u16>(field(F_CHANNEL_NETWORK, channel, 16));
    const u16 group = static_cast<u16>(field(F_CHANNEL_GROUP, channel, 16));
    a.talkgroup = static_cast<u16>(field(F_GROUP_TALKGROUP, group, 16));
    if (cfg_network_type(net) == NET_TRUNKED) {
        a.system_id = static_cast<u16>(field(F_GROUP_SYSTEM_ID, group, 16));
        if (a.system_id == 0) {
            a.system_id = static_cast<u16>(field(F_SYSTEM_ID, net, 16));
        }
        a.wacn = field(F_GROUP_WACN, group, 32);
        if (a.wacn == 0) {
            a.wacn = field(F_WACN, net, 32);
        }
    }
    return a;
}

u32 chan_list_msg_bearers(ChanMsgBearer *out, u32 max, u16 network) {
    if (max == 0 || !db_is_open(1)) {
        return 0;
    }
    const u16 type = cfg_network_type(network);
    const bool digital = type == NET_DIGITAL || type == NET_TRUNKED ||
                         (type == NET_MIXED && field(F_MODE, network, 16) == 1) ||
                         (type == NET_RUNTIME && chan_get_mixed_submode() != 0);
    if (!digital) {
        return 0;
    }
    u32 n = 0;
    auto add = [&](u32 kind, u32 mode, u32 ops, u32 size, u32 a, u32 b) {
        if (n < max) {
            out[n++] = ChanMsgBearer{kind, mode, ops, size, a, b, {0, 0}};
        }
    };
    if (field(F_SHORT_MESSAGES, network, 8) != 0) {
        add(1, 3, CHAN_BEARER_OPS_SHORT, 8, 1, 1);
    }
    if (type == NET_DIGITAL || type == NET_TRUNKED) {
        const u32 data = field(F_DATA_MESSAGES, network, 8);
        if (data == 3 || data == 4) {
            add(3, 1, CHAN_BEARER_OPS_DATA, 34, 1, 1);
        }
        if (field(F_DATA_MESSAGES_B, network, 8) != 0) {
            add(2, 0, CHAN_BEARER_OPS_DATA, 34, 0, 1);
        }
    }
    return n;
}

namespace {

// The range of instances of a record sorted by its first key, then its second, that hold both
// keys; false when the record lacks either key field or nothing matches.
bool sorted_range(u32 key1_field, u32 key1, u32 key2_field, u32 key2, u16 *first, u16 *last) {
    if (!db_has_instance(nullptr, key1_field, 0) || !db_has_instance(nullptr, key2_field, 0)) {
        return false;
    }
    *first = 0;
    *last = db_record_count(nullptr, key1_field | 0xFF);
    return db_find_range(nullptr, key1_field, key1, first, last) &&
           db_find_range(nullptr, key2_field, key2, first, last);
}

// A stored identity part; 0 stands for own when zero_is_own.
u32 stored_or(u32 stored, u32 own, bool zero_is_own) { return zero_is_own && stored == 0 ? own : stored; }

}  // namespace

u16 cp_find_group_entry(const P25GroupAddress &group, u16 list, u16 default_system_id,
                        u32 default_wacn, u32 trunked) {
    u16 first = 0;
    u16 last = 0;
    if (!db_is_open(1) || !sorted_range(F_GROUP_LIST, list, F_GROUP_TALKGROUP, group.talkgroup, &first, &last)) {
        return CP_ENTRY_NONE;
    }
    const bool zero_is_own = trunked != 0;
    for (u16 i = first; i < last; ++i) {
        if (stored_or(field(F_GROUP_WACN, i, 32), default_wacn, zero_is_own) == group.wacn &&
            stored_or(field(F_GROUP_SYSTEM_ID, i, 16), default_system_id, zero_is_own) == group.system_id) {
            return i;
        }
    }
    return trunked != 0 ? CP_ENTRY_NONE : first;
}

u16 cp_find_group_for_channel(u16 channel, const P25GroupAddress &group) {
    if (!db1_open(channel)) {
        return CP_ENTRY_NONE;
    }
    const u16 net = static_cast<u16>(field(F_CHANNEL_NETWORK, channel, 16));
    const u16 list = static_cast<u16>(field(F_NET_GROUP_LIST, net, 16));
    if (cfg_network_type(net) == NET_TRUNKED) {
        return cp_find_group_entry(group, list, static_cast<u16>(field(F_SYSTEM_ID, net, 16)),
                                   field(F_WACN, net, 32), 1);
    }
    return cp_find_group_entry(group, list, 0, 0, 0);
}

u16 cp_find_unit_entry(u16 key_a, u16 key_b, u16 system_id, u32 wacn, u16 network) {
    if (!db1_open(network)) {
        return CP_ENTRY_NONE;
    }
    const u32 own_system = field(F_SYSTEM_ID, network, 16);
    const u32 own_wacn = field(F_WACN, network, 32);
    u16 list = static_cast<u16>(field(F_NET_UNIT_LIST, network, 16));
    if (system_id != own_system || wacn != own_wacn) {
        const u16 foreign = g_services.system_unit_list != nullptr
                                ? g_services.system_unit_list(wacn, system_id)
                                : CP_ENTRY_NONE;
        if (foreign == CP_ENTRY_NONE) {
            return CP_ENTRY_NONE;
        }
        if (foreign != 0) {
            list = foreign;
        }
    }
    u16 first = 0;
    u16 last = 0;
    if (!sorted_range(F_UNIT_LIST, list, F_UNIT_KEY_A, key_a, &first, &last) ||
        !db_has_instance(nullptr, F_UNIT_KEY_B, 0) ||
        !db_find_range(nullptr, F_UNIT_KEY_B, key_b, &first, &last)) {
        return CP_ENTRY_NONE;
    }
    const bool zero_is_own = cfg_network_type(network) == NET_TRUNKED;
    for (u16 i = first; i < last; ++i) {
        if (stored_or(field(F_UNIT_WACN, i, 32), own_wacn, zero_is_own) == wacn &&
            stored_or(field(F_UNIT_SYSTEM_ID, i, 16), own_system, zero_is_own) == system_id) {
            return i;
        }
    }
    return CP_ENTRY_NONE;
}

u16 cp_find_list_entry(const CpListKey &key, u16 network) {
    if (!db1_open(network)) {
        return CP_ENTRY_NONE;
    }
    const u16 list = static_cast<u16>(field(F_NET_KEY_LIST, network, 16));
    u16 first = 0;
    u16 last = 0;
    if (!sorted_range(F_LIST_LIST, list, F_LIST_KEY, key.key, &first, &last)) {
        return CP_ENTRY_NONE;
    }
    const bool trunked = cfg_network_type(network) == NET_TRUNKED;
    const u32 own_wacn = field(F_WACN, network, 32);
    const u32 own_system = field(F_SYSTEM_ID, network, 16);
    const u32 want_wacn = stored_or(key.wacn, own_wacn, trunked);
    const u32 want_system = stored_or(key.system_id, own_system, trunked);
    for (u16 i = first; i < last; ++i) {
        if (stored_or(field(F_LIST_WACN, i, 32), own_wacn, trunked) == want_wacn &&
            stored_or(field(F_LIST_SYSTEM_ID, i, 16), own_system, trunked) == want_system) {
            return i;
        }
    }
    return CP_ENTRY_NONE;
}

// A change between a trunked and a conventional channel needs the kind switch. The
// service-request manager keeps no service that asks to skip it, so its query never answers 1
// and the switch is always made.
int chan_needs_kind_switch(u16 a, u16 b, u32) {
    return cfg_entry_is_type_3(a) != cfg_entry_is_type_3(b) ? 1 : 0;
}

// A data request's list start on a trunked network yields to the running call only when the
// channel context can make a trunked change for it; it makes none of its own (the trunking layer
// moves between control and traffic channels), so the list start goes on.
int chan_trunked_change_ok(u32, u16, u32) { return 0; }

void chan_ctx_reset_for_test(void) {
    publish(ChannelContext{});
    g_services = {};
}

u32 chan_read_net_field(u32 field) {
    const u16 network = chan_get_network_index();
    if (network == 0xFFFF || !db_initialised() || !db_is_open(1)) {
        return 0;
    }
    return db_read_field(nullptr, field, network, 0, 32, false, false);
}

u32 chan_read_own_unit_id(bool *known) {
    const u16 network = chan_get_network_index();
    *known = network != 0xFFFF && db_initialised() && db_is_open(1);
    return *known ? db_read_field(nullptr, 0x1C801, network, 0, 32, false, false) : 0;
}

u32 chan_read_net_system_kind(void) {
    const u16 network = chan_get_network_index();
    if (network == 0xFFFF || !db_initialised() || !db_is_open(1) ||
        network >= db_record_count(nullptr, 0x11527) ||
        db_field_element_count(nullptr, 0x11527, network) == 0) {
        return 7u;
    }
    return db_read_field(nullptr, 0x11527, network, 0, 32, false, false);
}

bool chan_net_field_nonzero(u32 field) {
    const u16 network = chan_get_network_index();
    return network != 0xFFFF && db_initialised() && db_is_open(1) &&
           network < db_record_count(nullptr, field) &&
           db_field_element_count(nullptr, field, network) != 0 &&
           db_read_field(nullptr, field, network, 0, 32, false, false) != 0;
}
