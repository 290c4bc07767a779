// ui/screens/scr_text.h: the readers of the UI texts, screen titles, softkey labels and menu
// labels of database 2. No reader fails towards its caller: a missing text becomes a built-in
// text or a marker text ("Err2 ", "Err3", "Err4") with an event record.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"

struct PwColour;  // ui/pw/pw_gc.h

constexpr u32 SCR_SOFTKEY_CHARS = 16;

// A softkey's colour role's colour (uisvc_layout_entry) and its text.
struct SoftkeyLabel {
    const PwColour *layout;
    char text[SCR_SOFTKEY_CHARS + 1];
};

// Configuration fields (database 2).
constexpr u32 SCR_FIELD_TEXT = 0x25A00;
constexpr u32 SCR_FIELD_TITLE = 0x25100;
constexpr u32 SCR_FIELD_SOFTKEY = 0x25200;
constexpr u32 SCR_FIELD_MENU_LABEL = 0x20505;
constexpr u32 SCR_FIELD_MENU_TAG = 0x20507;

// Event lines.
enum : s32 {
    SCR_TEXT_EVLOG_MISSING = 129,       // (text id, 0): "Err3"
    SCR_TEXT_EVLOG_TOO_LONG = 137,      // (size, length): empty text
    SCR_TEXT_EVLOG_NO_LABEL = 208,      // (label id, 0): "Err4"
    SCR_TEXT_EVLOG_NO_TITLE = 299,      // (title id, 0): "Err2 "
    SCR_TEXT_EVLOG_ITEM_CODE = 2566,    // (item code, 0): buffer untouched
    SCR_TEXT_EVLOG_MENU_SIZE = 2580,    // (screen id, 0): size 0
    SCR_TEXT_EVLOG_BAD_FORMAT = 2590,   // (text id, 0): the format text is not one number field
    SCR_TEXT_EVLOG_NO_NODE = 2591,      // (node, 0): a menu node the tree does not hold
};

// Text id into buffer: at most size - 1 characters and a terminator ("\n" in the configured text
// becomes a line feed). Returns the characters written.
u16 scr_get_text(u16 text_id, char *buffer, u32 size);
// Whether the text is configured or built in (scr_get_text would give it, not a marker text).
bool scr_text_present(u16 text_id);
void scr_get_title_text(u16 title_id, char *buffer, u32 size);
u32 scr_get_softkey_label(u16 label_id, SoftkeyLabel *label);
u32 scr_softkey_label_equals(u16 label_id, const SoftkeyLabel *label);
// A screen head's soft-key label: the colour byte 13, then the label's text; label 0 leaves it
// empty.
struct ScrSoftKeyLabel;  // ui/screens/scr_window.h
void scr_softkey_label_fill(ScrSoftKeyLabel *label, u32 label_id);
void scr_get_date_separator(char *buffer, u32 size);
// buffer: size + 1 bytes.
void scr_get_menu_node_text(u16 node, char *buffer, u32 size);
void scr_get_screen_menu_text(u32 screen_id, char *buffer, u32 size);
u16 scr_get_item_code_text(u32 item_code, char *buffer, u32 size);
// The name, or when it is null or empty the number printed with the format text of format_id.
// The format text is programmed data: only one integer conversion (%d, %u, %i, %x, %X, with flags
// "-+ 0#" and a width) and literal text are accepted; anything else prints the number alone.
const char *scr_format_name_or_number(const char *name, u32 number, u16 format_id, char *buffer,
                                      u32 size);
void scr_format_unit_name(const char *name, u32 number, char *buffer, u32 size);
// Whether a format text holds literal text, "%%" and exactly one integer conversion (flags, a
// width and a precision of digits, an optional "l", then d, i, u, x or X); *is_long tells whether
// that conversion carries the "l" (an "l" of the literal text does not count).
bool scr_number_format_check(const char *format, bool *is_long);
