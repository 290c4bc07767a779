// callctl/chan_ctx.h: the channel context: the channel the user has selected, its network, the
// network type, the radio's own P25 address on it and the per-network settings that services
// everywhere consult; the P25 identity types and the reading of a channel's group address.
//
// The PERS task writes the context when it applies a channel; every task reads it. The context
// is published as a sequence-counted snapshot: the writer makes the count odd, writes, and makes
// it even again; a reader copies the whole record and retries while the count was odd or moved,
// so a reader never sees half of one apply and half of another (chan_get_own_address's three
// parts come from one apply).
//
// Also here: the CP task's scan control requests that the PERS task posts.
//
// Calls: chan_apply_* and the setters in the PERS task; the getters from any task.
#pragma once
#include "callctl/cp_chanstate.h"  // P25Address
#include "platform/types.h"

struct P25GroupAddress {
    u16 talkgroup;
    u16 system_id;
    u32 wacn;
};

using ChanChangeHook = void (*)(u16 channel);

struct ChannelContext {
    u32 service_kind;
    u8 can_run_digital;
    u8 trunk_option;
    u32 mode_word;
    P25Address own;
    u32 network_type;
    u16 net_setting_43;
    u16 net_setting_1b;
    u16 identity_value_33;
    u32 net_timer_ms;
    u8 net_flag_42;
    u8 net_flag_1a;
    u8 net_flag_29;
    u8 mfr_attempts;
    u16 mfr_interval_ms;
    u32 mfr_overall_ms;
    u32 mfr_limit_ms;
    u16 channel;
    u16 network;
    u8 loaded;
    u8 identity_flag_32;
    ChanChangeHook change_hook;
    u8 reaffiliate;
    u32 mixed_submode;
    u16 net_locate;  // the network's locate setting (0 off)
};

enum : s32 {
    CHAN_EVLOG_MFR_INTERVAL_ZERO = 5120,  // a maker request interval of 0 (attempts, network)
    CHAN_EVLOG_DB_CLOSED = 5121,          // database 1 closed: nothing applied or read (index, 0)
    CHAN_EVLOG_NETWORK_TYPE = 5122,       // a channel on a network of another system (type, channel)
    CHAN_EVLOG_NO_ENTRY = 5140,           // a selected channel no channel-list entry names (channel, 0)
};

// What the apply asks of the radio services, which lie beside this layer: whether trunked
// services are usable now (null: not usable), and the notice of the applied channel when the
// caller asks for one. The system's wiring sets them before the tasks start.
//
// For re-applying and selecting: the reload of the programmed traffic keys, the entry the
// service-request manager wants re-applied (0xFFFF: none), the two values a selection hands to the
// P25 application services, and the trunking layer's unit list of a foreign system (0: the
// network's own list; 0xFFFF: the system is not listed; null: no foreign system is listed).
struct ChanCtxServices {
    u32 (*trunk_link_ready)(void);
    void (*channel_notified)(u16 channel);
    void (*load_db_keys)(void);
    u16 (*reapply_entry)(void);
    void (*selection_values)(u32 value_a, u32 value_b);
    u16 (*system_unit_list)(u32 wacn, u16 system_id);
    // The maker request timing of the applied network (attempts, interval ms, overall ms), for
    // the outbound request queue.
    void (*request_timing)(u8 attempts, u16 interval_ms, u32 overall_ms);

    // The status and display step of an apply (each null: no, none or nothing to do).
    // The service-request manager: a usable group or link reported, whether it confirmed it,
    // the channel it was notified of, and whether its scan state is on.
    u32 (*sreq_usable)(void);
    u32 (*sreq_confirmed)(void);
    u16 (*sreq_notified_channel)(void);
    u32 (*sreq_state_on)(void);
    // Clears the radio features' status source; on a trunked network installs the identity
    // services' link-state class as that source.
    void (*status_source)(u32 trunked);
    // Whether the identity services know the trunked link state, and the P25 application
    // services' re-issue of their affiliation.
    u32 (*link_state_known)(void);
    void (*reaffiliate)(void);
    // The supplementary services' status flags, and whether location reporting is active.
    u32 (*service_flags)(void);
    u32 (*location_active)(void);
    // The radio's own alias on the current network into text (size bytes, terminated): its
    // length, 0 when none is offered.
    u32 (*own_alias)(char *text, u32 size);

    // The other steps of an apply, in the order they run (each null: nothing to do).
    // A trunked channel applied while trunked services were not usable restarts the identity
    // services' link timer.
    void (*link_timer_restart)(void);
    // A trunked network's identity stored: the network handed to the trunking layer.
    void (*trunk_network)(u16 network);
    // Whether the P25 application services' emergency service is enabled, and the applied
    // network's emergency flag handed to it.
    u32 (*emergency_enabled)(void);
    void (*emergency_network_flag)(u8 flag);
    // A trunked channel: the identity and P25 application services told of a new channel, and the
    // identity services of the trunked link.
    void (*trunk_channel_changed)(u16 channel);
    void (*trunk_link)(void);
    // Refreshed network settings: the identity services read the network's registration fields
    // (trunked services usable), the supplementary services reload their per-network flags.
    // Settings not refreshed: the talkgroup selection is re-run for the channel's group record.
    void (*registration_fields)(u16 network);
    void (*service_flags_reload)(u16 network);
    void (*reselect_group)(u16 group);
    // The location-report layer loads the network's report profile (not on network type 6).
    void (*load_report_profile)(u16 network);
    // The final step: the P25 application services' data mode set-up and status refresh, the maker
    // services (the talker alias, the data SAP for the type and channel), the PERS start-up
    // listeners (a changed channel: 0, and 2 on types 0 to 2) and the remote-query SAP's re-open
    // (every apply).
    void (*data_mode_setup)(void);
    void (*status_refresh)(void);
    void (*open_maker_sap)(u32 type, u16 channel);
    void (*persinit_notify)(u32 value);
    void (*reopen_query_sap)(void);
};
// The services in place (a test wraps them to watch an apply's steps).
const ChanCtxServices &chan_ctx_services(void);
void chan_ctx_set_services(const ChanCtxServices &services);

// Applying (PERS task).
void chan_apply_channel(u16 entry, u32 notify);
// The CP task's channel selection: posts to the PERS task the apply of the first channel-list
// entry that names the channel (none: recorded, the context stays).
void chan_post_apply_for_channel(u16 channel);
// Reloads the programmed keys and re-applies the entry the service-request manager reports.
void chan_reapply_current(void);
// Applies entry (unless 0xFFFF), hands the two values on, tells the channel-change observers the
// network of a digital channel while trunked services are not usable, and with flag set makes
// selection the active selection.
void chan_apply_and_select(u16 entry, u16 selection, u32 flag, u32 value_a, u32 value_b, u32 notify);
ChanChangeHook chan_set_change_hook(ChanChangeHook hook, u16 *channel_out);
void chan_set_reaffiliate_flag(u8 flag);

// One consistent copy of the whole context (any task), and the writer's publication of a new one
// (PERS task: chan_apply_channel and the setters use it).
void chan_ctx_read(ChannelContext *out);
void chan_ctx_publish(const ChannelContext &next);

// Getters (any task).
u32 chan_get_unit_id(void);
u32 chan_get_system_id(void);
u32 chan_get_wacn(void);
P25Address chan_get_own_address(void);
u32 chan_get_network_type(void);  // 0 to 6 of the current channel (3 P25 trunked)
u16 chan_get_network_index(void);
// Fields of the current network (database 1): a 32-bit field (0 without a network or an open
// database); the unit id, field 0x1C801, with known set when it could be read; the raw system
// kind, field 0x11527 (7 without one); whether a field is present and non-zero.
u32 chan_read_net_field(u32 field);
u32 chan_read_own_unit_id(bool *known);
u32 chan_read_net_system_kind(void);
bool chan_net_field_nonzero(u32 field);
// The current network's status hold time in ms (0: none, also without a programmed value).
u32 chan_get_status_hold_ms(void);
u16 chan_get_profile(void);
int chan_net_has_mode_one(void);
int chan_is_net_mode_one(void);
u32 chan_get_net_mode(void);
u32 chan_get_mixed_submode(void);
u16 chan_get_net_setting_43(void);
u16 chan_get_net_locate(void);
u16 chan_get_net_setting_1b(void);
u32 chan_get_net_timer_ms(void);
u8 chan_get_net_flag_42(void);
u8 chan_get_net_flag_29(void);
u8 chan_get_identity_flag_32(void);
u32 chan_get_mfr_limit_ms(void);
u8 chan_get_trunk_option(void);
// Network flag 1A: the network asks for an alert before each transmit request.
u8 chan_alert_before_tx(void);

// Channel identities.
int chan_same_identity(u16 channel);
int chan_needs_kind_switch(u16 a, u16 b, u32 service);
P25GroupAddress cp_read_group_address(u16 channel);
// Lookups of programmed entries that match a received identity (0xFFFF: none). A lookup whose
// record lacks its key fields, or a closed database 1, finds nothing.
// group: talkgroups (record 202) of list with the group's talkgroup, whose WACN and system id
// match (on a trunked network a stored 0 stands for the default); no match: none on a trunked
// network, else the first of the talkgroup's entries.
u16 cp_find_group_entry(const P25GroupAddress &group, u16 list, u16 default_system_id,
                        u32 default_wacn, u32 trunked);
// With the list of the channel's network and, on a trunked network, its system id and WACN.
u16 cp_find_group_for_channel(u16 channel, const P25GroupAddress &group);
// Units (record 214) of the network's list (or a foreign system's) with the two key words.
u16 cp_find_unit_entry(u16 key_a, u16 key_b, u16 system_id, u32 wacn, u16 network);
// Lists (record 204) of the network's list with the key.
struct CpListKey {
    u16 key;
    u16 system_id;
    u32 wacn;
};
u16 cp_find_list_entry(const CpListKey &key, u16 network);
constexpr u16 CP_ENTRY_NONE = 0xFFFF;

// The message bearers a network offers (short messages, data messages), in this order: short
// messages when the network's field 0x1154B is set; on types 0 and 3 data messages of kind 3 when
// field 0x11577 is 3 or 4, and of kind 2 when field 0x11576 is set. None on a network that does
// not run digital (type 1, type 2 without mode word 1, type 6 in sub-mode 0) or when database 1
// is closed. The operations are named, not pointed at: the radio services bind them.
enum : u32 { CHAN_BEARER_OPS_SHORT = 1, CHAN_BEARER_OPS_DATA = 2 };
struct ChanMsgBearer {
    u32 kind;       // 1 short messages, 2 and 3 data messages
    u32 mode;
    u32 ops;        // CHAN_BEARER_OPS_*
    u32 size;       // 8 or 34
    u32 enable_a;
    u32 enable_b;
    u32 reserved[2];
};
u32 chan_list_msg_bearers(ChanMsgBearer *out, u32 max, u16 network);

// The radio services' questions (the service-request side's view of the current channel).
int chan_trunked_change_ok(u32 kind, u16 channel, u32 flag);

// Scan control in the CP task (callctl/scan_control.cpp): the channel an access request asks for
// goes to the scan as a data service's channel; a member list selected while scanning.
void scan_post_access_channel(u16 channel);
void scan_post_list_select(u16 list);  // 0xFFFF selects no list

// For tests: the empty context of start-up.
void chan_ctx_reset_for_test(void);
