// callctl/cp_chanstate.h: P25ChannelState, the live state of the P25 channel. One static record
// owned by the CP task (6), read with cp_chanstate_get and written through cp_chanstate_modify;
// the PERS task (11) reads its own copy through cp_chanstate_snapshot.
//
// Snapshot: every cp_chanstate_modify advances a sequence count. The PERS side copies only when
// the count moved since its last copy, and copies again when the count moves during the copy, so
// it never keeps a torn record. The CP task's priority is above PERS's, so the copy runs only
// while the CP task waits: the count catches a CP write that interrupts the copy, and a CP task
// that waits part way through the message or call that last wrote (its write may be half done)
// is not copied from: the last whole copy stands until that item is over.
//
// Fields after `site_flag` are those the other call-processing parts read; each names its one
// writer. The record's size is what the compiler gives it (about 192 bytes on the board).
//
// Calls: get and modify in the CP task (another caller is recorded, line 3410, and still served);
// snapshot in the PERS task (line 3411 otherwise); the flag-7 post from any task.
#pragma once
#include "platform/types.h"

struct P25Address {
    u32 unit_id;
    u16 system_id;
    u32 wacn;
};

struct P25ChannelState {
    u32 audio_state;            // 0 idle, 1 analogue, 2 digital (conventional mode control)
    u32 dsp_activity;           // last DSP activity report 0 to 3; also the P25 operating mode word
    u32 network_type;           // 0 to 6: 3 P25 trunked; 2 and 6 mixed analogue/digital
    u32 link_state;             // trunking link state 0 to 4; activation sets 5 or 0
    u32 channel_kind;           // 0 to 2: the value of DSP command 120
    u32 busy_profile;
    u8 rx_call_flag;            // link control of a received call is held
    u32 rx_call_kind;           // 0, 3 none; 1 group; 2 unit to unit; 8 interconnect
    u16 rx_talkgroup;           // 0xFFFF all
    u32 rx_source_unit;
    u32 rx_target_unit;
    u16 rx_lc_value;            // 0xFFFF cleared
    u16 rx_nac;                 // NAC of the last received signal
    u16 receive_nac;            // NAC the receiver accepts
    u8 rx_key_flag;
    u16 rx_algid;               // 0x80 clear, 0xFFFF none
    u16 rx_keyid;
    u16 rx_mi[4];
    u16 qualification_ms;
    u32 rx_filter_level;        // 0 full tests, 1 NAC and key only, 2 none
    u8 rx_mode;
    u8 rx_mode_option;
    u32 selected_call_kind;
    u32 tx_unit_kind;
    u32 current_call_kind;
    u8 secure_mark;
    u8 channel_byte;
    u16 talkgroup;
    u32 own_unit_id;            // 24 bits
    u32 target_unit_id;
    u32 second_site_a;
    u16 second_system_id;
    u32 second_wacn;
    u16 mfid;
    u16 transmission_nac;       // NAC of the transmission being started
    u16 transmit_nac;           // configured transmit NAC
    u16 option_flags;           // bits 7 and 6
    u32 digital_tx_current;
    u32 digital_tx_saved;
    u8 tx_with_rx_nac;
    u8 tx_key_flag;
    u8 second_mode_mark;
    u16 tx_algid;
    u16 tx_keyid;
    u16 tx_mi[4];
    u16 site_nac;
    u32 home_unit_id;
    u16 home_system_id;
    u32 home_wacn;
    u16 site_system_id;
    u32 site_wacn;
    u8 roaming_suppressed;
    u32 home_visited;
    u32 mixed_sub_mode;
    u16 nac_override;           // 0xFFFF none
    u32 home_site_mark;
    u16 inbound_retry_limit;
    u8 site_flag;
    // The configuration the P25 layer's start reads: the trunked registration settings' first
    // value (field 0x1D200) and the radio settings' value 14 (field 0x1220E); 0 when absent.
    u8 trunk_reg_setting;
    u8 radio_setting_14;
    // Read by the P25 receive path and the call-processing machines.
    u8 rx_activity;             // writer: the data-unit dispatcher
    u8 voice_active;            // writer: the data-unit dispatcher
    u16 last_nac;               // writer: the data-unit dispatcher
    u16 confirmed_nac;          // writer: the data-unit dispatcher (NAC accepted twice)
    u16 expected_nac;           // writer: the channel configuration
    u8 call_emergency;          // writer: the link-control decoder
    u8 audio_open_mode;         // writer: the receive-audio gate
    u8 decrypt_active;          // writer: the receive key selection
    u16 tx_group;               // writer: the transmit engine
    u8 status_flag;             // writer: the trunking link control
    u8 status_hold;             // writer: the trunking link control
    u8 site_identity_pending;   // writer: the trunked site machine
    u32 assigned_unit_id;       // writer: the registration (the unit id the system assigned)
    u16 rx_mfid;                // writer: the data-unit dispatcher (MFID of the voice header)
    // The call identities the radio services name as the registration target (writer:
    // p25rx_set_call_identities): kind 1 the pending group, 2 a unit address, 8 none.
    u32 identity_kind;
    P25Address identity_address;
    u32 identity_value;
    u16 identity_talkgroup;
    u8 talkaround;              // writer: trunk_set_talkaround (1: talking around the repeater)
    // Transmit call parameters only the console's test commands set and show (writer: console
    // command 751): two words and the option word set; the option word reported stays as it is.
    u32 tx_word_1;
    u32 tx_word_2;
    u32 tx_option_set;
    u32 tx_option_reported;
};

constexpr u16 P25_NAC_NONE = 0xFFFF;
constexpr u16 P25_NAC_ANY_A = 0xF7E;  // receive NACs that accept every received NAC
constexpr u16 P25_NAC_ANY_B = 0xF7F;
constexpr u32 P25_NET_TRUNKED = 3;


const P25ChannelState *cp_chanstate_get(void);
P25ChannelState *cp_chanstate_modify(void);
const P25ChannelState *cp_chanstate_snapshot(void);
void cp_chanstate_set_flag7(u32 on);
void cp_post_chanstate_flag7(const u8 *value);
u32 cp_chanstate_flag7(void);
void cp_chanstate_set_flag6(u32 on);
bool cp_chanstate_is_roaming(void);
bool cp_chanstate_differs_from_second(void);
P25Address cp_chanstate_site_address(u32 unit_id);
P25Address cp_chanstate_snapshot_site_address(u32 unit_id);
// The NAC rules: the NAC of a transmission started now; whether a received NAC is accepted.
u16 cp_chanstate_transmission_nac(const P25ChannelState *s);
bool cp_chanstate_accepts_nac(const P25ChannelState *s, u16 nac);

enum : s32 {
    CP_EVLOG_CHANSTATE_TASK = 3410,   // get/modify outside the CP task (task)
    CP_EVLOG_SNAPSHOT_TASK = 3411,    // snapshot outside the PERS task (task)
};

// For tests: back to all zero, counts cleared, no hook.
void cp_chanstate_reset(void);
u32 cp_chanstate_copies(void);   // snapshot copies made
u32 cp_chanstate_deferred(void); // snapshots that kept the last copy: a CP write was under way
// Called between the two halves of a snapshot's copy: a test makes a CP write interrupt it there.
using CpChanstateCopyHook = void (*)(void);
void cp_chanstate_set_copy_hook(CpChanstateCopyHook hook);
