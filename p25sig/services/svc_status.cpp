// p25sig/services/svc_status.cpp
#include "p25sig/services/svc_status.h"

// MINIMAL BODY until the status and message services are built: not available (2).
void svc_send_status_update(const P25Address &, u16, u32, u32, u32, ServiceCallback callback) {
    if (callback != nullptr) {
        callback(SVC_RESULT_UNAVAILABLE);
    }
}
// MINIMAL BODY until the status and message services are built: not available (2).
void svc_send_status_query(u32, ServiceCallback callback) {
    if (callback != nullptr) {
        callback(SVC_RESULT_UNAVAILABLE);
    }
}
// MINIMAL BODY until the status and message services are built: nothing is sent.
void svc_send_preset_status(void) {}
// MINIMAL BODY until the status and message services are built: not available (2).
void svc_send_message_update(const P25Address &, u16, u32, u32, ServiceCallback callback) {
    if (callback != nullptr) {
        callback(SVC_RESULT_UNAVAILABLE);
    }
}
// MINIMAL BODY until the status and message services are built: no status is current.
u16 svc_status_current(void) { return 0; }
// MINIMAL BODY until the status and message services are built: no status text.
u32 svc_status_current_text(char *buffer, u32 size) {
    if (buffer != nullptr && size > 0) {
        buffer[0] = '\0';
    }
    return 0;
}
// MINIMAL BODY until the status and message services are built: nothing is selected.
void svc_status_select(const TaskMessage *) {}
// MINIMAL BODY until the status and message services are built: nothing to stop.
void svc_status_stop(void) {}
// MINIMAL BODY until the status and message services are built: nothing to stop.
void svc_msg_stop(void) {}
