// ui/screens/scr_entry.h: the digit entry (screen kind 6): a screen on which the user types a
// number with the keypad, its field window that shows the digits right-aligned, the handler
// through which each entry screen adds its own behaviour, and the entry screens 85, 208 and 210
// with the templated dial entry's rendering and the home screen's dial notices.
//
// Key characters: keys 1 to 12 are "0123456789*#" in that order; in entry mode 1 a long press
// (key class 3) gives 'A' on key 3, 'B' on key 6, 'C' on key 9 and 'D' on key 1.
//
// Handler codes: 0 soft key 1, 1 soft key 2, 2 the OK key, 3 its release, 4 a digit key, 5 its
// release, 6 and 7 keys 15 and 16, 8 the entry is destroyed, 9 painting, 10 a selection answer
// was accepted. Actions: 1 valid-key feedback, 2 invalid-key feedback, others none. The io byte
// (0 on entry): 0xFF posts a screen refresh, n closes n screen levels.
//
// Calls: the engine task only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"
#include "ui/screens/scr_window.h"

constexpr u32 SCR_ENTRY_KIND = 6;
constexpr u32 SCR_ENTRY_DIGITS_BYTES = 138;  // 137 characters and the terminator
constexpr u32 SCR_ENTRY_MAX_LEN = 137;
constexpr u32 SCR_ENTRY_TEMPLATE_BYTES = 63;
constexpr u32 SCR_ENTRY_FIELD_TAIL = 41;  // characters a fitted line holds at most

struct UiEntryRecord;
// (window, code, io) -> action.
using UiEntryHandler = u32 (*)(PwWindow *window, u32 code, u8 *io);

// A digit entry's record: the screen head, then the entry's own fields (zeroed at creation).
struct UiEntryRecord {
    UiScreenHead head;
    u32 entry_mode;  // 0 plain, 1 dial entry (letters on long presses), 2 live tone entry
    u32 tone_param;
    u8 tone_active;
    u16 template_number;
    u8 template_mode;
    char templ[SCR_ENTRY_TEMPLATE_BYTES + 1];
    u8 template_auto;
    u8 g_char;
    u8 r_char;
    u8 limit_flag;
    u8 template_flags[2];
    u8 check_protected;
    u8 max_len;  // at most 137
    u8 min_len;
    u8 length;
    u8 prefix_len;
    char digits[SCR_ENTRY_DIGITS_BYTES];
    char display[SCR_ENTRY_DIGITS_BYTES];
    u8 sk1_highlight;
    u8 sk2_highlight;
    u32 last_key;
    u8 keep_first;
    u8 tall_header;
    u8 large_field;
    u8 shows_title_bar;
    PwEventProc pre_hook;  // called first for every event; nonzero ends the handling
    UiEntryHandler handler;
    PwWindow *field;
};

// The field window's record: a screen head, the text it shows and its font choice.
struct UiEntryField {
    UiScreenHead head;
    char text[SCR_ENTRY_DIGITS_BYTES];
    u8 large;
};

constexpr MessageId SCR_MSG_ENTRY_ANNOUNCE = 0x1C3E;  // to PERS: u16 selection at 12, u32 kind at 16
constexpr MessageId SCR_MSG_ENTRY_NUMBER = 0x1CAC;    // to PERS, 24 bytes (scr_entry_send_number)
constexpr u32 SCR_ENTRY_NUMBER_BYTES = 24;

enum : s32 {
    SCR_ENTRY_EVLOG_NO_PARENT = 165,
    SCR_ENTRY_EVLOG_NOT_ENTRY = 210,   // a handler installed on a window that is not an entry
    SCR_ENTRY_EVLOG_LAYOUT = 229,      // layout of a window that is not an entry
    SCR_ENTRY_EVLOG_TEXT = 79,         // the field text did not convert
    SCR_ENTRY_EVLOG_BAD_SCREEN = 671,  // scr_entry_open with a screen id it does not know
    // (configured, used): the dialling parameters asked for more characters than the buffer holds
    SCR_ENTRY_EVLOG_MAX_LEN = 10771,
};

u16 scr_home_entry_id_get(void);  // the home screen's entry screen id
void scr_home_entry_id_set(u16 screen_id);
// The dial kind of an entry screen: 129..133 and 181 kind 1, 134 and 210 kind 2, 208 kind 3,
// every other 0.
u32 scr_entry_dial_kind(u32 screen_id);
// Tells the radio side which dial kind the entry screen takes (nothing for kind 0).
void scr_entry_announce(u16 screen_id);

// The entry's record, or null when the window is not a digit entry.
UiEntryRecord *scr_entry_of(const PwWindow *window);
void scr_entry_set_handler_and_show(PwWindow *window, UiEntryHandler handler);
void scr_entry_layout(PwWindow *window);
// 0 without a handler, else 1 after calling it and applying its action and io byte.
u32 scr_entry_call_handler(PwWindow *window, u32 code, u32 *action_out);

// The buffer.
u32 scr_entry_append(UiEntryRecord *record, char ch);  // 1 when appended
u32 scr_entry_delete_last(PwWindow *window, u32 label);
void scr_entry_softkeys_after_append(UiEntryRecord *record, u32 label);
u32 scr_entry_append_key(PwWindow *window, u32 key_word, u32 label1, u32 label2);
char scr_key_char(u32 key);
char scr_key_char_dtmf(u32 key, u32 key_class, u32 mode);
// The dialling parameters' length limit: their first byte, 32 when it is 0, at most 137.
u8 scr_entry_dial_max_len(void);
void scr_entry_reload_limits(PwWindow *window);

// Requests to the radio side.
u32 scr_entry_send_number(UiEntryRecord *record, PwWindow *window);
u32 scr_entry_send_digits(UiEntryRecord *record);
void scr_entry_tone_start(UiEntryRecord *record, char ch);
void scr_entry_tone_stop(PwWindow *window, u8 force);

// The current entry window (null when none).
PwWindow *scr_entry_current(void);
void scr_entry_set_current(PwWindow *window);
void scr_entry_close_current(void);

// The creator of screen kind 6 (the entry screens 85, 208 and 210).
PwWindow *scr_entry_open(PwWindow *parent, u32 screen_id, u32 arg, u32 node);
// Dial key of screens 208 and 210 (1 when the character was appended).
u32 scr_entry_dial_key(u32 key_word, UiEntryRecord *record);
// The openers of the dialling entries (screen-table open hooks of screens 132 to 135).
// Screens 132 and 133 (tone parameter 1) and 134 (tone parameter 2) ask the radio for the
// selection (kind 1, for 134 kind 2) and take digits only after its answer; 132 and 133 then
// become the templated entry 129, the plain dial entry 130 or, in dial mode 4, the unit-id entry
// 131 (scr_dial_configure). A call in progress refuses 132 and 133 (notice 383).
PwWindow *scr_dial132_open(PwWindow *parent, u32 screen_id, u32 arg, u32 node);
PwWindow *scr_dial133_open(PwWindow *parent, u32 screen_id, u32 arg, u32 node);
PwWindow *scr_dial134_open(PwWindow *parent, u32 screen_id, u32 arg, u32 node);
// The selection request of an entry with its tone parameter and the kind; 1 when sent.
u32 scr_entry_request_selection(PwWindow *window, u32 kind);
// After the selection answer of 132 and 133: 1 configured, 2 refused (no dial kind or keypad).
u32 scr_dial_configure(PwWindow *window, u32 typed);
// The keys (the entry's last_key) of screens 130, 134 and 129: 1 appended, 2 refused, 3 appended
// with its tone started.
u32 scr_dial130_key(PwWindow *window);
u32 scr_dial134_key(PwWindow *window);
u32 scr_template_key(PwWindow *window);
// 1 when the typed digits fill the template's 'X' positions and only 'Q' positions follow: the
// trailing number can then be chosen from list screen 9 (its choice comes back as 0x1C1F).
u32 scr_template_q_ready(PwWindow *window);
// The dial request 0x1C3C with the digits and the trailing number, kind 11.
void scr_template_send(UiEntryRecord *record);

// The unit-id entries (screens 158, 159, 164, 166, 168, 170, 172, 174, 178 and 181, and 131):
// at most 8 digits; soft key 2 sends a call or service request of the screen's kind with the
// number (1..16777214 unless the head's id check is set); 159 sends the message being composed
// to the unit; 181 dials the digits.
PwWindow *scr_unit_id_open(PwWindow *parent, u32 screen_id, u32 arg, u32 node);
void scr_unit_id_start(PwWindow *window, u32 typed, u32 key);
void scr_unit_id_become_131(PwWindow *window, u32 typed);
// 3 sent, 2 refused, 1 a protected number reported instead.
u32 scr_unit_id_send(PwWindow *window);

// The code entry 316 that answers the radio's code request: at most 15 digits, soft key 2 sends
// them, soft key 1 on an empty entry (or closing it unanswered) cancels the request. The digits
// are wiped when the entry goes.
constexpr u32 SCR_CODE_REQUEST_SCREEN = 316;
PwWindow *scr_code_entry_open(void);
PwWindow *scr_entry135_open(PwWindow *parent, u32 screen_id, u32 arg, u32 node);
// Screen 135's key (its last_key): '#' sends; a digit is appended (1), else refused (2).
u32 scr_entry135_key(PwWindow *window);
// The typed list number to the radio (0x1C7E); 3 when sent, 2 without digits, 1 when a protected
// number was reported instead.
u32 scr_entry135_send(PwWindow *window);

// The template walk of the templated dial entry: the display from the template and the typed
// digits ('X' a digit position, 'Q' a position of the trailing number, '-' a separator); the
// count of digit positions.
u32 scr_template_render(UiEntryRecord *record, u8 final, u8 mark);

struct HomeRecord;
// The digit-released flag (1: the key that opened the entry was released).
u8 scr_digit_released(void);
void scr_set_digit_released(u8 flag);
// The dial screen of a head that takes keys 1 to 12 itself, opened from the home screen with the
// key word.
void scr_dial134_open_from_home(PwWindow *home, u32 word);
// The notice that the dial kind is not allowed, with its text.
void scr_dial_kind_notice(u32 text_id);
// Whether a keypad is present; without one a notice with the text shows and the answer is 0.
u32 scr_dial_check(u32 text_id);
// The radio side's dial state (0x1C3D) and dial result (0x1C48) notices on the home screen.
void scr_dial_state_notice(const TaskMessage *message, HomeRecord *record);
void scr_dial_result_notice(const TaskMessage *message);
void scr_code137_open(u32 flag);  // the code entry of screen 137
