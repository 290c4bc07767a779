// features/feat_ufn.cpp
#include "features/feat_ufn.h"

#include "features/feat_ptt.h"
#include "features/feat_rxmode.h"
#include "features/signalling/systab.h"
#include "ui/engine/uimsg_head.h"

// MINIMAL BODY until the user-function dispatch is built: functions 1 (the PTT hold), 4 (the tone
// squelch), 9 and 10 (the receive modes) run their entries; the other functions do nothing yet.
void feat_ufn_press(const TaskMessage *request) {
    switch (uimsg_u32(request, FEAT_UFN_REQ_CODE)) {
    case 1:
        (void)feat_ptt_fn1_press();
        return;
    case FEAT_UFN_TONE_SQUELCH:
        feat_ufn4_press();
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
    case FEAT_UFN_TONE_SQUELCH:
        feat_ufn4_release();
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

// Function 4: held, the tone squelch is released to listen without it; let go, it engages again.
void feat_ufn4_press(void) { systab_post_tonesq_release(); }
void feat_ufn4_release(void) { systab_post_tonesq_engage(); }
