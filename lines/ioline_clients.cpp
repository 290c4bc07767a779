// lines/ioline_clients.cpp: the line module's clients, and what stands in for an absent one.
#include "lines/ioline_clients.h"

namespace {

bool absent_false(void) { return false; }
u32 absent_personality(void) { return 0; }
u16 absent_browsed_item(void) { return 0xFFFF; }
void absent_call(void) {}
void absent_user_request(u32, u8, u8, u8, u16, u32) {}
void absent_ui_event(u32, u32, u8, u8) {}
void absent_input_event(u8, u16) {}
void absent_output_driven(u8, u32) {}
void absent_register(IolineOutputRequestFn) {}
void absent_gate_client(const IolineGateClientFn *) {}
void absent_mask_update(u32, u32, u16) {}
void absent_progress_report(u8, u32, u32) {}
void absent_status_refresh(u32) {}
void absent_input_hook(u32, u32, u32, u32) {}

constexpr IolineClientOps kAbsent = {
    .inhibit_active = absent_false,
    .inhibit_permanent = absent_false,
    .post_user_request = absent_user_request,
    .post_ui_event = absent_ui_event,
    .post_input_event = absent_input_event,
    .output_driven = absent_output_driven,
    .register_output_cb_a = absent_register,
    .register_output_cb_b = absent_register,
    .post_gate_client = absent_gate_client,
    .input_mask_update = absent_mask_update,
    .progress_report = absent_progress_report,
    .personality = absent_personality,
    .start_mode_is_1_or_2 = absent_false,
    .state_test = absent_false,
    .request_status_refresh = absent_status_refresh,
    .report_alert = absent_call,
    .browsed_item = absent_browsed_item,
    .input_hook = absent_input_hook,
};

IolineClientOps g_ops = kAbsent;

// Every field is a function pointer, and each needs its line in ioline_set_client_ops.
static_assert(sizeof(IolineClientOps) == 18 * sizeof(void (*)(void)));

template <typename Fn>
void take(Fn *field, Fn given, Fn absent) {
    *field = given != nullptr ? given : absent;
}

}  // namespace

void ioline_set_client_ops(const IolineClientOps &ops) {
    take(&g_ops.inhibit_active, ops.inhibit_active, kAbsent.inhibit_active);
    take(&g_ops.inhibit_permanent, ops.inhibit_permanent, kAbsent.inhibit_permanent);
    take(&g_ops.post_user_request, ops.post_user_request, kAbsent.post_user_request);
    take(&g_ops.post_ui_event, ops.post_ui_event, kAbsent.post_ui_event);
    take(&g_ops.post_input_event, ops.post_input_event, kAbsent.post_input_event);
    take(&g_ops.output_driven, ops.output_driven, kAbsent.output_driven);
    take(&g_ops.register_output_cb_a, ops.register_output_cb_a, kAbsent.register_output_cb_a);
    take(&g_ops.register_output_cb_b, ops.register_output_cb_b, kAbsent.register_output_cb_b);
    take(&g_ops.post_gate_client, ops.post_gate_client, kAbsent.post_gate_client);
    take(&g_ops.input_mask_update, ops.input_mask_update, kAbsent.input_mask_update);
    take(&g_ops.progress_report, ops.progress_report, kAbsent.progress_report);
    take(&g_ops.personality, ops.personality, kAbsent.personality);
    take(&g_ops.start_mode_is_1_or_2, ops.start_mode_is_1_or_2, kAbsent.start_mode_is_1_or_2);
    take(&g_ops.state_test, ops.state_test, kAbsent.state_test);
    take(&g_ops.request_status_refresh, ops.request_status_refresh,
         kAbsent.request_status_refresh);
    take(&g_ops.report_alert, ops.report_alert, kAbsent.report_alert);
    take(&g_ops.browsed_item, ops.browsed_item, kAbsent.browsed_item);
    take(&g_ops.input_hook, ops.input_hook, kAbsent.input_hook);
}

const IolineClientOps &ioline_clients(void) { return g_ops; }
