// services/sreq_steps.cpp
#include "services/sreq_steps.h"

#include "radio_hw/plat_sel.h"
#include "services/stat_client.h"

// MINIMAL BODY until the service side's data channels are built: none is free.
u8 sreq_data_channel_free(u32) { return 0; }
// MINIMAL BODY until the service side's data messages are built: refused.
u32 sreq_send_data_message(u32, u32, u8 *) { return 0; }
// The status the user queued goes out with the transmission, on the active selection; the id is
// its registry slot, whose end reaches the step runner through feat_status_done. Nothing queued:
// refused, the step finishes at once.
u32 sreq_send_status_message(u32, u8 *out_id) {
    u8 slot = 0xFF;
    const u32 sent = stat_send(&slot, plat_get_active_sel_id());
    if (sent != 0) {
        *out_id = slot;
    }
    return sent;
}
// MINIMAL BODY until the service side's supplementary status is built: refused.
u32 sreq_send_supp_status(u8 *, u16) { return 0; }
// MINIMAL BODY until the service side's call-side messages are built: refused.
u32 sreq_send_call_message(u32, u8 *) { return 0; }
