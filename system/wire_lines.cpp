// system/wire_lines.cpp
#include "system/wiring.h"

#include "callctl/feat_rxgate.h"
#include "features/feat_flags.h"
#include "features/feat_appf.h"
#include "features/feat_inhibit.h"
#include "features/feat_lines.h"
#include "instrumentation/instr.h"
#include "lines/ioline_clients.h"
#include "location/loc_input.h"
#include "serial/sci_report.h"
#include "services/pers_state.h"
#include "services/rsvc_main.h"
#include "ui/screens/list_browse.h"

namespace {

// The features take their hooks' arguments as records.
void post_input_event(u8 level, u16 p1) {
    const FeatInputEvent event = {level, p1};
    feat_post_input_event(&event);
}
void output_driven(u8 requested, u32 function) {
    const FeatLineEvent event = {requested, function};
    feat_line_event_post(&event);
}

}  // namespace

void sys_wire_lines(void) {
    ioline_set_client_ops({
        .inhibit_active = feat_inhibit_active,
        .inhibit_permanent = feat_inhibit_permanent,
        .post_user_request = feat_post_user_request,
        .post_ui_event = feat_post_ui_event,
        .post_input_event = post_input_event,
        .output_driven = output_driven,
        .register_output_cb_a = feat_register_output_cb_a,
        .register_output_cb_b = feat_register_output_cb_b,
        .post_gate_client = feat_rxgate_post_client,
        .input_mask_update = loc_input_notify,
        .progress_report = sci_send_progress_report,
        .personality = pers_get_personality,
        .start_mode_is_1_or_2 = pers_start_mode_is_1_or_2,
        .state_test = pers_state_test,
        .request_status_refresh = pers_request_status_refresh,
        .report_alert = sreq_report_alert,
        .browsed_item = list_get_browsed_item,
        .input_hook = instr_input_hook,
    });
}
