// ui/screens/scr_menu_text.h: editing the current head's menu text. After the access check a
// text entry (screen 377) opens on the text with the head's menu length as its limit; its right
// soft key (or key 23) offers the choice screen 397: 65 send the edited text, 66 leave the
// menus (the screens above screen 84 close), 63 clear the text on the radio (unless the head's
// menu flag a is set), 40 empty the entry. The radio answers a sent text with 0x1D4B.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "ui/pw/pw_window.h"

constexpr u32 MENU_TEXT_CHOICE_SCREEN = 397;
constexpr u32 MENU_TEXT_BYTES = 32;

enum : s32 {
    MENU_TEXT_EVLOG_OPTION = 282,  // an option the choice does not offer (option, 0)
};

// menu_text_edit (scr_dialogs.h) runs this once access is granted.
void menu_text_edit_open(void);
// The entry's callback (text_entry.h's TextEntryFn).
s32 menu_text_callback(PwWindow *window, const char *text, u8 view_only_reported, u8 view_only,
                       u8 modified, u32 event, u8 *out);
// The choice screen's option handler (window: the choice, above the entry).
u32 menu_text_choice(PwWindow *window, u32 option);
// The entry's pre-event hook: takes the radio's answer 0x1D4B only.
s32 menu_text_hook(PwEvent *event);
