// features/feat_ptt.h: the three push-to-talk sources (0..2) and their transmit requests. A
// press (UI message 0x1C71, sub-code 0) checks whether the source may transmit, asks for the
// channel, hands the transmission to the transmit session and tells call control when the first
// source keys and the last one unkeys; a release ends it. Function 1 holds the sources of kinds
// 1 and 2 back; other features block source types, suspend the sources or defer presses.
//
// What the radio services, call control, the audio side and the Bluetooth side offer the sources
// reaches them through FeatPttOps, registered at start by system/ (the features sit below them);
// a missing entry answers the conservative value named beside it.
//
// Calls: the PERS task, except where said.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr u32 FEAT_PTT_SOURCES = 3;
constexpr u32 FEAT_PTT_NO_SOURCE = 3;

// PttInputMessage, UI message 0x1C71 to the PERS task (28 bytes).
constexpr MessageId FEAT_PTT_MSG_INPUT = 0x1C71;
constexpr u32 FEAT_PTT_INPUT_BYTES = 28;
enum : u32 {
    FEAT_PTT_IN_NODE = 8,        // u8 requester node, u8 requester sub-address at 9
    FEAT_PTT_IN_SUBCODE = 12,    // u32 0..5
    FEAT_PTT_IN_ON = 16,         // u8 1 pressed, 0 released
    FEAT_PTT_IN_SOURCE = 20,     // u32 0..2, 3 when the sub-code has no source
    FEAT_PTT_IN_NODE_FILTER = 24,  // u8 0 any unit, else only this platform code acts
    FEAT_PTT_IN_INPUT = 25,      // u8 source 1's input (0 or 1)
};
enum : u32 {
    FEAT_PTT_SUB_PRESS = 0,
    FEAT_PTT_SUB_BLOCK_TYPE1 = 1,
    FEAT_PTT_SUB_SWITCH = 2,
    FEAT_PTT_SUB_MODE = 4,
    FEAT_PTT_SUB_DEFER = 5,
};

// Messages of the sources.
enum : MessageId {
    FEAT_PTT_MSG_STATUS_A = 0x2C05,      // source status (20 bytes) to PERS, then as 0x142F
    FEAT_PTT_MSG_STATUS_B = 0x142F,
    FEAT_PTT_MSG_FIRST_KEYED = 0x2C55,
    FEAT_PTT_MSG_LAST_UNKEYED = 0x2C56,
    FEAT_PTT_MSG_FN1_STEP = 0x2C42,
    FEAT_PTT_MSG_FN1_ENDED = 0x2C43,
    FEAT_PTT_MSG_FN1_EXPIRED = 0x141F,
    FEAT_PTT_MSG_DATA_ACCESS_ON = 0x2848,
    FEAT_PTT_MSG_DATA_ACCESS_OFF = 0x2849,
    FEAT_PTT_CP_KEYED = 0x1803,          // 12 bytes: u8 1 first source keys, 0 last unkeys
    FEAT_PTT_CP_PENDING_RELEASE = 0x1863,
    FEAT_PTT_CP_WITHDRAWN = 0x1864,
    FEAT_PTT_CP_ANNOUNCED = 0x1865,
    FEAT_PTT_CP_TX_ENDED = 0x1866,
    FEAT_PTT_UI_TX_NOTICE = 0x1C70,
};
constexpr u32 FEAT_PTT_STATUS_BYTES = 20;
// The fatal code of a source still waiting for data access when the 2000 ms channel watchdog
// fires (aux: the source): the radio services never answered.
constexpr u32 FEAT_PTT_FATAL_WATCHDOG = 0x7A01;

// Source states.
enum : u32 {
    FEAT_PTT_IDLE = 0,
    FEAT_PTT_BEGUN = 1,
    FEAT_PTT_RX_CHECK = 2,
    FEAT_PTT_REQUESTED = 3,
    FEAT_PTT_AWAIT_CHANNEL = 4,
    FEAT_PTT_TRANSMITTING = 5,
    FEAT_PTT_RELEASED = 6,
    FEAT_PTT_BLOCKED = 7,
    FEAT_PTT_QUEUED = 8,
    FEAT_PTT_REKEY_WINDOW = 9,
    FEAT_PTT_REKEY = 10,
    FEAT_PTT_HELD = 11,
};

// The start record handed to the transmit session (20 bytes).
struct FeatTxStartRecord {
    u32 source;
    u32 request_mode;
    u32 priority;
    u32 index;
    u8 suspended;
    u8 requested;
    u8 net_mode_one;
    u8 system_kind_3;
};
static_assert(sizeof(FeatTxStartRecord) == 20);

using FeatPttResultFn = void (*)(u32 code, u32 source);

struct FeatPttOps {
    u8 (*tx_lockout_active)(void);           // 0
    u8 (*msgsvc_ptt_blocked)(void);          // 0
    u8 (*stop_other_activity)(void);         // 0: nothing was stopped
    u8 (*rxmode_try_start_requested)(void);  // 0: refused
    u32 (*chan_tx_refusal_code)(void);       // 0: transmission allowed
    u8 (*group_or_link_usable)(void);        // 0
    u8 (*ref_unset)(void);                   // 1
    u8 (*alert_before_tx)(void);             // 0
    u8 (*alert_configured)(void);            // 0
    u8 (*net_mode_one)(void);                // 0
    u8 (*system_kind_3)(void);               // 0
    u8 (*direct_mode)(void);                 // 0
    u8 (*appc_any_active)(void);             // 0
    u8 (*use_assigned_id)(void);             // 0
    u8 (*p25app_busy)(void);                 // 0
    u32 (*active_service_class)(void);       // 0
    u8 (*sci_message_active)(void);          // 0
    u8 (*network_flag_11513)(u16 selection); // 1: the selection has no network or the flag is set
    u16 (*active_selection)(void);           // 0xFFFF
    u16 (*current_network)(void);            // the current network's index; 0xFFFF none
    // The data-service provider's request (network mode one); its outcome arrives through
    // feat_ptt_service_result. 0 when it was not sent (missing: the request goes to the channel
    // wait).
    u8 (*data_service_request)(FeatPttResultFn result, u32 source);
    void (*data_service_end)(void);          // nothing
    // The radio services' call request for the requester; its outcome arrives later through
    // feat_ptt_service_result. 0 when it was not sent (missing: the request goes to the channel
    // wait).
    u8 (*post_call_request)(FeatPttResultFn result, u8 node, u8 sub, u16 selection);
    // The data-access question: 0 granted now, 2 wait (feat_ptt_data_access_result follows),
    // anything else refused. Missing: 0.
    u32 (*request_data_access)(void);
    void (*end_active_request)(u32 event);  // nothing
    void (*note_tx_release)(void);          // nothing
    void (*post_rf_switch)(u8 on);          // the CP task's radio-control switch; nothing
    void (*headset_route)(u8 on);           // nothing
    u8 (*request_headset_audio)(void);      // 0: nothing had to be posted
    void (*audio_route_for_kind)(u32 kind);   // nothing
    void (*audio_route_restore)(void);        // nothing
    void (*audio_route_event)(u32 source, u32 kind);  // nothing
    void (*audio_alert)(u32 tone, u32 ms);    // nothing
    // The alert before the end notice of a stopped transmission: done runs when it has sounded
    // (missing: done at once).
    void (*alert_then)(void (*done)(void));
    void (*rxmode_base_off)(void);            // nothing
    void (*rxmode_base_check)(void);          // nothing
    void (*ptt_mode_on)(void);                // the radio services' PTT mode on; nothing
    void (*ptt_mode_off)(void);               // nothing
    u8 (*headset_link_up)(void);              // 0
    u8 (*suppress_flag_b)(void);              // 0
};
void feat_ptt_set_ops(const FeatPttOps *ops);

// The PERS task's handler for the sources' messages: 0x1C71 (then also seen by the common
// handler: false), 0x141F, 0x2848 and 0x2849 (true).
bool feat_ptt_handle_message(const TaskMessage *message);

// Entry points.
void feat_ptt_init(void);
void feat_ptt_load_network_flags(void);
void feat_ptt_handle_input(const TaskMessage *message);
void feat_ptt_press(const TaskMessage *message);
void feat_ptt_release(u32 source);
u32 feat_ptt_fn1_press(void);  // 0 done, 2 refused
void feat_ptt_fn1_release(u32 notify);
u8 feat_ptt_fn1_active(void);
void feat_ptt_fn1_toggle(void);
void feat_ptt_fn1_end_request(void);
void feat_ptt_fn1_timeout(void);  // PERS message 0x141F
void feat_ptt_block_types(u32 mask);
void feat_ptt_unblock_types(u32 mask);
void feat_ptt_mode_set(u32 bits);
void feat_ptt_mode_clear(u32 bits);
void feat_ptt_stop_tx_notify(u32 flag);
void feat_ptt_end_all_tx(u32 value);
void feat_ptt_data_access_result(u32 result);
// The outcome of a source's channel request (codes 0..8); posts itself to the PERS task.
void feat_ptt_service_result(u32 code, u32 source);
void feat_ptt_report_result(u32 cls, u32 code, u8 node, u8 sub, u32 source);
void feat_ptt_retry_tick(void);  // the 300 ms re-key timer's step

// For other features.
void feat_ptt_set_exclusive(u8 flag);
void feat_ptt_set_data_access_flag(u8 flag);  // PERS messages 0x2848 (1) and 0x2849 (0)
void feat_ptt_suspend(u32 how);
void feat_ptt_resume(void);
u8 feat_ptt_mode_on(void);
u8 feat_ptt_any_active(void);
u32 feat_ptt_first_active(void);  // FEAT_PTT_NO_SOURCE when none
u8 feat_ptt_any_keyed(void);
u32 feat_ptt_source_kind(u32 source);
void feat_ptt_post_cp_keyed(u8 flag);

// For tests: a source's state, and the blocked types.
u32 feat_ptt_state_for_tests(u32 source);
// The registered operations, for tests that replace one of them (PERS task).
FeatPttOps feat_ptt_ops_for_tests(void);
u32 feat_ptt_blocked_types_for_tests(void);
