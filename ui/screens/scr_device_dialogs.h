// ui/screens/scr_device_dialogs.h: the device-link dialogs (screen 149): the Bluetooth
// application's events 0 to 23 with the device's name, each shown from a fixed table of kinds (a
// text, a style, soft keys, a duration, a UI event and a handler that decides how far the screen
// stack closes when the dialog goes).
//
// The events come from the Bluetooth side: a kind above 23, and kind 21 while no window is
// active, show nothing and are recorded (SCR_DEVICE_EVLOG_KIND, at most once a minute).
//
// Close depth: the windows from the dialog towards the base screen, one level each, up to the
// device menu (screen 293), or a display-record menu (426, 436) whose left soft key leads to 211;
// the connected handler closes two more levels at such a menu.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "ui/pw/pw_window.h"

constexpr u32 SCR_DEVICE_DIALOG = 149;
constexpr u32 SCR_DEVICE_MENU = 293;
constexpr u32 SCR_DEVICE_DIALOG_NAME_MAX = 32;  // bytes of the name used
constexpr u32 SCR_DEVICE_LINK_TONE_MS = 1000;
constexpr u32 SCR_DEVICE_QUESTION_MS = 10'000;

// Shows the dialog of an event of the Bluetooth application; 1 when a dialog was shown (the
// event is then consumed), 0 otherwise.
u8 scr_device_dialog(u32 kind, const char *name, u32 value, u32 state);
// The link tone: UI event 133 a second later (at once when no timer can be had).
void scr_device_link_tone(void);
// The close depth of a device dialog (with_menu_extra: the connected handler's two more levels
// at a display-record menu; only_to_menu: counts up to screen 293 only, 1 without one).
u32 scr_device_close_depth(PwWindow *dialog, u8 with_menu_extra, u8 only_to_menu);
void scr_device_dialogs_reset_for_tests(void);

enum : s32 {
    SCR_DEVICE_EVLOG_KIND = 5493,  // (kind, 1 when the kind needs an active window): ignored
};

// ---- Link-state dialogs (314 information, 315 question, 317 one action) and dialog 308 ------
//
// The device-link state selects a dialog: 1 → 314 (596), 4 → 314 (597), 9 → 317 (599), 10 → 317
// (597), 13 → 317 (600), 14 → 315 (601), 15 → 314 (609), 16 → 314 (612), 17 → 314 (613), 18 →
// 314 (943); other states show nothing. For 314 and 317 the device dialogs on top (149, 308, 314
// to 317) are closed first and the dialog shows only over a device menu (293, 309, 413, or 426
// and 436 leading to 211). 315 does not cover an open dialog 149. The text is the UI text with
// the device text for "%s".
constexpr u32 SCR_DEVICE_STATUS_INFO = 314;
constexpr u32 SCR_DEVICE_STATUS_QUESTION = 315;
constexpr u32 SCR_DEVICE_STATUS_ACTION = 317;
constexpr u32 SCR_DEVICE_CONNECT = 308;
constexpr u32 SCR_DEVICE_STATUS_TEXT_BYTES = 217;

void scr_device_status_show(u32 state, const char *device_text);
// Creates dialog 314, 315 or 317 over the active screen; another screen id is our own fault.
PwWindow *scr_device_status_open(u32 screen_id, u32 text_id, const char *device_text);
// The walk that closes the device dialogs from the active screen up: 0 go on, 1 stop.
u32 scr_device_status_close_walk(void *data, PwWindow *window);
u8 scr_device_status_busy(void);  // 1 while scr_device_status_show runs
u32 scr_device_status_text(u32 state);  // the state's text (0: the state shows nothing)
// Dialog 308: the paired device's connection, with a connect request while not connected.
PwWindow *scr_device_connect_dialog_open(void);
// The name entry of a linked device (at most 32 characters, not empty): a changed name goes to
// the device-link service (0x1D23 code 20 with the device menu's position); an unchanged one
// closes the entry.
PwWindow *scr_device_name_entry(const char *name);
// Enters dialog 308's opener in the screen table.
void scr_device_dialogs_register(void);
