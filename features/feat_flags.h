// features/feat_flags.h: small PERS-side services of the radio features: the on/off feature kept
// in NV item 61 with its notices, the confirmation flag of NV item 62, the capability bits
// reported to the UI, the voice recorder's control with its enable state in NV item 2, the
// start-up and restart notices (0x1C6A and 0x1C6B take the UI engine out of its start-up mode),
// the input-line mask, and records of the system-management log.
//
// What these services need of the radio services and call control (the current network type,
// the start state, the notice paths) reaches them through FeatFlagsOps, registered at start by
// system/: the radio features sit below neither.
//
// Calls: the PERS task, except the builders (uimsg_send_*, feat_post_ui_notice, cp_send_id_only)
// and feat_line_event_post, which any task may call.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

struct tm;

enum : MessageId {
    FEAT_MSG_UI_NOTICE = 0x1C0B,        // 24 bytes
    FEAT_MSG_UI_CHANNEL_FLAG = 0x1C0C,  // 16 bytes
    FEAT_MSG_UI_START_INFO = 0x1C6A,    // 36 bytes
    FEAT_MSG_UI_PERSONALITY = 0x1C6B,   // 32 bytes
    FEAT_MSG_UI_STARTED = 0x1C6C,       // 12 bytes
    FEAT_MSG_UI_1C70 = 0x1C70,          // 28 bytes
    FEAT_MSG_UI_CAPABILITIES = 0x1CCE,  // 16 bytes
    FEAT_MSG_RECORDER_REQUEST = 0x1D18,
    FEAT_MSG_RECORDER_REPORT = 0x1D19,  // 32 bytes
    FEAT_MSG_CP_FEATURE_OFF_A = 0x183D,
    FEAT_MSG_CP_FEATURE_ON_A = 0x183E,
    FEAT_MSG_CP_FEATURE_OFF_B = 0x183F,
    FEAT_MSG_CP_FEATURE_ON_B = 0x1840,
};
constexpr u32 FEAT_UI_START_INFO_BYTES = 36;
constexpr u32 FEAT_UI_PERSONALITY_BYTES = 32;
constexpr u8 FEAT_UI_START_INFO_SUB = 8;  // destination sub-address of 0x1C6A and 0x1C6B (to)
constexpr u32 FEAT_NV_RECORDER = 2;
constexpr u32 FEAT_NV_FEATURE_61 = 61;
constexpr u32 FEAT_NV_CONFIRM_62 = 62;
constexpr u32 FEAT_UI_EVENT_FEATURE_61 = 12;  // the UI event kind of the NV item 61 feature

// What the radio services, call control and the board offer these services (system/ wires it;
// a missing entry answers 0 or does nothing).
struct FeatFlagsOps {
    u32 (*network_type)(void);    // the current channel's network type (3: P25 trunked)
    u32 (*sub_mode_query)(void);  // the channel context's sub-mode query
    u32 (*start_state)(void);     // the radio services' start state (4, 9: restart pending)
    u32 (*personality)(void);     // the PERS task's personality
    u32 (*trunk_link_ready)(void);
    void (*recovery_step)(void);  // the radio services' recovery after the confirmation
    void (*notice_on)(const TaskMessage *m);
    void (*notice_off)(const TaskMessage *m);
    u8 (*variant_flag)(void);  // the RF section's board variant
};
void feat_flags_set_ops(const FeatFlagsOps *ops);

// The voice recorder (the audio side's), reached through its operations.
struct FeatRecorderOps {
    u8 (*arm)(void);  // 1 armed
    void (*stop)(void);
    void (*cancel)(void);
    u32 (*stop_status)(void);  // non-zero: the stop code
    u32 (*result_index)(void);
};
void feat_recorder_set_ops(const FeatRecorderOps *ops);

// NV item 61 (0: on, 1: off).
void feat_nv61_set_on(u32 write, u8 byte2, u8 byte1);
void feat_nv61_set_off(u32 write, u8 byte2, u8 byte1);
u8 feat_nv61_get(void);
u32 feat_nv61_toggle(void);  // 0 switched, 2 not allowed on this network
void feat_nv61_restore(void);

// NV item 62.
void feat_nv62_set(u8 value);
void feat_nv62_load(void);
u8 feat_nv62_flag(void);
void feat_nv62_arm(void);
void feat_nv62_confirm(void);  // message 0x1C07

// Capability bits: base | 0x38, plus 0x40 on the board variant; sent with 0x1CCE.
u32 feat_capability_bits(u32 base);
void uimsg_send_capabilities(u32 bits);

// Voice recorder control.
void feat_recorder_start(void);
void feat_recorder_enable(u8 on);
void feat_recorder_stop(void);
void feat_recorder_cancel(void);
void feat_recorder_request(const TaskMessage *m);  // 0x1D18
void feat_recorder_report(u32 state, u32 code);    // 0x1D19 with the date and time
u8 feat_recorder_enabled(void);
// The broken-down time of the reports (the clock's; tests set it).
using FeatTimeFn = bool (*)(struct tm *out);
void feat_recorder_set_time_source(FeatTimeFn fn);

// Start-up and restart notices.
u8 feat_restart_pending(void);
// 0x1C6B to the own node: kind 4 -> 1, 5 -> 2, 3 -> 3, other -> 0 at 12; byte at 16, value at 20,
// the start state at 24, feat_restart_pending at 28.
void uimsg_send_1c6b(u32 kind, u32 value, u8 byte);
// 0x1C6B to node (sub-address 8), source sub-address 4: kind as given.
void uimsg_send_1c6b_to(u32 kind, u8 node, u32 value, u8 byte);
// 0x1C6A to node (sub-address 8): u32 a..e at 12..28, bytes f, g at 32, 33.
void uimsg_send_1c6a_to(u8 node, u32 a, u32 b, u32 c, u32 d, u32 e, u8 f, u8 g);
void uimsg_send_1c6c_to(u8 node);
// 0x1C60 to the PERS task (20 bytes): u32 a at 12, u32 b at 16.
void uimsg_send_1c60(u32 a, u32 b);
// 0x1C70 to node and sub, then its log record (a, b, c).
void feat_post_tx_notice(u8 node, u8 sub, u32 a, u32 b, u8 flag, u32 c);
void uimsg_send_1c0c(u32 value);
void feat_post_ui_notice(u8 node, u8 sub, u32 a, u32 b, u32 c);  // 0x1C0B
void cp_send_id_only(MessageId id);
void feat_channel_flag_post(u16 index);
u8 feat_cfg_1f503(void);
void feat_notice_dispatch(const TaskMessage *m);  // 0x1C0A

// Input-line mask: 0x01 line function 26, 0x02 function 27, 0x04 function 28.
struct FeatLineEvent {
    u8 on;
    u32 function;
};
void feat_line_event_post(const FeatLineEvent *event);
void feat_line_mask_clear(void);
u8 feat_line_mask(void);

// System-management log records.
void feat_smlog_call_record(const TaskMessage *m);   // 0x1CD0
void feat_smlog_empty_record(const TaskMessage *m);  // 0x1C71
void feat_smlog_three_bytes(u8 a, u8 b, u8 c);

// The serial data interface's test value (UZD) is other than 0xFFFF.
void feat_set_sdi_test_flag(u8 flag);
u8 feat_sdi_test_flag(void);

// Event lines recorded here.
enum : s32 {
    FEAT_FLAGS_EVLOG_NV_WRITE = 6101,  // an NV item not written: no session
};
