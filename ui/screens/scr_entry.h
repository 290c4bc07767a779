// ui/screens/scr_entry.h: the digit entry screen's entry screen id, its announcement to the radio
// side, as the home screen and the UI engine use them.
//
// Calls: the engine task only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"
#include "ui/screens/scr_window.h"

// The leading fields of a digit entry's record (screen kind 6): the screen head, then the entry
// mode (0 plain entry, 1 dial entry with letters on long presses, 2 live tone entry).
struct UiEntryRecord {
    UiScreenHead head;
    u32 entry_mode;
};

constexpr MessageId SCR_MSG_ENTRY_ANNOUNCE = 0x1C3E;  // to PERS: u16 selection at 12, u32 kind at 16

u16 scr_home_entry_id_get(void);  // the home screen's entry screen id
void scr_home_entry_id_set(u16 screen_id);
// The dial kind of an entry screen: 129..133 and 181 kind 1, 134 and 210 kind 2, 208 kind 3,
// every other 0.
u32 scr_entry_dial_kind(u32 screen_id);
// Tells the radio side which dial kind the entry screen takes (nothing for kind 0).
void scr_entry_announce(u16 screen_id);

struct PwWindow;
// The creator of screen kind 6 (the entry screens 85, 208 and 210).
PwWindow *scr_entry_open(PwWindow *parent, u32 screen_id, u32 arg, u32 node);
// The openers of the dialling entries (screen-table open hooks of screens 132 to 135).
PwWindow *scr_dial132_open(PwWindow *parent, u32 screen_id, u32 arg, u32 node);
PwWindow *scr_dial133_open(PwWindow *parent, u32 screen_id, u32 arg, u32 node);
PwWindow *scr_dial134_open(PwWindow *parent, u32 screen_id, u32 arg, u32 node);
PwWindow *scr_entry135_open(PwWindow *parent, u32 screen_id, u32 arg, u32 node);

struct HomeRecord;
// The digit entry's digit-released flag (1: the key that opened the entry was released).
void scr_set_digit_released(u8 flag);
// The dial screen of a head that takes keys 1 to 12 itself, opened from the home screen with the
// key word.
void scr_dial134_open_from_home(PwWindow *home, u32 word);
// The notice that the dial kind is not allowed, with its text.
void scr_dial_kind_notice(u32 text_id);
// The dial check of the dial screen (text: the notice of a refusal); 1 when dialling may start.
u32 scr_dial_check(u32 text_id);
// The radio side's dial state (0x1C3D) and dial result (0x1C48) notices.
void scr_dial_state_notice(const TaskMessage *message, HomeRecord *record);
void scr_dial_result_notice(const TaskMessage *message);
void scr_code137_open(u32 flag);  // the code entry of screen 137

// Closes the digit entry screen that is open, if any.
void scr_entry_close_current(void);
