// ui/screens/scr_bt.h: what the UI engine's Bluetooth mirror asks of the screens: the marked
// list entries, the connection screen (309), and the blinking status mask.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"

void scr_bt_refresh(void);        // redraws the Bluetooth menus (293, 309) that are open
void scr_mark_item(u32 item);     // a list entry (22, 105): a list screen on view is redrawn
u32 scr_marked_item(void);        // the last entry marked (0: none)
void scr_open_bt_connection(void);  // screen 309
// Bits of the blinking status mask. While any bit is set a 500 ms periodic timer toggles the
// blink phase and has the status bar repainted; with none set the timer rests and the phase is 1.
constexpr u32 SCR_STATUS_MASK_BLINK_MS = 500;
void scr_status_blink_on(u32 mask);
void scr_status_blink_off(u32 mask);
u32 scr_status_blink_mask(void);
u8 scr_status_blink_phase(void);  // 1 shown, 0 blanked
void scr_bt_reset_for_tests(void);
