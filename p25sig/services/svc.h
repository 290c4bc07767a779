// p25sig/services/svc.h: the common ground of the P25 supplementary services (call alert,
// emergency alarm, status and message services, radio check, monitor, inhibit): which service
// the current network allows, the capability word of the channel loader, the registration of
// every service's signalling handlers, the dispatcher that turns a UI service request (an action
// code and a target) into the start of a service, the pending service that waits for its target
// and is launched once one is chosen, the result and received-service reports to the UI, and
// stop-all.
//
// The P25 application services and the identity services lie beside the signalling layer
// (services/ includes p25sig/), so what this module needs of them comes through SvcAppOps, which
// the system's wiring fills at start; an empty entry keeps the stand-in named with it.
//
// Calls: the PERS task, except the getters svc_is_enabled, svc_net_flag_enabled and
// svc_capabilities (configuration reads, any task).
// Failures: a network type outside 0..6 in an enable test is recorded (event 284) and counts as
// disabled; an unsupported pending kind is recorded (event 254); a configuration field that is not
// programmed, or a closed database, reads as 0.
#pragma once
#include "callctl/cp_chanstate.h"  // P25Address
#include "platform/types.h"
#include "runtime/message.h"

// Results given to a service's callback.
enum : int {
    SVC_RESULT_OK = 0,             // answered positively
    SVC_RESULT_FAILED = 1,         // request given up, timer expired
    SVC_RESULT_UNAVAILABLE = 2,    // service disabled, wrong mode, bad argument
    SVC_RESULT_DENIED = 3,
    SVC_RESULT_DENIED_2F = 4,      // denied with reason 0x2F or 0x50
    SVC_RESULT_SENT = 5,           // sent, no answer expected (emergency alarm)
    SVC_RESULT_STATUS = 6,         // a status answer arrived
    SVC_RESULT_BUSY = 8,           // a request of the same service is pending
    SVC_RESULT_DENIED_BUSY = 9,    // denied with reason 0x25 or 0x27
};
using ServiceCallback = void (*)(int result);

// Service numbers of the enable test.
enum : u32 {
    SVC_MESSAGE_UPDATE = 2,
    SVC_RADIO_CHECK = 3,
    SVC_RADIO_MONITOR = 4,
    SVC_CALL_ALERT = 5,
    SVC_EMERGENCY_ALARM = 6,
    SVC_STATUS_QUERY = 7,
    SVC_STATUS_UPDATE = 8,
    SVC_RADIO_INHIBIT = 9,
    SVC_RADIO_UNINHIBIT = 10,
    SVC_UNIT_SERVICE = 16,
    SVC_TUNNEL = 19,
};

// Pending service kinds.
enum : u32 {
    SVC_KIND_NONE = 0,
    SVC_KIND_STATUS_UPDATE = 1,
    SVC_KIND_STATUS_QUERY = 2,
    SVC_KIND_MESSAGE_UPDATE = 3,
    SVC_KIND_RADIO_MONITOR = 4,
    SVC_KIND_CALL_ALERT = 5,
    SVC_KIND_INHIBIT = 6,
    SVC_KIND_UNINHIBIT = 7,
    SVC_KIND_RADIO_CHECK = 8,
    SVC_KIND_UNSUPPORTED = 9,
    SVC_KIND_UNIT_SERVICE = 10,
};

// Configuration fields (database 1): the per-network enables and the conventional acknowledge.
enum : u32 {
    SVC_FIELD_MESSAGE = 0x11568,
    SVC_FIELD_RADIO_CHECK = 0x11559,
    SVC_FIELD_MONITOR = 0x1155C,
    SVC_FIELD_CALL_ALERT = 0x11557,
    SVC_FIELD_EMERGENCY = 0x1C805,
    SVC_FIELD_STATUS_QUERY = 0x1C803,
    SVC_FIELD_STATUS = 0x11547,
    SVC_FIELD_INHIBIT = 0x1155F,
    SVC_FIELD_UNIT_SERVICE = 0x1154B,
    SVC_FIELD_TYPE2_SERVICES = 0x1C815,
    SVC_FIELD_CAP_22 = 0x1156E,
    SVC_FIELD_CAP_23 = 0x1156F,
    SVC_FIELD_CONV_ACK = 0x1DD00,
    SVC_FIELD_TARGET_GROUP = 0x1156D,
    SVC_FIELD_TARGET_UNIT = 0x1154A,
};

constexpr u32 SVC_ALL_UNITS = 0xFFFFFF;
constexpr u32 SVC_GROUP_BASE = 0xFEF000;  // talkgroup + base: the group's address
constexpr u32 SVC_TEXT_MAX = 99;

// ---- the P25 application and identity services this module reads ---------------------------
struct SvcAppOps {
    u32 (*group_usable)(void);     // the notified group state is usable (stand-in 0)
    u32 (*data_mode_ok)(void);     // the P25 application's data-mode test (stand-in 0)
    // The received-ID history and the identity names (stand-ins: nothing; the unit in decimal).
    void (*note_received_id)(u32 unit);
    void (*format_id_name)(const P25Address &address, char *out, u32 size);
    // The identity services' radio monitor request and unit service (stand-ins: callback(2)).
    void (*monitor_request)(u32 target, u32 seconds, void (*callback)(u8 result));
    void (*unit_service)(u32 target, u16 system_id, u32 wacn);
    // Stop-all: the identity services' pending request, the P25 application's (stand-in nothing).
    void (*finish_identity_request)(void);
    void (*finish_app_request)(void);
    // The own request of the assigned-talkgroup service and the status send client (stand-in 2).
    u32 (*assigned_group_request)(ServiceCallback callback);
    u32 (*status_send_request)(u32 argument, u32 argument3);
    // The talkgroup selected on the channel (stand-in 0: none).
    u16 (*selected_talkgroup)(void);
    // The pending talkgroup selected again after delay ms, and whether a registration is
    // needed (null: nothing selected; a registration counts as needed).
    void (*reselect_group)(u32 delay_ms);
    u32 (*registration_needed)(void);
};
void svc_set_app_ops(const SvcAppOps &ops);
const SvcAppOps &svc_app_ops(void);

// ---- enables and capabilities (any task) ------------------------------------------------------
// A field of database 1 for an instance (a network index for the per-network fields); a closed
// database or a field the programming does not hold reads as 0.
u32 svc_cfg_value(u32 field, u16 instance);
constexpr u32 SVC_FIELD_NETWORK_TYPE = 0x1C800;  // 0 P25 conventional, 1 analogue, 3 trunked
constexpr u32 SVC_FIELD_SYSTEM_KIND = 0x11527;
u32 svc_net_flag_enabled(u32 field);
// The alert timer's two inputs (input B, input A), each posting its flag byte to the PERS task;
// the services raise input A with the flag set for their call states 0, 5 and 6, clear for others.
using SvcAlertInputFn = void (*)(u8 flag);
// Posts to the PERS task a call that keeps the two inputs; the getters read what it kept (PERS).
void svc_register_alert_inputs(SvcAlertInputFn input_b, SvcAlertInputFn input_a);
SvcAlertInputFn svc_alert_input_a(void);
SvcAlertInputFn svc_alert_input_b(void);
u32 svc_is_enabled(u32 service);
u32 svc_capabilities(void);
void svc_conv_ack_load(void);
u32 svc_conv_ack_enabled(void);

// ---- start-up and requests (PERS task) --------------------------------------------------------
void svc_register_all(void);
// The supplementary services' start: the conventional acknowledgements, every service's
// registration and the talker alias.
void svc_supplementary_start(void);
void svc_dispatch(u32 target, u32 action, u32 argument, u32 argument2, u32 argument3, u32 value,
                  u32 timeout, u8 node, u8 sub);

// 0x1C49 (44 bytes, big-endian words): argument at 12, action at 16, value at 20, target at 24,
// the requester's owner word at 28, argument 3 at 30, the typed target's length at 32 and up to
// 9 digits from 33.
constexpr MessageId SVC_MSG_REQUEST = 0x1C49;
void svc_dispatch_request(const TaskMessage *request);
// 0x1435 (32 bytes, host order; the timer-profile feature's status message): the requester's
// node and sub-address at 8 and 9, action at 12, the unit or talkgroup at 20, the group flag at
// 24, the value (u16) at 26.
constexpr MessageId SVC_MSG_GROUP_REQUEST = 0x1435;
void svc_dispatch_group_request(const TaskMessage *request);
// 0x1C19 (24 bytes): mode at 12 (1 the selected talkgroup, 2 the preset unit), flag at 16.
constexpr MessageId SVC_MSG_USE_SELECTED = 0x1C19;
void svc_use_selected_target(const TaskMessage *request);
// 0x2802 (24 bytes, host order): action code at 8, unit at 12, system id at 16, WACN at 20.
constexpr MessageId SVC_MSG_SELECT_TARGET = 0x2802;
void svc_select_target(u32 unit, u16 system_id, u32 wacn);
// 0x2807 (16 bytes, host order): message record instance at 8.
constexpr MessageId SVC_MSG_SELECT_MESSAGE = 0x2807;
void svc_select_message(const TaskMessage *request);
// The PERS messages above, taken by one handler: 1 when the message was one of them.
u32 svc_handle_message(const TaskMessage *message);

// The pending service: kind setters and the launcher.
void svc_set_kind(u32 kind, u32 action, ServiceCallback callback, u32 context0, u32 context1,
                  u32 value, u32 target);
void svc_set_kind_status_update(ServiceCallback callback, u32 context0, u32 context1, u32 target);
void svc_launch(u32 target, u16 system_id, u32 wacn);

// Claims the UI call lock for the requester and shows the call request (0x1C13); 0 refused.
u32 svc_ui_call_request(u32 action, const char *text, u32 target, u8 node, u8 sub);
void svc_report_result(int result);
void svc_report_result_loc(int result);
// A service received from another unit, to the radio features' report (text: a message's text).
void svc_report_received(u32 kind, u32 value, const P25Address &address, u32 group,
                         const char *text = "");
void svc_stop_all(u32 flag);

// Event lines.
enum : s32 {
    SVC_EVLOG_KIND = 254,          // an unsupported pending kind (kind, 0)
    SVC_EVLOG_NET_TYPE = 284,      // a network type outside 0..6 (type, field)
    SVC_EVLOG_NO_PENDING = 6132,   // a target selected with no service pending (7, 0)
};

// For tests and diagnostics (PERS task).
struct SvcPendingView {
    u32 kind;
    u32 action;
    u32 value;
    u32 target;
    u16 system_id;
    u32 wacn;
    u8 requester_in_progress;
    u8 requester_node;
    u8 requester_sub;
};
SvcPendingView svc_pending_view(void);
void svc_reset_for_tests(void);
// For tests: configuration reads come from reader (null: the database again).
void svc_set_config_reader_for_tests(u32 (*reader)(u32 field, u16 instance));
