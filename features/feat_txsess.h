// features/feat_txsess.h: the transmit session. A transmit source that was granted the channel
// hands its transmission here: one slot per source, the source with the highest priority owns
// the transmitter (0x183B tells call control which), lists of data steps run before and after
// the transmission, the transmission itself is the CP operation 0x1804 (through the operation
// registry), and the emergency's alarm cycle stays suspended while a session runs; a press while
// the alarm cycle holds its transmission takes that transmission over.
//
// Calls: the PERS task.
#pragma once
#include "features/feat_ptt.h"
#include "platform/types.h"

constexpr MessageId FEAT_TXS_MSG_SOURCE = 0x183B;  // TxSourceMessage to CP, 20 bytes
constexpr u32 FEAT_TXS_MSG_SOURCE_BYTES = 20;
constexpr u32 FEAT_TXS_NO_SOURCE = 3;
constexpr u32 FEAT_TXS_OP_GUARD_MS = 3500;     // call control answers an operation within this
constexpr u32 FEAT_TXS_STEPS_GUARD_MS = 25000; // a step list finishes within this
constexpr u8 FEAT_TXS_NO_DATA = 6;

enum : s32 {
    FEAT_TXS_EVLOG_UNEXPECTED = 1003,  // the session machine (state, event)
    FEAT_TXS_EVLOG_RUNNER = 192,       // the step runner (state, event)
    FEAT_TXS_EVLOG_SOURCE = 660,       // a start for a source outside 0..2
};

// What the session reaches of the service side, the location side and the audio side (system/
// wires it). A data step whose entry is missing finishes at once; the location trigger's inputs
// answer 0 (no report).
struct FeatTxsOps {
    // Data-message requests: the data id their completion reports through feat_txs_data_done,
    // FEAT_TXS_NO_DATA when nothing was sent.
    u8 (*data_channel_free)(u32 cls);
    u8 (*send_data_message)(u32 cls, u32 type);
    u8 (*send_status_message)(u32 cls);
    u8 (*send_text_message)(u32 kind, u32 arg);
    u8 (*send_supp_status)(void);
    u8 (*send_call_message)(u32 source);
    // A location report (trigger 1); done() stamps the report's time. 0 when none was asked.
    u8 (*request_location)(void (*done)(void));
    u8 (*location_ready)(void);  // GPS and the report service on, the location side ready
    u8 (*channel_flag13)(void);
    u32 (*network_type)(void);   // 3: trunked
    u8 (*headset_up)(void);
    void (*route_for_kind)(u32 kind);
    void (*audio_route_event)(u32 source, u32 kind);
};
void feat_txs_set_ops(const FeatTxsOps *ops);

void feat_tx_session_init(void);
void feat_tx_session_start(const FeatTxStartRecord *record);
void feat_tx_session_end(u32 source, u32 stop);
bool feat_tx_session_in_use(u32 source);
void feat_txs_set_blocked_a(void);
void feat_txs_set_blocked_b(u8 value);
// A data-message completion: 1 when id is the running step's (the list goes on).
u8 feat_txs_data_done(u8 id);
// The location trigger of database 1 record 0x145 (instance).
void feat_txs_load_location_config(u16 instance);

// For tests.
u32 feat_txs_state_for_tests(void);
u32 feat_txs_current_for_tests(void);
