// services/sreq_answer_body.cpp
#include "services/sreq_answer.h"

#include "radio_hw/plat_sel.h"

// MINIMAL BODY until the requester answers are built: nothing is answered or reported.
void sreq_answer_stopped(u32, u32, u32) {}
void sreq_answer_waiting_flagged(u32, u32, u32) {}
void sreq_report_request_started(u32, u32, u32, u16) {}
// MINIMAL BODY until the channel status announcements are built: the selection id is set; the
// entry's channel is loaded by the data request that asked for it.
void chan_select_entry(u16, u16 selection, u8 apply) {
    if (apply != 0) {
        plat_set_active_sel_id(selection);
    }
}
