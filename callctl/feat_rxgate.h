// callctl/feat_rxgate.h: the receive-audio gate: whether received audio reaches the user.
//
// Numbered events (0 to 18) from squelch, the subaudible and SIBT tone decoders, P25 call
// processing, radio channel control, scanning and the instrumentation make the gate recompute its
// state from the live P25 channel state, the receive mode, the squelch and subaudible state and a
// few flags of its own. When the result changes it opens or closes: it sets or clears the receive
// source bit of the voice-activity arbiter, writes the air-interface log and calls up to eleven
// registered clients with a pointer to the new state (1 open). The gate is also audio client 0 of
// the arbiter: while it holds the audio, receive element 26 of the route table is on.
//
// Calls: the CP task; other tasks post (feat_rxgate_post_client, feat_rxgate_post_remove_client).
#pragma once
#include "platform/types.h"

using FeatRxGateClientFn = void (*)(const u32 *state);

constexpr u32 FEAT_RXGATE_CLIENTS = 11;
constexpr u32 FEAT_RXGATE_EVENTS = 19;  // 0 to 18
constexpr u32 FEAT_RXGATE_RELEASE_MS = 50;

// Events.
enum : u32 {
    RXGATE_EV_SQL_0 = 0, RXGATE_EV_SQL_1 = 1, RXGATE_EV_SQL_2 = 2,
    RXGATE_EV_SUBAUD_MATCH = 3, RXGATE_EV_SUBAUD_OTHER = 4, RXGATE_EV_SUBAUD_NONE = 5,
    RXGATE_EV_SIBT_PRESENT = 6, RXGATE_EV_SIBT_ABSENT = 7,
    RXGATE_EV_REEVAL = 8,
    RXGATE_EV_MODE9 = 9, RXGATE_EV_MODE10 = 10,
    RXGATE_EV_RFCTL_11 = 11, RXGATE_EV_RFCTL_12 = 12,
    RXGATE_EV_13 = 13,
    RXGATE_EV_P25RX_14 = 14, RXGATE_EV_P25RX_15 = 15,
    RXGATE_EV_P25_EVENTS = 16,
    RXGATE_EV_INHIBIT = 17, RXGATE_EV_UNINHIBIT = 18,
};
enum : u32 { RXGATE_FORCE_NONE = 0, RXGATE_FORCE_CLOSED = 1, RXGATE_FORCE_OPEN = 2 };

enum : s32 {
    RXGATE_EVLOG_CLIENT_TWICE = 828,   // a client added while a slot already holds it (slot, 0)
    RXGATE_EVLOG_SUBAUD_REPORT = 924,  // a subaudible report outside 0 to 2 (report, 0)
    RXGATE_EVLOG_PROFILE_FLAG = 925,   // the gate flag unreadable: taken as 0 (index, database open)
};

// Everything the decision reads, gathered from the owners' getters on each event.
struct FeatRxGateInputs {
    u32 audio_state;      // P25 channel state: 0 idle, 1 analogue, 2 digital
    u32 activity;         // P25 channel state: the DSP's activity report 0 to 3
    u32 network_type;     // P25 channel state: 0 to 6
    u32 rx_mode;          // 0 to 3
    u32 sql_state;
    u32 sql_mode;
    u8 subaud_configured;
    u32 subaud_match;
    u8 sibt_enabled;
    u8 sibt_detected;
    u8 tx_keyed;
    u8 in_transition;
    u8 nac_accepted;
    u8 call_audio_allowed;
    u8 trunk_audio_allowed;
    u8 gate_veto;
    u8 scan_unqualified;
};

// The gate's own state that the decision reads and changes.
struct FeatRxGateState {
    u32 gate;         // 1 open
    u32 mode_word;    // 9 or 10
    u8 inhibit;
    u8 profile_flag;
    u32 forced;       // RXGATE_FORCE_*
    u8 p25_flag_a;
    u8 p25_flag_b;
};

enum class RxGateAction : u8 { NONE, OPEN, CLOSE };
// The decision alone: applies the event's own effect to st, decides, and says what to do (OPEN
// also when an unchanged open gate must be announced again). st.gate takes the new value.
RxGateAction feat_rxgate_decide(u32 event, const FeatRxGateInputs &in, FeatRxGateState &st);

void feat_rxgate_init(void);
void feat_rxgate_update(u32 event);  // above 18: fatal
void feat_rxgate_reeval(void);
void feat_rxgate_mode9(void);
void feat_rxgate_mode10(void);
void feat_rxgate_subaud_report(u32 report);
void feat_rxgate_set_hold(const u8 *flag);
void feat_rxgate_clear_hold(void);
void feat_rxgate_force(u32 state);
void feat_rxgate_set_p25_flags(u8 a, u8 b);
u32 feat_rxgate_closed(void);
void feat_rxgate_add_client(FeatRxGateClientFn fn);
void feat_rxgate_remove_client(FeatRxGateClientFn fn);
// Post *client (borrowed: the function pointer is copied) to the CP task's client table.
void feat_rxgate_post_client(const FeatRxGateClientFn *client);
void feat_rxgate_post_remove_client(const FeatRxGateClientFn *client);
// Field 0x11500 of configuration record index as 0 or 1; 0 (recorded) when database 1 is closed
// or the instance is missing.
void feat_rxgate_profile_flag(u16 index, u8 *out);

// For tests.
const FeatRxGateState &feat_rxgate_state(void);
void feat_rxgate_reset_for_test(void);
