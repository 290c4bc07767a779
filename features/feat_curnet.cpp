// features/feat_curnet.cpp: the current network of the features: the network index the radio
// works on, its dependants told when it changes (0x141D), and the system-kind classes.
#include "features/feat_curnet.h"

#include <cstring>

#include "features/feat_cfg.h"
#include "features/feat_ptt.h"
#include "features/feat_rxmode.h"
#include "features/feat_selection.h"
#include "features/feat_tprof_feature.h"
#include "runtime/task.h"
#include "storage/db_image.h"

namespace {

constexpr u32 kEntryChannel = db_field_id(1, 0x07, 0x01);
constexpr u32 kChannelNetwork = db_field_id(1, 0x05, 0x18);

struct CurrentNetwork {
    u8 initialised;
    u8 valid;
    u16 current;
};
CurrentNetwork g{};
FeatCurnetOps g_ops{};

void tell_dependants(void) {
    feat_ptt_load_network_flags();
    feat_tprof_set_network(g.current);
    if (g_ops.service_network_changed != nullptr) {
        g_ops.service_network_changed(g.current);
    }
    if (g_ops.supp_network_setting != nullptr) {
        g_ops.supp_network_setting(g.current);
    }
}

}  // namespace

void feat_curnet_set_ops(const FeatCurnetOps *ops) {
    g_ops = ops != nullptr ? *ops : FeatCurnetOps{};
}

void feat_set_current_network(u16 channel, u32 origin) {
    g.valid = 0;
    const u32 profile = feat_cfg_or(kEntryChannel, channel, 0xFFFF);
    const u32 network = profile != 0xFFFF ? feat_cfg_or(kChannelNetwork, static_cast<u16>(profile), 0)
                                          : 0;
    g.valid = 1;
    if (g.initialised == 0) {
        g.initialised = 1;
        g.current = static_cast<u16>(network);
        feat_rxmode_network_changed(g.current);
        tell_dependants();
        return;
    }
    if (network == g.current) {
        return;
    }
    g.current = static_cast<u16>(network);
    alignas(8) u8 m[FEAT_CURNET_MSG_BYTES] = {};
    TaskMessage *h = reinterpret_cast<TaskMessage *>(m);
    h->length = sizeof m;
    h->id = FEAT_CURNET_MSG_CHANGED;
    h->kind = MSG_KIND_INLINE;
    std::memcpy(m + 8, &origin, 4);  // PERS messages are host order
    msg_send_copy(TASK_PERS, h);
}

void feat_on_network_changed(const TaskMessage *message) {
    u32 origin = 0;
    if (message->length >= FEAT_CURNET_MSG_BYTES) {
        std::memcpy(&origin, reinterpret_cast<const u8 *>(message) + 8, 4);
    }
    feat_rxmode_on_network_msg(origin == 1 ? 1 : 0, g.current);
    tell_dependants();
}

int feat_get_current_network(u16 *network) {
    *network = g.valid != 0 ? g.current : 0;
    return g.valid;
}

void feat_invalidate_current_network(void) { g.valid = 0; }

void feat_current_network_reset(void) { g = CurrentNetwork{}; }

u32 feat_net_kind_class_of(u32 system_kind) {
    switch (system_kind) {
    case 1: return 0;
    case 2: return 2;
    case 4: return 4;
    case 6: return 6;
    default: return 7;  // 3, 5 and any other kind
    }
}

u8 feat_net_kind_class(u16 channel, u32 cls) {
    const u32 kind = g_ops.channel_system_kind != nullptr ? g_ops.channel_system_kind(channel) : 0;
    return feat_net_kind_class_of(kind) == cls ? 1 : 0;
}
