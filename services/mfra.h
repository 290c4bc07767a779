// services/mfra.h: talkgroup assignment by air command. The network assigns a talkgroup to the
// radio's assignable profile by a maker-specific command (MFID 0x90, opcode 0x04) addressed to
// the radio, clears it again, and sets or clears a mode flag the status bar shows. The radio
// acknowledges each command with a maker-specific request, keeps the assignment in NV item 58 so
// that it survives a restart, changes to the assignable profile when a talkgroup is assigned and
// back when it is cleared. It can also send its own request (code 4), answered by 0x9008 or 0x9007.
//
// The radio takes these commands from any control channel it is registered on: it relies on the
// control channel being genuine, as for every other command of the network.
//
// Calls: the PERS task; the signalling subscriptions post to it.
#pragma once
#include "callctl/chan_ctx.h"  // P25GroupAddress
#include "p25sig/rx/sig_msg.h"
#include "platform/types.h"

constexpr u32 NV_ITEM_ASSIGNMENT = 58;
constexpr u32 MFRA_ITEM_BYTES = 8;
constexpr u32 MFRA_SERVICE = 21;      // passed with every maker-specific request
constexpr u32 MFRA_DELAY_MS = 500;    // from the acknowledgement to the profile change
constexpr u32 MFRA_SELECT_DELAY_MS = 100;

// NV item 58 as kept (the stored image is big-endian).
struct AssignmentItem {
    u8 mode_flag;
    u8 spare;
    u16 assigned_group;   // 0 none
    u16 cleared_word;     // cleared when an assignment is removed
    u16 return_profile;   // 0xFFFF none
};
void mfra_item_encode(const AssignmentItem &item, u8 *out8);
AssignmentItem mfra_item_decode(const u8 *in8);

// The own request's completion: 0 answered, 1 the request failed, 2 refused, 3 denied.
using MfraCallback = void (*)(u32 result);

void mfra_network_changed(u16 network);
void mfra_profile_changed(void);
u32 mfra_request(MfraCallback callback);  // 0 sent, 2 refused (callback called with 2)
void mfra_cancel_request(void);

u32 mfra_feature_on(void);
u16 mfra_assignable_profile(void);
u16 mfra_assigned_group(void);
u32 mfra_on_assignable_profile(void);
P25GroupAddress mfra_group_address_of(u16 profile);
void mfra_select_saved_group(u32 a, u32 b, u32 c);
void mfra_clear_assigned_group(void);

// Handlers in the PERS task.
void mfra_on_signalling(const SignallingMessage &message);
void mfra_on_ack_complete(void);  // completion of an acknowledgement or of the own request

// For tests (PERS task).
void mfra_reset_for_tests(void);
AssignmentItem mfra_item(void);
