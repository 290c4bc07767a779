// ui/screens/list_variants.h: the list screens with openers of their own in the screen table: the
// device-link lists 309 (found devices, list kind 41) and 293 (known devices, list kind 42) with
// their option menu (screen 413), the selection menus 180, 163 to 177, 173 and 157 (list kind
// 31) and the recipient list 361 of message sending; the key filter of list kind 31, the small
// list-kind actions of the right soft key, and the key permission check of the list screens.
//
// Each opener creates the list screen, sets its title and labels and opens the list view with its
// item callback (list_screen.h queries). A digit key on a list kind 31 menu opens the menu's
// direct-entry screen; keys 11 and 12 are refused there.
//
// Option menu: a known device's detail (0x1D10, ui/engine/uimsg_clock_bt.h) on screen 309 or 293
// is kept (one copy) and opens screen 413 titled with the device's name, its options chosen by
// the detail's state bits; choosing one sends the device-link request 0x1D23 with the option's
// code and the device index, or (option 86) opens the name entry with the kept name.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "ui/pw/pw_window.h"

constexpr u32 LIST_OPTION_MENU_SCREEN = 413;

// The screen-table openers.
PwWindow *list_open_309(PwWindow *parent, u32 screen_id, u32 argument, u32 node);
PwWindow *list_open_293(PwWindow *parent, u32 screen_id, u32 argument, u32 node);
PwWindow *list_open_180(PwWindow *parent, u32 screen_id, u32 argument, u32 node);
PwWindow *list_open_menu31(PwWindow *parent, u32 screen_id, u32 argument, u32 node);
PwWindow *list_open_361(PwWindow *parent, u32 screen_id, u32 argument, u32 node);
PwWindow *list_open_173(PwWindow *parent, u32 screen_id, u32 argument, u32 node);
PwWindow *list_open_157(PwWindow *parent, u32 screen_id, u32 argument, u32 node);

// Their item callbacks.
u32 list_cb_309(PwWindow *window, u32 query, u8 *out);
u32 list_cb_293(PwWindow *window, u32 query, u8 *out);
u32 list_cb_180(PwWindow *window, u32 query, u8 *out);
u32 list_cb_menu31(PwWindow *window, u32 query, u8 *out);
u32 list_cb_361(PwWindow *window, u32 query, u8 *out);
u32 list_cb_173(PwWindow *window, u32 query, u8 *out);
u32 list_cb_157(PwWindow *window, u32 query, u8 *out);

// Pre-event hooks: the option menu of 309 and 293 (never consumes an event) and 361's unit
// answer 0x1D56 (consumes that message only).
s32 list_hook_options(PwEvent *event);
s32 list_hook_1d56(PwEvent *event);
// The option menu's choice (screen 413's select callback): 3 after the name entry opened.
u32 list_option_chosen(PwWindow *window, u32 option);

// 2 (refused) for key codes 11 and 12, else 0.
u32 list_key_filter(u32 key);
// The right soft key of list kinds 35 to 38: the current item is activated.
void list_activate_only(PwWindow *window);

// Whether a list screen may act now (see the list screens of the screen table): true at once for
// radio state 4 with allow_state4; the error tone and notice 178 unless the radio state is 0 or 4;
// true when the selection request (1, allow_state4, word) could be sent; otherwise by kind: 2
// takes the selection for the window, 3 takes it unless the window chain owns it, 1 needs an
// owner in the chain; any other kind is refused with the error tone and notice 178.
bool scr_key_allowed(PwWindow *window, u32 allow_state4, u32 word, u32 kind);

enum : s32 {
    LIST_VARIANTS_EVLOG_MENU31_ID = 283,  // (screen id, 0): no menu of list kind 31 has this id
    LIST_VARIANTS_EVLOG_OPTION = 441,     // (option, 0): an option the menu does not offer
    LIST_VARIANTS_EVLOG_SHORT = 10140,    // (id, length): a message shorter than its layout
};
