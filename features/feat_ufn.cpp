// features/feat_ufn.cpp
#include "features/feat_ufn.h"

#include "features/feat_ptt.h"
#include "features/feat_rxmode.h"
#include "ui/engine/uimsg_head.h"

// MINIMAL BODY until the user-function dispatch is built: functions 1 (the PTT hold), 9 and 10
// (the receive modes) run their entries; the other functions do nothing yet.
void feat_ufn_press(const TaskMessage *request) {
    switch (uimsg_u32(request, FEAT_UFN_REQ_CODE)) {
    case 1:
        (void)feat_ptt_fn1_press();
        return;
    case FEAT_UFN_RX_HELD:
        feat_rxmode_fn9_press();
        return;
    case FEAT_UFN_RX_TIMED:
        feat_rxmode_start(1);
        return;
    default:
        return;
    }
}

// MINIMAL BODY until the user-function dispatch is built (see feat_ufn_press).
void feat_ufn_release(const TaskMessage *request) {
    switch (uimsg_u32(request, FEAT_UFN_REQ_CODE)) {
    case 1:
        feat_ptt_fn1_release(1);
        return;
    case FEAT_UFN_RX_HELD:
        feat_rxmode_release(1);
        return;
    case FEAT_UFN_RX_TIMED:
        feat_rxmode_cancel(1, 0);
        return;
    default:
        return;
    }
}
