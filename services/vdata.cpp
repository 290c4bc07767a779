// services/vdata.cpp
#include "services/vdata.h"

#include "features/feat_appf.h"
#include "features/feat_opreg.h"
#include "platform/byteorder.h"
#include "serial/sci_report.h"
#include "services/held_report.h"
#include "services/tmsg.h"

namespace {

void forward_answered(u32 value) {
    held_report_cancel();
    sci_report_message_result(value);
    held_report_sent();
}

const CpOpOps kForwardOps = {
    [](u32, u32) {},
    [](u32, u32, u32 *result) { forward_answered(*result); },
    [](u32, u32) { forward_answered(0); },
    [](u32, u32, u32 *result) { forward_answered(*result); },
    [](u32, u32) {},
};

}  // namespace

void vdata_enable(u32 on) {
    if (on != 0) {
        held_report_init();
    } else {
        held_report_stop();
    }
    tmsg_load_data_mode();
}

u32 vdata_forward_rx(u32 length, u16 value) {
    FrameRecord *record = tmsg_get_rx_record();
    if (record == nullptr) {
        return 0;
    }
    be16_put(reinterpret_cast<u8 *>(record->text), value);
    sci_note_message_length(length, value);
    // Call control takes the record from the text-message service by its reference words.
    u8 block[VDATA_FORWARD_BLOCK] = {};
    be16_put(block + VDATA_FORWARD_REFS_AT, tmsg_rx_reference_a());
    be16_put(block + VDATA_FORWARD_REFS_AT + 2, tmsg_rx_reference_b());
    be16_put(block + VDATA_FORWARD_LENGTH_AT, static_cast<u16>(length));
    block[VDATA_FORWARD_ONE_AT] = 1;
    return feat_post_cp_op_request(0, &kForwardOps, 0, block, VDATA_FORWARD_REQUEST, 0) !=
                   FEAT_OPREG_NONE
               ? 1
               : 0;
}
