// ui/screens/text_entry.h: the text entry screen (screen kind 5, screen id 377): the panel's
// editor for free text, names and numbers. A titled window with a wrapped view of the text, a
// counter of the space used in the units of a target encoding, multi-tap typing on the twelve
// keypad keys with case modes and automatic capitalisation, and soft keys whose meaning the
// owner's callback decides.
//
// The text is UTF-8, at most 160 bytes and its terminator. Case modes: 1 small letters, 2 a
// capital for the next letter, 3 capitals, 4 digits. Input types: 0 digits, 1 digits and '*',
// 2 digits, '*' and '#', 3 printable ASCII, 4 characters 0x20 to 0x25A1.
//
// Callback events: 0 left soft key, 1 right soft key, 2 key 23, 3/4 opened (4 view-only), 5/6
// cursor right/left, 7 before an insertion, 8 after it, 9 case mode changed, 10 destroyed, 11 a
// selection answer. Answers 1 (and 3 where stated) refuse; a nonzero out closes that many levels.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "runtime/timer.h"
#include "ui/screens/scr_window.h"

constexpr u32 TEXT_ENTRY_KIND = 5;
constexpr u32 TEXT_ENTRY_SCREEN = 377;
constexpr u32 TEXT_ENTRY_TEXT_BYTES = 161;  // 160 bytes of text and the terminator
constexpr u32 TEXT_ENTRY_TEXT_MAX = 160;
constexpr u32 TEXT_ENTRY_LINES = 20;
constexpr u32 TEXT_ENTRY_ROWS = 6;
constexpr u32 TEXT_ENTRY_TAP_SETTING = 0x2263D;  // multi-tap time-out, ms
constexpr u32 TEXT_ENTRY_SYMBOLS_LETTERS = 0x22800;  // key 1 in the letter modes, then "1"
constexpr u32 TEXT_ENTRY_SYMBOLS_DIGITS = 0x22900;   // key 1 in the digit mode, after "1"

struct TextLimit {
    u16 max;
    u16 zero;
    u32 kind;  // 1 characters, 2 encoded size, others bytes of UTF-8
    u32 code;  // kind 2: 1 7-bit, 2..4 code page, 5 UTF-8 bytes, 6 UTF-16 units
};
static_assert(sizeof(TextLimit) == 12);

using TextEntryFn = s32 (*)(PwWindow *window, const char *text, u8 view_only_reported,
                            u8 view_only, u8 modified, u32 event, u8 *out);

struct TextEntry {
    UiScreenHead head;
    u32 font;
    u16 min_len;
    TextLimit limit;
    char text[TEXT_ENTRY_TEXT_BYTES];
    u16 cursor;  // characters
    u8 modified;
    Timer *tap_timer;
    Timer *blink_timer;
    u32 tap_timeout_ms;
    u8 tap_pending;
    u8 cursor_shown;
    u32 case_mode;
    u8 overwrite;
    u32 last_char;
    u8 arg;
    u8 view_only_reported;
    u8 view_only;
    u8 show_counter;
    u8 even_rows;
    u8 centre_key_ok;
    PwWindow *view;
    u32 input_type;
    u32 hold;
    u32 view_left, view_right, view_centre;
    u32 left_label;
    u32 right_label;
    TextEntryFn callback;
};

struct TextEntryLine {
    u16 length;  // characters
    u16 first;   // first character
};

struct TextEntryView {
    UiScreenHead head;
    u32 font;
    TextLimit limit;
    char text[TEXT_ENTRY_TEXT_BYTES];
    u16 cursor;
    TextEntryLine lines[TEXT_ENTRY_LINES];
    u16 first_line, last_line, cursor_line, line_count;
    u8 show_cursor;
    u8 overwrite;
    u32 case_mode;
    u8 view_only;
    u8 counter_header;
    u8 no_counter;
    u8 even_rows;
    u8 header;
};

enum : s32 {
    TEXT_ENTRY_EVLOG_NO_PARENT = 255,
    TEXT_ENTRY_EVLOG_NOT_ENTRY = 322,
    TEXT_ENTRY_EVLOG_COPY_SHORT = 819,  // (copied, length): the text did not fit the buffer
    TEXT_ENTRY_EVLOG_COPY_KIND = 823,   // a copy from a window that is not a text entry
    TEXT_ENTRY_EVLOG_CODE = 653,  // a limit code the counting does not know (code)
    TEXT_ENTRY_EVLOG_FIT_CODE = 2411,
    TEXT_ENTRY_EVLOG_INPUT_TYPE = 551,
    TEXT_ENTRY_EVLOG_CASE_MODE = 569,
    TEXT_ENTRY_EVLOG_VIEW_ONLY = 603,
    TEXT_ENTRY_EVLOG_SYMBOL_LETTER = 145,  // a symbol that does not decode (instance)
    TEXT_ENTRY_EVLOG_SYMBOL_DIGIT = 163,
};

// The screen.
TextEntry *text_entry_of(const PwWindow *window);  // null unless a text entry
PwWindow *text_entry_create(PwWindow *parent, u8 arg);
PwWindow *text_entry_open(PwWindow *window, u32 title_text_id, const char *title, const char *text,
                          const TextLimit *limit, u32 left_label, u32 right_label,
                          TextEntryFn callback);
PwWindow *text_entry_open_bytes(PwWindow *window, u32 title_text_id, const char *title,
                                const char *text, u16 max, u32 kind, u32 left_label,
                                u32 right_label, TextEntryFn callback);
void text_entry_set_show_counter(PwWindow *window, u8 on);
void text_entry_set_min_len(PwWindow *window, u16 min_len);
void text_entry_set_even_rows(PwWindow *window, u8 on);
void text_entry_set_input_type(PwWindow *window, u32 type);
void text_entry_set_case_mode(PwWindow *window, u32 mode);
void text_entry_set_view_only(PwWindow *window, u32 left, u32 right, u32 centre);
void text_entry_set_value(PwWindow *window, u32 value);
void text_entry_mark_modified(PwWindow *window);
void text_entry_set_hold(PwWindow *window, u32 bit);
u32 text_entry_case_mode(PwWindow *window);
u32 text_entry_value(PwWindow *window);
u32 text_entry_last_char(PwWindow *window);
u8 text_entry_view_only(PwWindow *window);
char *text_entry_text_ptr(PwWindow *window);
// The text into a zeroed buffer (whole UTF-8 characters); the bytes copied. A shorter copy and a
// window of another kind are recorded.
u32 text_entry_copy_text(PwWindow *window, char *buf, u32 size);
// At most size - 1 bytes of the text, terminated; the bytes copied.
u32 text_entry_copy_text_z(PwWindow *window, char *buf, u32 size);
void text_entry_set_text(PwWindow *window, const char *text);
void text_entry_set_limit(PwWindow *window, const TextLimit *limit);

// The editor.
void text_entry_key(PwWindow *window, u32 code);
bool text_entry_insert(PwWindow *window, TextEntry *record, u32 ch);
bool text_entry_accepts(u32 ch, u32 input_type);
u32 text_entry_used(const char *text, const TextLimit *limit);
u32 text_entry_char_size(u32 ch, const TextLimit *limit);
u32 text_entry_fit(const TextEntry *record, const char *text);  // leading bytes that fit
void text_entry_autocase(TextEntry *record);
bool text_entry_notify(PwWindow *window, u32 event);
void text_entry_tap_reset(void);  // engine start (and tests): no key pending
// Key 1's symbol tables from the configuration (at the screens' start).
void text_entry_load_symbols(void);

// The view (a child of the screen).
PwWindow *text_view_create(PwWindow *parent, s16 x, s16 y, s16 width, s16 height);
void text_view_update(PwWindow *view, const TextEntry *entry, u8 show_cursor);
// The line layout of the view's text in its width (the lines, the cursor's line), for tests.
u16 text_view_layout(TextEntryView *view, s32 width);
