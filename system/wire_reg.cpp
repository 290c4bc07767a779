// system/wire_reg.cpp
#include "callctl/cp_reg.h"
#include "callctl/cp_tx.h"
#include "p25sig/requests/reg_link.h"
#include "p25sig/requests/treq.h"
#include "services/dreq_client.h"
#include "system/wiring.h"

void sys_wire_requests(void) {
    // Every single block the request queue hands to call control reports back to the queue.
    cp_tx_set_tsbk_callbacks(treq_post_tx_done, treq_post_tx_failed);
    // The queue's access client asks the service-request manager for packet-data channel access
    // off trunked service and lets a suspended scan resume afterwards.
    TreqAppOps app{};
    app.data_access = sreq_request_data_access;
    app.scan_resume = sreq_post_scan_request;
    treq_set_app_ops(app);
    // Call control's registration layer sends through the builders and hears the registry.
    cp_reg_set_ops(reg_link_ops());
}
