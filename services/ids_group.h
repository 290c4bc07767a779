// services/ids_group.h: the group the radio is to be affiliated with and the trunking link state,
// as the PERS task keeps them. A selection posts the group address to call control's site
// machine (cp_post_group_affiliation) at once or after a delay; the selected group record
// survives a restart in NV item 59 ({u16 profile, u16 group record}, big-endian; profile 0xFFFF:
// none). The trunking layer's link reports are followed and each change of the link state is
// published as the trunked status report, message 0x2C01 to the PERS task. When the link stays
// lost past the loss time, the P25 application's periodic channel return is started (p25app_reg.h).
//
// Calls: the PERS task; ids_post_link_report from any task (the trunking layer's observer runs in
// the CP task).
#pragma once
#include "callctl/chan_ctx.h"  // P25GroupAddress
#include "callctl/cp_chanstate.h"  // P25Address
#include "platform/types.h"
#include "runtime/message.h"

constexpr u32 NV_ITEM_GROUP_SELECTION = 59;
constexpr MessageId IDS_MSG_TRUNK_STATUS = 0x2C01;

// The trunked status report (28 octets, kind 0x7E, host order like the PERS task's other
// board-internal messages).
struct IdsTrunkStatusMsg {
    TaskMessage head;
    u16 registration_word;  // 8
    u16 registration_status;
    u16 pending_talkgroup;  // 12
    u8 site_value;          // 14
    u8 pad15;
    u16 site_word;          // 16
    u16 pad18;
    u32 link_state;         // 20
    u32 link_class;         // 24: 3 not trunked, 1 site flag, 0 registered, 2 link status, 4 other
};
static_assert(sizeof(IdsTrunkStatusMsg) == 28 && offsetof(IdsTrunkStatusMsg, registration_word) == 8 &&
              offsetof(IdsTrunkStatusMsg, link_state) == 20 &&
              offsetof(IdsTrunkStatusMsg, link_class) == 24);

void ids_group_init(void);
void ids_select_group_address(const P25GroupAddress &group, u32 delay_ms);
void ids_select_group_now(const P25GroupAddress &group);
// A selection by group record: the address from the record (0x1CA02 talkgroup, 0x1CA01 system
// id, 0x1CA00 WACN), selected now, remembered in NV item 59 with the current profile.
void ids_select_group_record(u16 record);
u16 ids_get_selected_group_record(void);
u16 ids_get_pending_talkgroup(void);
P25GroupAddress ids_get_pending_group(void);
P25GroupAddress ids_own_system_group(void);
// NV item 59 as stored: false when it holds no selection.
bool ids_saved_selection(u16 *profile, u16 *record);
// At channel load: the group the channel starts with (the current affiliation on a trunked
// network, else the saved selection of this profile or the channel's own group record),
// selected now.
void ids_group_for_channel(u16 channel);
u16 ids_get_group_list(void);       // the network's group list (0x11550)
u16 ids_get_group_list_size(void);  // its size (0x1C900)

// The registration target call control's channel state carries: 0 the pending group, 1 a unit
// address, 2 none.
enum : u32 { IDS_TARGET_GROUP = 0, IDS_TARGET_UNIT = 1, IDS_TARGET_NONE = 2 };
void ids_target_pending_group(void);
void ids_target_pending_group_and_reselect(void);
void ids_target_unit(const P25Address &address, u32 value);
void ids_target_unit_and_start(const P25Address &address, u32 value);
void ids_target_none(void);
bool ids_target_is_none(void);
u32 ids_get_target(void);

// The hold request: one operation at a time in call control's operation registry. type: 7 the
// physical-channel manager, 9 the radio unit monitor.
void ids_cp_hold_start(u32 type);
void ids_cp_hold_end(void);
bool ids_cp_hold_active(void);

// Link reports.
struct IdsLinkReport {
    u8 valid;
    u32 link_state;
};
void ids_post_link_report(const IdsLinkReport &report);
void ids_on_link_report(const IdsLinkReport &report);
bool ids_link_state_known(void);
bool ids_on_control_channel(void);
u32 ids_link_state(void);
u32 ids_link_state_class(void);  // 2 -> 1; 1, 3, 4 -> 2; else 0

// For tests: back to the start (timers deleted).
void ids_group_reset_for_tests(void);
