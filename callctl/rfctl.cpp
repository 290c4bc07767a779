// callctl/rfctl.cpp
#include "callctl/rfctl.h"

#include "callctl/cp_task.h"
#include "runtime/message.h"
#include "runtime/task.h"

// MINIMAL BODY until radio channel control is built: the RF layer is taken as started, so the
// machine reaches Receiver off at once and sends 0x105C to the CP task.
void rfctl_init(void) {
    alignas(8) u8 m[8] = {};
    TaskMessage *head = reinterpret_cast<TaskMessage *>(m);
    head->length = sizeof m;
    head->id = CP_MSG_RF_START_SELECT;
    head->kind = MSG_KIND_INLINE;
    msg_send_copy(TASK_CP, head);
}
u32 rfctl_claim(const SessionClientOps *) { return 1; }
u32 rfctl_release(const SessionClientOps *) { return 1; }
void rfctl_set_observer(const RfStateOps *) {}
void rfctl_clear_observer(void) {}
u32 rfctl_freq_narrowband_only(u32) { return 0; }
u8 rfctl_tx_keyed(void) { return 0; }
u32 rfctl_when_tx_ready(void (*)(u32)) { return 0; }
u32 rfctl_state(void) { return 4; }
void rfctl_request_tx(void) {}
void rfctl_request_tx_plain(void) {}
void rfctl_request_tx_prepared(void) {}
void rfctl_end_tx(void) {}
u32 rfctl_restart_rx(void) { return 0; }
void rfctl_rf_done(void) {}
void rfctl_guard_pause(void) {}
void rfctl_guard_resume(void) {}
void rfctl_release_prepared_tx(void) {}
void rfctl_on_squelch(u32) {}
void rfctl_post_retune(u32, u32) {}
void rfctl_post_rx_frequency(u32) {}
void rfctl_post_tx_frequency(u32) {}
void rfctl_post_squelch(u32, u32) {}
void rfctl_post_sync(void) {}
void rfctl_post_rx_activity(const u32 *) {}
void rfctl_sup_value(u32) {}
void rfctl_sup_activity(u32) {}
void rfctl_sup_third(u32) {}
u32 rfctl_handle_message(TaskMessage *) { return 0; }
RfctlView rfctl_view_for_tests(void) { return {}; }
void rfctl_reset_for_tests(void) {}
