// services/sreq_steps.cpp
#include "services/sreq_steps.h"

#include "radio_hw/plat_sel.h"
#include "services/stat_client.h"

// The service side keeps no data channel of class 1 or 2 for the steps: none is free, and a data
// message step is refused (the step finishes at once, nothing is sent).
u8 sreq_data_channel_free(u32) { return 0; }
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
// The supplementary status and the call-side message of a source have no message of their own
// on this radio: refused, the step finishes at once.
u32 sreq_send_supp_status(u8 *, u16) { return 0; }
u32 sreq_send_call_message(u32, u8 *) { return 0; }
