// features/feat_tprof_feature.h: the alert timer (the timer profile's own state). Two timer sides,
// A and B: a side counts its period, then its interval; when the interval ends without an
// activity, call state or switch restarting it, the side alerts (an emergency request, a
// supplementary-service request or message 0x2827, as configured), then may repeat a shorter
// interval a configured number of times. The higher side state goes to the UI (0x1C62) and NV
// item 53; the switch state may be kept in NV item 103. Both items are written on a change, at
// most once a minute, and flushed at power-down (storage/nvdefer.h).
//
// Configuration: database 1 record 0xD7, the first element whose 0x1D70B equals the load's kind
// (1 when the kind argument is set, else 0). A closed database or no element of that kind is
// recorded and leaves the feature unconfigured (off), as without a record.
//
// Side states: 0 off, 1 period, 2 interval, 3 alerting, 4 repeat interval, 5 paused, 6 stopped
// by a call state, 7 waiting for the service. Timers (messages to the PERS task, which routes
// them back here): side A's period and the timers it configures expire as 0x2C5C, side B's as
// 0x2001; the 2,000 ms quiet timer (mode 4) as 0x2002.
//
// Calls: the PERS task only (inputs before the load are ignored); feat_tprof_post_input_a/b
// and feat_tprof_set_ops from any task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr MessageId TPROF_MSG_TICK_A = 0x2C5C;
constexpr MessageId TPROF_MSG_TICK_B = 0x2001;
constexpr MessageId TPROF_MSG_TICK_QUIET = 0x2002;
constexpr MessageId TPROF_MSG_STATE = 0x1C62;      // 16 bytes: u32 state at 12
constexpr MessageId TPROF_MSG_LOADED = 0x1C63;     // 36 bytes, after the load
constexpr MessageId TPROF_MSG_START = 0x2843;      // 20 bytes: u32 start flag, u16 code at 16
constexpr MessageId TPROF_MSG_ANSWER = 0x1C60;     // 20 bytes: u32 a at 12, u32 b at 16
constexpr MessageId TPROF_MSG_EMERGENCY = 0x1C88;  // EmergencyRequest: u32 action at 12
constexpr MessageId TPROF_MSG_SVC_REQUEST = 0x1435;
constexpr MessageId TPROF_MSG_REPEAT = 0x2827;     // 16 bytes: u32 repeat count at 12
constexpr u32 TPROF_NV_STATE = 53;
constexpr u32 TPROF_NV_SWITCH = 103;
constexpr u32 TPROF_QUIET_MS = 2000;
constexpr u32 TPROF_FIELD_ENABLE = 0x1D700;
constexpr u32 TPROF_FIELD_KIND = 0x1D70B;
constexpr u32 TPROF_FIELD_NET_SERVICE = 0x11509;
constexpr u32 TPROF_FIELD_SVC_NET_FLAG = 0x11547;

enum : u8 { TPROF_A = 0, TPROF_B = 1 };

// What the feature reads and registers outside the features (system/ wires it; missing: not
// ready, flag 0, selection 0, nothing registered).
using TprofInputFn = void (*)(u8 flag);
struct FeatTprofOps {
    u32 (*trunk_link_ready)(void);
    u32 (*svc_net_flag_enabled)(u32 field);
    u16 (*active_selection)(void);
    void (*register_alert_inputs)(TprofInputFn input_b, TprofInputFn input_a);
};
void feat_tprof_set_ops(const FeatTprofOps *ops);

// The configuration reader (tests): field, element instance; null: database 1.
struct TprofConfigReader {
    bool (*open)(void);
    u16 (*count)(u32 id);
    u32 (*field)(u32 id, u16 instance);
};
void feat_tprof_set_config_reader(const TprofConfigReader *reader);

void feat_tprof_load(u32 alert_flag, u32 kind);
void feat_tprof_tick_a(void);
void feat_tprof_tick_b(void);
void feat_tprof_tick_quiet(void);
void feat_tprof_activity_msg(u8 byte, u8 word);  // 0x2C26 to 0x2C28
void feat_tprof_activity(u32 value, u32 force);
void feat_tprof_call_state(const TaskMessage *message);   // 0x1C5D: u32 code at 12
void feat_tprof_request_msg(const TaskMessage *message);  // 0x1C5E: u8 on at 12, u32 source at 16
void feat_tprof_hold_on(void);
void feat_tprof_hold_off(void);
// 1 on, 0 off, 2 pause, 3 resume; other values do nothing.
void feat_tprof_enable(u32 a, u32 source);
void feat_tprof_emergency_status(u32 code);  // 0x1C89's status code
void feat_tprof_quiet_input(u32 v);          // 0x2C5D: 1 or 2
void feat_tprof_set_network(u16 network);
// Switch request: answers 3 (refused by the configuration), 4 (no service) or the state asked
// for (1 on, 0 off).
u32 feat_tprof_request(u32 on, u32 source);
// The supplementary services' two inputs (any task): posted to the PERS task.
void feat_tprof_post_input_a(u8 flag);
void feat_tprof_post_input_b(u8 flag);

// For tests.
u32 feat_tprof_state(u8 side);
u32 feat_tprof_reported(void);
u32 feat_tprof_enabled(void);
void feat_tprof_reset_for_tests(void);

// Event lines (aux1, aux2).
enum : s32 {
    TPROF_EVLOG_ZERO_TIME = 4655,     // a zero period or interval (field, 0)
    TPROF_EVLOG_START_CODE = 4656,    // 0x1D70E above 3 (value, 0)
    TPROF_EVLOG_MODE = 4657,          // a mode above 4 (mode, 0)
    TPROF_EVLOG_NO_RECORD = 4658,     // database 1 closed or no element of the kind (open, kind)
};
