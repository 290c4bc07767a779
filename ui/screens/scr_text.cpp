// ui/screens/scr_text.cpp
#include "ui/screens/scr_text.h"

// MINIMAL BODY until the UI texts is built: answers nothing.
u16 scr_get_text(u16, char *b, u32 n) {
    if (b != nullptr && n != 0) {
        b[0] = '\0';
    }
    return 0;
}

// MINIMAL BODY until the UI texts is built: does nothing.
void scr_get_title_text(u16, char *, u32) {}

// MINIMAL BODY until the UI texts is built: answers nothing.
u32 scr_get_softkey_label(u16, SoftkeyLabel *) { return 0; }

// MINIMAL BODY until the UI texts is built: answers nothing.
u32 scr_softkey_label_equals(u16, const SoftkeyLabel *) { return 0; }

// MINIMAL BODY until the UI texts is built: does nothing.
void scr_get_date_separator(char *, u32) {}

// MINIMAL BODY until the UI texts is built: does nothing.
void scr_get_menu_node_text(u16, char *, u32) {}

// MINIMAL BODY until the UI texts is built: does nothing.
void scr_get_screen_menu_text(u32, char *, u32) {}

// MINIMAL BODY until the UI texts is built: answers nothing.
u16 scr_get_item_code_text(u32, char *, u32) { return 0; }

// MINIMAL BODY until the UI texts is built: answers nothing.
const char * scr_format_name_or_number(const char *, u32, u16, char *, u32) { return nullptr; }

// MINIMAL BODY until the UI texts is built: does nothing.
void scr_format_unit_name(const char *, u32, char *, u32) {}
