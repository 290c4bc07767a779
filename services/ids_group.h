// services/ids_group.h: the group the radio is to be affiliated with and the trunking link state,
// as the PERS task keeps them. A selection posts the group address to call control's site
// machine (cp_post_group_affiliation) at once or after a delay; the selected group record
// survives a restart in NV item 59 ({u16 profile, u16 group record}, big-endian; profile 0xFFFF:
// none). The trunking layer's link reports are followed and each change of the link state is
// published as the trunked status report, message 0x2C01 to the PERS task.
//
// Calls: the PERS task; ids_post_link_report from any task (the trunking layer's observer runs in
// the CP task).
#pragma once
#include "callctl/chan_ctx.h"  // P25GroupAddress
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
    u32 link_class;         // 24: 3 not trunked, 0 registered, 4 otherwise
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
