// features/feat_curnet.h: the current network of the features: which network the radio works on,
// independently of call control's channel context, the dependants told when it changes (the
// receive-mode machine, the transmit sources, the service side, the supplementary services), and
// the classes of the networks' system kinds.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr MessageId FEAT_CURNET_MSG_CHANGED = 0x141D;  // NetworkChangedMessage: u32 origin at 8
constexpr u32 FEAT_CURNET_MSG_BYTES = 12;

// What the service is told and reads outside the features (system/ wires it; missing: nothing,
// and system kind 0).
struct FeatCurnetOps {
    void (*service_network_changed)(u16 network);
    void (*supp_network_setting)(u16 network);
    u32 (*channel_system_kind)(u16 channel);
};
void feat_curnet_set_ops(const FeatCurnetOps *ops);

// origin: 1 when the service side sets up a new channel context, 0 from every other caller.
// feat_set_current_network, feat_get_current_network: features/feat_selection.h.
void feat_on_network_changed(const TaskMessage *message);  // PERS message 0x141D
void feat_invalidate_current_network(void);
void feat_current_network_reset(void);
// The class of a system kind (1 -> 0, 2 -> 2, 4 -> 4, 6 -> 6, others 7) and the test of a
// channel's class.
u32 feat_net_kind_class_of(u32 system_kind);
u8 feat_net_kind_class(u16 channel, u32 cls);
