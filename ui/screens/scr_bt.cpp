// ui/screens/scr_bt.cpp
#include "ui/screens/scr_bt.h"

#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_window.h"

namespace {

constexpr u32 SCREEN_CONNECTION = 309;
constexpr u32 SCREEN_PAIRING = 316;

struct StateText {
    u32 state;
    u32 text;
};
constexpr StateText STATE_TEXTS[] = {{1, 596},  {4, 597},  {9, 599},  {10, 597}, {13, 600},
                                     {14, 601}, {15, 609}, {16, 612}, {17, 613}, {18, 943}};

u32 g_blink_mask;
u32 g_marked;

}  // namespace

u32 scr_bt_state_text(u32 state) {
    for (const StateText &t : STATE_TEXTS) {
        if (t.state == state) {
            return t.text;
        }
    }
    return 0;
}

// MINIMAL BODY until the Bluetooth screens are built: the state's notice text is shown without
// the device name.
void scr_bt_state_notice(u32 state, const char *) {
    const u32 text = scr_bt_state_text(state);
    if (text != 0) {
        ShowTimedNotice(text);
    }
}

// MINIMAL BODY until the Bluetooth screens are built: a notice is never being set up.
u8 scr_bt_notice_busy(void) { return 0; }

// MINIMAL BODY until the Bluetooth screens are built: no screen consumes an event.
u8 scr_bt_event(u32, const char *, u32, u32) { return 0; }

// MINIMAL BODY until the Bluetooth screens are built: there is no Bluetooth view to redraw.
void scr_bt_refresh(void) {}

// MINIMAL BODY until the list screens redraw marked entries: the entry is only noted.
void scr_mark_item(u32 item) { g_marked = item; }
u32 scr_marked_item(void) { return g_marked; }

void scr_open_bt_connection(void) { scr_open_local(nullptr, SCREEN_CONNECTION, 0); }
void scr_open_bt_pairing(void) { scr_open_local(nullptr, SCREEN_PAIRING, 0); }

void scr_status_blink_on(u32 mask) { g_blink_mask |= mask; }
void scr_status_blink_off(u32 mask) { g_blink_mask &= ~mask; }
u32 scr_status_blink_mask(void) { return g_blink_mask; }

void scr_bt_reset_for_tests(void) {
    g_blink_mask = 0;
    g_marked = 0;
}
