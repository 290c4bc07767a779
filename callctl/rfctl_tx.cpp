// callctl/rfctl_tx.cpp
#include "callctl/rfctl_tx.h"

// MINIMAL BODY until the transmit arbitration is built: every request is refused at once.
namespace {
const RfClientOps kDefault{};
}
const RfClientOps *rfctl_default_client_ops(void) { return &kDefault; }
u32 rfctl_register_client(u32, const RfClientOps *) { return 0; }
u32 rfctl_register_default_client(const RfClientOps *) { return 0; }
void rfctl_submit_request(const RfChannelRequest &, RfTxCompletion completion, u32) {
    if (completion != nullptr) {
        completion(0);
    }
}
void rfctl_refuse_request(u32, u32, u32, u32, u8, u8, u32) {}
void rfctl_set_refusal_hook(RfRefusalHook) {}
void rfctl_post_admission_answer(u32) {}
void rfctl_end_request(u32, u32) {}
u32 rfctl_cancel_client(u32) { return 0; }
void rfctl_set_start_hook(u32 (*)(void)) {}
void rfctl_set_keyed_hook(void (*)(void)) {}
void rfctl_set_rf_flag_hook(void (*)(void)) {}
void rfctl_post_inhibit_token(u32) {}
u8 rfctl_requester4_active(void) { return 0; }
void rfctl_request_subaudible_tail(void) {}
void rfctl_request_tone_signal(void) {}
void rfctl_request_burst(u16, u16, u32, u8, RfTxCompletion, u8) {}
void rfctl_mode_tx_abort(void) {}
u8 rfctl_mode_is_busy(u32) { return 0; }
void rfctl_mode_notify_rf(u32, u32, u32) {}
void rfctl_conv_tx_stop(const SessTxRecord *) {}
void rfctl_tx_cancel_all_stopped(void) {}
void rfctl_tx_reset(void) {}
void rfctl_tx_on_keyed(void) {}
u32 rfctl_tx_handle_message(TaskMessage *) { return 0; }
u32 rfctl_tail_us(u32) { return 0; }
RfctlTxView rfctl_tx_view_for_tests(void) { return {}; }
