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

// Start (PERS task): the affiliation timer, the saved selection (NV item 59), and the selected
// record and group list as the talkgroup list's sources.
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
u16 ids_get_selected_group_list(void);  // the network's group list (0x11550)
u16 ids_get_group_list_size(void);      // its size (0x1C900)

// The trunking listener of the selection (CP task, after each start of the trunking layer, which
// empties its listener slots): its result, given when the radio is back on a control channel
// after a return it waited for, posts the posted group to call control again, so a control
// channel change re-affiliates. Answers the listener slot.
u32 ids_group_listen_trunking(void);

// The registration target call control's channel state carries: 0 the pending group, 1 a unit
// address, 2 none.
enum : u32 { IDS_TARGET_GROUP = 0, IDS_TARGET_UNIT = 1, IDS_TARGET_NONE = 2 };
// Each target is posted to call control's P25 channel state (p25rx_set_call_identities) as
// {kind, address, value, talkgroup}: the pending group {1, none, 0, its talkgroup}, a unit
// {2, address, value, 0}, none {8, 0, 0, 0}.
enum : u32 { IDS_IDENTITY_GROUP = 1, IDS_IDENTITY_UNIT = 2, IDS_IDENTITY_NONE = 8 };
void ids_target_pending_group(void);
void ids_target_pending_group_and_reselect(void);
void ids_target_unit(const P25Address &address, u32 value);
void ids_target_unit_and_start(const P25Address &address, u32 value);
void ids_target_none(void);
bool ids_target_is_none(void);
u32 ids_get_target(void);

// The hold request: one operation at a time in call control's operation registry, a transmit
// request (0x1804) whose type names the holder: 7 the physical-channel manager's client, 9 the
// radio unit monitor. The end asks call control to end it (0x1806); every answer but the
// acceptance makes it inactive.
enum : u32 { IDS_HOLD_CHANNEL = 7, IDS_HOLD_MONITOR = 9 };
void ids_cp_hold_start(u32 type);
void ids_cp_hold_end(void);
bool ids_cp_hold_active(void);

// The physical-channel manager's client. A start request is refused (1) while the hold is
// active; otherwise (0) it posts to call control a protocol-mode request (cp_post_mode_session
// with mode, when any of the mode bits 0x1B is set) or a channel request (cp_post_channel_session
// with unit id, talkgroup and the single-frequency flag; the channel's protocol mode counts as 2).
// When the trunked services use the assigned unit id, the client is also the data-service
// provider of service type 1 (argument word: bit 24 only), whose activation with value 5 restarts
// the hold. Call control's answer sets the DSP by the request's DSP state (0..5; above 5: 5) and
// starts the hold (type 7): in protocol mode 2 DSP command 138 with 65 (states 0 to 2) or 66
// (3 to 5), 8 less while the assigned id is in use; in other modes DSP path 4 (states 0 to 2) or
// 5. A stop withdraws the provider, ends the hold, sends DSP command 138 with 56 (protocol mode
// 2) or deselects the DSP path (-1), and the DSP state becomes 6; its callback runs once the hold
// has completed (at once when nothing is held). An answer that comes after a stop is dropped.
struct IdsChanRequest {
    u32 mode_bits;
    u32 mode;  // 0..2, a protocol-mode request's
    u32 unit_id;
    u16 talkgroup;
    u8 single_frequency;
    u32 dsp_state;
};
enum : u32 {
    IDS_CHAN_MODE_MASK = 0x1B,
    IDS_CHAN_DSP_STOPPED = 6,
    IDS_CHAN_DSP_RELEASE = 56,
    IDS_CHAN_ACTIVATION = 5,
    IDS_CHAN_PROVIDER_TYPE = 1,
    IDS_CHAN_PROVIDER_ARGUMENT = 1u << 24,
    IDS_CHAN_PROVIDER_PRECEDENCE = 1,
};
using IdsChanStopCallback = void (*)(void);
u32 ids_chan_start(const IdsChanRequest &request);
void ids_chan_stop(IdsChanStopCallback callback);
u32 ids_chan_dsp_state(void);

// What the client asks of call control and the DSP (the real ones unless a test sets others).
struct IdsChanOps {
    void (*mode_request)(u32 mode, void (*done)(void));
    void (*channel_request)(u32 unit_id, u16 talkgroup, u8 single_frequency, void (*done)(void));
    void (*dsp_cmd138)(u16 value);
    void (*dsp_select_path)(s32 path);
};
void ids_chan_set_ops_for_tests(const IdsChanOps *ops);  // null: the real ones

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

