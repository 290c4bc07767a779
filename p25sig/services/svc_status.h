// p25sig/services/svc_status.h: the status and message services (status update, status query,
// the preset status, message update) and their stop operations.
//
// The status module has one pending request and one result callback: an update (statuses 1 to
// 239; a second one while one waits is refused with 8) or a query waits for the acknowledge or
// deny that names it, for its time-out (at least 500 ms) or for the queue to give it up. A query
// of another unit is answered with the current status when the network allows it; a status answer
// gives the callback 6.
//
// Calls: the PERS task.
#pragma once
#include "callctl/cp_chanstate.h"  // P25Address
#include "p25sig/rx/sig_msg.h"
#include "p25sig/services/svc.h"
#include "platform/types.h"
#include "runtime/message.h"

void svc_send_status_update(const P25Address &target, u16 status, u32 urgent, u32 low_priority,
                            u32 timeout_ms, ServiceCallback callback);
void svc_send_status_query(u32 target_unit, ServiceCallback callback);
void svc_send_preset_status(void);
void svc_send_message_update(const P25Address &target, u16 message, u32 low_priority,
                             u32 timeout_ms, ServiceCallback callback);
u16 svc_status_current(void);
u32 svc_status_current_text(char *buffer, u32 size);
void svc_status_select(const TaskMessage *request);
void svc_status_stop(void);
void svc_msg_stop(void);

constexpr u16 SVC_STATUS_MIN = 1;
constexpr u16 SVC_STATUS_MAX = 239;
constexpr u32 SVC_STATUS_MIN_TIMEOUT_MS = 500;
constexpr u32 SVC_STATUS_PRIORITY = 20;
constexpr u32 SVC_STATUS_ACK_PRIORITY = 8;
constexpr u32 SVC_FIELD_STATUS_ANSWER = 0x1C802;  // per network: queries of other units answered

// Registrations (svc_register_all): keys 0x1A, 0x19 and 0x18; 0x20 and 0x27 on the first send.
void svc_status_register(void);
// The PERS-task handler of the status keys (public for tests).
void svc_status_on_message(const SignallingMessage *message);

// For tests (PERS task).
struct SvcStatusView {
    u32 sequence;
    u8 listening;
    u8 awaiting;
    u8 kind;  // 0x18 update, 0x1A query, 0x19 answering a query, 0x40 idle
};
SvcStatusView svc_status_view(void);
void svc_status_reset_for_tests(void);
