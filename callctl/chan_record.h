// callctl/chan_record.h: the channel manager. It turns a programmed channel (database 1 record 5)
// into a ChannelRecord that radio channel control (callctl/rfctl.h) hands to the physical-channel
// session, applies it once the session has established the channel, and frees it when the
// channel is given up. The P25 part of the record, P25ChannelConfig, is copied into the P25
// layer's loaded configuration and into P25ChannelState when the channel is applied.
//
// A provider (the call-processing services, the scan engine, test commands) selects a channel
// with chan_select; radio channel control then calls the manager's operations in order: build
// (chan_load_record), apply (chan_apply_record), loaded (chan_report_loaded), leave query
// (chan_leave_query), release (chan_release_record).
//
// Messages to the PERS task: 0x0C10 (one byte 0) the channel is settled, 0x0C11 (8 bytes) a
// select was accepted, 0x0C12 (12 bytes: u32 0, u32 value) a select was refused: value 0 the
// session was not idle, 1 the active protocol mode was busy. While the scan engine or the vote
// scan owns the channel, the refusal goes to the CP task as 0x1028 and the settle as 0x1029.
//
// NV item 33 (100 bytes, big-endian): ten subaudible override entries of 10 bytes, each a u16
// channel (0xFFFF free) and four u16 override values.
//
// Calls: the CP task, except cp_post_set_talkgroup and cp_post_set_chan_byte (any task).
#pragma once
#include <cstddef>

#include "callctl/chan_ctx.h"
#include "callctl/chan_subaud.h"
#include "callctl/rfctl.h"
#include "callctl/sess.h"
#include "platform/types.h"
#include "radio_hw/squelch.h"
#include "radio_hw/subaud.h"
#include "runtime/message.h"

// The P25 part of a channel record; the P25 layer keeps a copy as its loaded configuration.
struct P25ChannelConfig {
    u8 digital;              // network types 0 and 3, type 6 in its digital sub-mode
    u8 analogue_signalling;  // types 1 and 2 of signalling class 5, type 6 analogue
    u8 simplex;              // conventional, transmit frequency == receive frequency
    u8 trunk_option;         // trunked networks only
    u32 network_type;
    u32 unit_id;
    u16 system_id;           // type 3 only
    u32 wacn;                // type 3 only
    u16 rx_nac;
    u8 flag_b;
    u8 rx_mode_flag;
    u32 rx_filter_level;
    u16 tx_nac;
    u8 flag_f;
    u32 mode_word;
    P25GroupAddress group;
    u16 hang_a;              // 4800-baud symbols
    u16 hang_b;
    u16 trunk_time;
    u32 modulation_class;    // 0, 1 or 2
    u16 net_params[4];
    u16 trunk_params[2];
    u16 channel;
    u16 network;
    u16 inbound_retry_limit;
};

// The channel observer of the established channel: radio channel control's notification table.
using ChannelHooks = RfStateOps;

// A transmit timer set of the channel's network (owned by the signalling classes' system tables).
struct ChanTxTimers {
    u8 tot_enable;
    u16 tot_period_s;
    u8 reminder_period_s;
    u16 penalty_period_s;
};

constexpr u32 CHAN_AUDIO_PROFILE_BYTES = 8;
constexpr u32 CHAN_CLASS_BLOCK_BYTES = 64;
constexpr u32 CHAN_ENGINE_BYTES = 16;
constexpr u32 CHAN_TUNE_BLOCK_BYTES = 16;
constexpr u32 CHAN_RXGATE_BYTES = 4;

// A heap block from the build operation to the release. The request comes first: the session and
// radio channel control see only the request, and the manager finds the record behind it.
struct ChannelRecord {
    ChannelRequest request;
    // Option flags (1 when the field is not 0).
    u8 opt_10502;
    u8 opt_class;            // the network's class option
    u8 opt_subaud;           // the subaudible block's first word is not 0
    u8 opt_10508;
    u8 opt_1051d;
    u8 opt_10507;
    u8 rxgate[CHAN_RXGATE_BYTES];          // the receive-audio gate's settings
    SquelchSetup squelch;                  // applied at the channel's activation
    SubaudChannelBlock subaud;             // the subaudible settings, applied beside it
    ChanTuneHints subaud_hints;            // the subaudible block's companion
    u8 audio_profile[CHAN_AUDIO_PROFILE_BYTES];
    ChannelRecord *self;
    const ChannelHooks *hooks;
    u16 network;
    u32 signalling_class;    // 0..7
    u8 class_option;
    u8 class_block[CHAN_CLASS_BLOCK_BYTES];
    u32 vdata_present;
    u32 vdata_mode;
    u16 channel;
    u8 engine[CHAN_ENGINE_BYTES];          // second-instance engine settings, enable byte first
    u32 scan_value;
    u8 tune_block[CHAN_TUNE_BLOCK_BYTES];
    P25ChannelConfig p25;
};
static_assert(offsetof(ChannelRecord, request) == 0, "the request leads the record");

// A provider's callback pair: loaded() once the channel is loaded; may_leave(arg, 0) non-zero
// when the channel may be left.
struct ChanCallbacks {
    void (*loaded)(void);
    u8 (*may_leave)(u32 arg, u32 zero);
};

constexpr u16 CHAN_NONE = 0xFFFF;
constexpr u32 CHAN_CACHE_MAX = 50;
constexpr u32 CHAN_SUBAUD_ENTRIES = 10;
constexpr u32 CHAN_SUBAUD_ENTRY_BYTES = 10;
constexpr u32 NV_ITEM_SUBAUD_OVERRIDE = 33;

constexpr MessageId CP_MSG_CHAN_SELECT = 0x1800;   // 12: +8 u16 channel, +10 pre-flag, +11 flag
constexpr MessageId CP_MSG_CHAN_RELEASE = 0x1801;
constexpr MessageId CP_MSG_SCAN_REFUSED = 0x1028;  // 12: u32 0, u32 value
constexpr MessageId CP_MSG_SCAN_LOADED = 0x1029;   // one byte 0
constexpr MessageId CHAN_NOTE_SETTLED = 0x0C10;    // one byte 0
constexpr MessageId CHAN_NOTE_ACCEPTED = 0x0C11;   // 8 bytes
constexpr MessageId CHAN_NOTE_REFUSED = 0x0C12;    // 12: u32 0, u32 value

// The 0x1800 message body.
struct ChanSelectMsg {
    TaskMessage head;
    u16 channel;    // 8
    u8 pre_flag;    // 10: clear the transmit level override first
    u8 flag;        // 11: transmit on the receive frequency
};
static_assert(sizeof(ChanSelectMsg) == 12);

// Selection.
// True when database 1 programs the channel whole: its record 5 instance, each of its own fields
// with one element, and its network in record 200. Otherwise false, recorded: a selection of it
// is refused (0x0C12), since the configuration is outside input.
bool chan_channel_programmed(u16 channel);
u32 chan_select(u16 channel, u8 flag, const ChanCallbacks *callbacks);
void chan_select_channel(u16 channel, u8 flag);
void chan_handle_select_msg(TaskMessage *message);   // 0x1800 outside the P25 state
void chan_handle_release_msg(TaskMessage *message);  // 0x1801

// The provider operations radio channel control calls (also as a SessionClientOps table).
ChannelRequest *chan_load_record(void);
void chan_apply_record(ChannelRequest *request);
void chan_report_loaded(ChannelRequest *request);
int chan_leave_query(ChannelRequest *request, void (*release_done)(void));
void chan_release_record(ChannelRequest *request);
const SessionClientOps *chan_provider_ops(void);
const ChannelHooks *chan_hooks(void);

u16 chan_get_current_channel(void);
u16 chan_get_current_network(void);
u32 chan_get_current_tx_frequency(void);
u32 chan_get_current_signalling_class(void);
u16 chan_get_requested_channel(void);
// The test-mode channel flag, set when the radio enters its test personality.
void chan_set_test_mode_flag(u8 flag);
u8 chan_test_mode_flag(void);
void chan_post_settled(void);
// 1 from the loaded channel's first Receiving notice until its hand-over to protocol mode 1 has
// ended (mode 1 active, or the hand-over could not start).
u8 chan_conv_start_pending(void);
void chan_set_no_freq_rule(u8 on);

// Subaudible overrides (NV item 33). store: 0 no free entry, 1 stored and written, 2 stored in
// memory only (the NV item could not be written).
u8 chan_subaud_ovr_find(u16 channel, u8 *entry_out);
u8 chan_subaud_ovr_store(u16 channel, const u8 *entry);
// CP message 0x184B (+8 u32, +12 u32, +16 u16 list entry, +18 u8): answers the PERS task with 0x0C31
// (20 bytes: the two words, the entry, the byte, and at +19 whether the entry's channel has a
// subaudible override).
void chan_subaud_report_override(const TaskMessage *message);
u8 chan_subaud_ovr_remove(u16 channel);
void chan_subaud_ovr_erase(void);
enum : u8 { CHAN_OVR_NONE = 0, CHAN_OVR_STORED = 1, CHAN_OVR_NOT_SAVED = 2 };

void chan_on_rf_done(TaskMessage *message);  // 0x1000

void chan_cache_clear(void);
void chan_cache_add(const ChannelRecord *record);
u8 chan_cache_find(u16 channel, ChannelRecord *out);
u32 chan_cache_count(void);

void chan_manager_init(void);

// The P25 layer's loaded configuration.
void cp_build_chan_config(ChannelRecord *record);
void cp_apply_chan_config(const P25ChannelConfig *config);
u8 cp_chan_config_loaded(void);
void cp_clear_chan_config_loaded(void);
const P25ChannelConfig *cp_get_chan_config(void);
u32 cp_get_chan_unit_id(void);
u16 cp_get_chan_system_id(void);
u32 cp_get_chan_wacn(void);
u16 cp_get_chan_channel(void);
u16 cp_get_chan_network_index(void);
P25GroupAddress cp_get_chan_group_address(void);
u8 cp_get_chan_trunk_option(void);
u8 cp_get_chan_class5_flag(void);
u8 cp_get_chan_simplex_flag(void);
u8 cp_get_chan_flag_b(void);
// cp_get_chan_net_params (the network and trunk parameters) is declared in callctl/p25sig_ops.h.
void cp_set_chan_unit_id(u32 unit_id);
void cp_set_chan_channel(u16 channel);
void cp_set_chan_group_address(const P25GroupAddress &group);
u16 cp_get_chan_talkgroup(void);
void cp_post_set_talkgroup(u16 talkgroup);
void cp_post_set_chan_byte(u8 value);

// Milliseconds to 4800-baud symbols, truncated.
constexpr u16 chan_ms_to_symbols(u32 ms) { return static_cast<u16>(ms * 4800u / 1000u); }

// Event lines (aux1, aux2).
enum : s32 {
    CHAN_EVLOG_NET_TYPE = 5210,     // an apply met network type 4 or 5 (type, 0)
    CHAN_EVLOG_NO_RECORD = 5211,    // a release without record (0, 0)
    CHAN_EVLOG_NOT_SAVED = 5212,    // NV item 33 could not be written; kept in memory (op, 0)
    CHAN_EVLOG_IDLE_RELEASE = 5213, // a release with no channel established (0, 0)
    CHAN_EVLOG_CONV_START = 5214,   // conventional receive could not be started (reason, mode)
    CHAN_EVLOG_CHANNEL_FIELD = 5215,   // a channel field missing or not one element (field, channel)
    CHAN_EVLOG_CHANNEL_NETWORK = 5216, // a channel's network is not programmed (channel, network)
};

// For tests.
struct ChanManagerView {
    u32 selects;   // selections taken (0x1800 in either state)
    u32 settled;   // settled notices sent to the PERS task
    u32 builds;    // records built from the configuration (not from the cache)
    u8 conv_pending;  // the hand-over of a loaded conventional channel to its P25 mode is due
};
ChanManagerView chan_manager_view_for_tests(void);
void chan_manager_reset_for_tests(void);
// For tests: the loaded configuration as given, without applying it to the channel state.
void cp_chan_config_set_for_tests(const P25ChannelConfig &config);
