// services/sreq_env.cpp: the radio's own neighbours of the service-request manager.
#include "radio_hw/plat_sel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "services/sreq.h"
#include "services/svcg.h"
#include "storage/config_get.h"
#include "ui/engine/uimsg_hooks.h"

namespace {

// MINIMAL BODY until the data request client interface is merged: channel access and data
// requests are refused, nothing is released, the queue has no head.
u32 access_refused(u16, SreqAccessCallback, u8) { return 3; }
u32 no_data_status(DataRequestStatus *) { return 0; }
u32 data_refused(u32, u32, u32, u32, u32 *, const DataRequestOps *, u16, u8, u8) { return 2; }
u32 nothing_to_release(u32, u32, u32, SreqReleaseCallback, void *) { return 0; }
void no_scan_request(void) {}

u32 call_lock_held(void) { return uimsg_invoke_client_hook(0, 1); }
void install_selection_hook(u32 (*hook)(u16 *)) { plat_set_sel_hook1(hook); }
void post_to_pers(void (*continuation)(void *)) { msg_post_call(TASK_PERS, continuation); }

}  // namespace

const SreqEnvironment sreq_radio_environment = {
    access_refused,
    no_data_status,
    data_refused,
    nothing_to_release,
    no_scan_request,
    cfg_channel_index_valid,
    cfg_channel_system_kind,
    svcg_active_on_channel,
    call_lock_held,
    install_selection_hook,
    post_to_pers,
};
