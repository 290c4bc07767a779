// services/svc_glue.cpp
#include "services/svc_glue.h"

#include "callctl/chan_ctx.h"
#include "platform/byteorder.h"
#include "services/dreq_client.h"
#include "services/home_sel.h"
#include "services/scan_state.h"
#include "storage/config_read.h"

// The saved home scan list: the list of NV item 70, only when item 68 reads as stored and set.
int sreq_svc_current_selection(u16 *list) {
    u8 flag = 0;
    if (scan_read_scan_flag(&flag) != 1 || flag == 0) {
        return 0;
    }
    u16 value = 0;
    scan_read_scan_list(&value);
    if (list != nullptr) {
        *list = value;
    }
    return 1;
}

int sreq_svc_index_in_range(u16 entry) {
    return entry < db_record_count(nullptr, 0x107FF) ? 1 : 0;
}

// MINIMAL BODY until the selection requests are built: the entry goes straight to the data
// request queue as the home entry, with the home entry's own callbacks.
void sreq_hold_selection(u16 entry) {
    u32 slot = 5;
    dreq_request_home_entry_plain(1, 0, 0, 0, &slot, nullptr, entry);
}

// MINIMAL BODY until the requester answers are built: nothing is answered, no network hook runs.
void sreq_answer_active(u32, u32, u32) {}
void sreq_answer_failed(u32, u32, u32, u32) {}
void sreq_apply_network_hooks(u16) {}

// MINIMAL BODY until the key store is built: there are no programmed keys to load.
void ids_load_db_keys(void) {}

u16 sreq_reapply_entry(void) {
    DataRequestStatus status{};
    if (sreq_get_data_status(&status) != 0 && status.target_state == 0) {
        return status.target;
    }
    const u16 selected = sreq_get_selected_value();
    return sreq_get_confirmed_flag() != 0 && selected != 0xFFFF ? selected : 0xFFFF;
}

// MINIMAL BODY until the transmit status is built: nothing transmits.
int txstat_is_transmitting(void) { return 0; }

// MINIMAL BODY until the P25 application services are built: a returning trunked list is not
// resumed.
void p25app_list_resume(u16) {}

// MINIMAL BODY until the service clients are built: they hold no work.
void svcc_end_all(u32) {}
int sreqc_cancel_all_user_work(void) { return 0; }
void sreqc_drop_user_work(u32) {}
void sreqc_refresh(u32) {}
void svcc_data_channel_hook(u16, u32) {}
