// ui/screens/scr_info_dialogs.h: the dialogs that show a piece of information on request: the
// battery state (screen 206), the head's network address (83), the labels of the programmable
// keys (43 to 48), the identity texts of a unit (50 to 53 and 55 to 58) and the combined version
// dialog 73. The screen table opens 206, 83, 43 to 48 and 50 to 58 through these openers; the
// home screen opens 73.
//
// The identity replies (0x1C7D) come from outside: a reply counts only for the dialog's item and
// from the source the dialog asked (the current head for 50 to 53, this unit's own node for 55 to
// 58); any other is left out and recorded (SCR_INFO_EVLOG_REPLY_REFUSED, at most once a minute).
// A dialog layout of a single line has no room below the title: the identity dialog is not
// opened and the layout is recorded (SCR_INFO_EVLOG_ONE_LINE).
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"
#include "ui/pw/pw_window.h"

constexpr u32 SCR_BATTERY_SCREEN = 206;
constexpr u32 SCR_ADDRESS_SCREEN = 83;
constexpr u32 SCR_KEY_TEXT_FIRST = 43;  // 43..48: keys 0..5
constexpr u32 SCR_KEY_TEXT_LAST = 48;
constexpr u32 SCR_VERSION_SCREEN = 73;
constexpr u32 SCR_INFO_TIMEOUT_MS = 10'000;

PwWindow *scr_battery_dialog_open(PwWindow *parent, u32 screen_id);
PwWindow *scr_address_dialog_open(void);
PwWindow *scr_key_text_dialog_open(PwWindow *parent, u32 screen_id, u32 parameter, u32 owner);
// The key-text dialog of key 0..5 (screens 43 to 48) showing the given text a page at a time in
// place of the key's label; the parameter is the dialog's argument. Another key is recorded
// (SCR_INFO_EVLOG_KEY_INDEX) and nothing opens.
PwWindow *scr_key_text_dialog_show(PwWindow *parent, u32 key, u32 parameter, const char *text);
// Enters scr_key_text_dialog_open for screens 43 to 48 in the screen table's openers.
void scr_key_text_register(void);
// Shows the key's label a page at a time (step -1, 0 or 1; reset starts again at the top), or,
// for a key without a label, performs the key's first function.
void scr_key_text_show(PwWindow *window, s32 step, u8 reset);
PwWindow *scr_identity_dialog_open(PwWindow *parent, u32 screen_id, u32 parameter, u32 owner);
// 1 when the reply was taken into the identity dialog window.
u32 scr_identity_reply(const TaskMessage *message, PwWindow *window);
void scr_dialog_73_open(PwWindow *parent);
// The text lines below the title: the layout's line count less one (0 for a one-line layout).
u8 scr_dialog_text_rows(PwWindow *window);
// Takes the text of an identity reply's item into the version dialog's lines: item 3 its last 60
// bytes in line 1, item 0 line 2, item 13 (when the byte at 16 is set) line 3; each line at most
// 60 bytes, never ending inside a UTF-8 character. 1 when a line changed.
u8 scr_version_take(PwWindow *window, const TaskMessage *message);

// Event lines.
enum : s32 {
    SCR_INFO_EVLOG_KEY_SCREEN = 5470,     // (screen id, 0): a key text for another screen: key 0
    SCR_INFO_EVLOG_REPLY_REFUSED = 5471,  // (screen id, source node << 8 | item)
    SCR_INFO_EVLOG_ONE_LINE = 5472,       // (screen id, line count): no line below the title
    SCR_INFO_EVLOG_KEY_INDEX = 5473,      // (key, 0): a key text for a key above 5
};
