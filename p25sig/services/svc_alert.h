// p25sig/services/svc_alert.h: two supplementary services of P25 operation, each a module with
// one pending request, one result callback and one signalling-registry user:
// - the call alert (a page to another unit, opcode 0x1F), sent with svc_send_page; a page from
//   another unit addressed to this radio is reported to the UI and acknowledged;
// - the emergency alarm (opcode 0x27), sent with svc_send_callalert once a talkgroup is in use
//   and the radio is on the control channel (the link wait); an alarm of another unit on a
//   conventional channel is reported and, when configured, acknowledged.
// Both learn their outcome from the acknowledge (key 0x0020) and deny (key 0x0027) messages that
// their registry callbacks copy into the PERS task. Every request gets exactly one result.
//
// Calls: the PERS task (the registry callbacks run in the CP task and only post).
// Failures: a second link wait while one is active, or a wait of 0 ms, is fatal (our own callers'
// fault).
#pragma once
#include "callctl/cp_chanstate.h"  // P25Address
#include "p25sig/rx/sig_msg.h"
#include "p25sig/services/svc.h"
#include "p25sig/trunking/trunk_link.h"  // LinkReport
#include "platform/types.h"

// ---- call alert ---------------------------------------------------------------------------------
// Unset system id or WACN of the target: the current network's.
void svc_send_page(const P25Address &target, ServiceCallback callback);
// The page ends without a result (stop-all): its request leaves the queue, its answers are not
// listened to any more.
void svc_page_done(void);

// ---- emergency alarm ----------------------------------------------------------------------------
// Answers 0 when the service is not enabled (the callback hears 2), else 1.
u32 svc_send_callalert(u32 trunked, u32 follow_up, ServiceCallback callback);
void svc_stop_callalert(void);

// ---- link wait ----------------------------------------------------------------------------------
// Waits for a trunking link state the mode accepts: mode 0 the control channel; mode 1 the control
// channel, or a traffic channel of call kind 1. callback(1) when reached (at once when trunked
// services are not usable), callback(0) when the time runs out.
using SvcLinkWaitCallback = void (*)(u32 reached);
void svc_linkwait_start(u32 mode, u32 timeout_ms, SvcLinkWaitCallback callback);
void svc_linkwait_cancel(void);
u32 svc_linkwait_active(void);

// ---- registrations (svc_register_all) ---------------------------------------------------------
void svc_page_register(void);   // key 0x1F
void svc_alarm_register(void);  // keys 0x20, 0x27, 0x46

// ---- PERS-task handlers (public for tests) -----------------------------------------------------
void svc_page_on_message(const SignallingMessage *message);   // key 0x1F: a page to this radio
void svc_page_on_answer(const SignallingMessage *message);    // keys 0x20, 0x27
void svc_alarm_on_answer(const SignallingMessage *message);   // keys 0x20, 0x27
void svc_alarm_on_conv_alarm(const SignallingMessage *message);  // key 0x46
void svc_linkwait_forward(const LinkReport *report);

constexpr u32 SVC_ALARM_POLL_MS = 100;
constexpr u32 SVC_ALARM_TALKGROUP_WAIT_MS = 600;
constexpr u32 SVC_ALARM_LINK_WAIT_MS = 300'000;
constexpr u32 SVC_PAGE_PRIORITY = 20;
constexpr u32 SVC_ALARM_PRIORITY = 23;
constexpr u32 SVC_ACK_PRIORITY = 8;

// The received-page record to the PERS task (0x2C48, 420 bytes, host order): {u16 420, u32 126,
// u32 4, u32 6, three u32 0} from byte 8, zeros, the network index (u16) at 418.
constexpr MessageId SVC_MSG_PAGE_RECEIVED = 0x2C48;
constexpr u32 SVC_PAGE_RECORD_BYTES = 420;

// Configuration fields (database 1).
enum : u32 {
    SVC_FIELD_PAGE_RECEIVE = 0x11556,   // per network: pages to this radio are taken
    SVC_FIELD_CONV_ALARM = 0x1C804,     // per network: alarms of other units are taken
    SVC_FIELD_CONV_ALARM_ACK = 0x1C807, // per network: and acknowledged
    SVC_FIELD_ALARM_POSITION = 0x14523, // instance 0
    SVC_FIELD_ALARM_POSITION_NET = 0x11544,
    SVC_FIELD_LOCATION_FOLLOW = 0x12D03,
};

// Fatal codes.
enum : u32 {
    SVC_FATAL_LINKWAIT = 6133,  // a second link wait, or a wait of 0 ms
};

// For tests (PERS task).
struct SvcAlertView {
    u32 page_sequence;
    u8 page_listening;  // keys 0x20/0x27 registered for the page
    u32 alarm_sequence;
    u8 alarm_pending;   // waiting for the control channel
    u8 alarm_polling;   // waiting for a talkgroup
    u8 alarm_service;   // 0x27 alarm out, 0x20 acknowledge out, 0 none
};
SvcAlertView svc_alert_view(void);
void svc_alert_reset_for_tests(void);
