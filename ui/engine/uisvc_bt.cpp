// ui/engine/uisvc_bt.cpp
#include "ui/engine/uisvc_bt.h"

#include "ui/engine/uimsg_head.h"
#include "ui/screens/scr_title_bar.h"

namespace {

constexpr u32 BT_STATE_BUSY = 3;
constexpr u32 TITLE_BUSY_BT = 2;  // the title bar's busy reason of the Bluetooth state
constexpr u32 STATUS_STATE = 16;

u8 g_state3;

}  // namespace

// MINIMAL BODY until the Bluetooth UI state is built: nothing happens.
void uimsg_bt_ready(const TaskMessage *) {}

// The title bar's busy mark follows the Bluetooth state 3 (set as the state becomes 3, cleared
// as it leaves it).
// MINIMAL BODY until the Bluetooth UI state is built: the rest of the report is not kept.
void uimsg_bt_status(const TaskMessage *m) {
    if (m == nullptr || m->length < STATUS_STATE + 4) {
        return;
    }
    const u8 busy = uimsg_u32(m, STATUS_STATE) == BT_STATE_BUSY ? 1 : 0;
    if (busy != 0 && g_state3 == 0) {
        scr_title_bar_busy_on(TITLE_BUSY_BT);
    } else if (busy == 0 && g_state3 != 0) {
        scr_title_bar_busy_off(TITLE_BUSY_BT);
    }
    g_state3 = busy;
}

u8 uisvc_state3_flag(void) { return g_state3; }

// MINIMAL BODY until the Bluetooth UI state is built: nothing happens.
void uimsg_bt_event(const TaskMessage *) {}
