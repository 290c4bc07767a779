// ui/screens/scr_menu.h: the cursor of the short item lists that the menu screens (kind 2) and
// the choice screens (kind 3) show, on their common record (ScrChoiceRecord: first and last are
// the items in the visible rows, cursor the current item, count the items): the moves, and the
// scroll marks of the soft-key bar.
//
// Calls: the UIMMI_ENGINE task (8).
#pragma once
#include "platform/types.h"
#include "ui/screens/scr_choice.h"

// current := current - 1, or count - 1 from 0.
void menu_prev_current(ScrChoiceRecord *record);
// The field + 1, or 0 when it was count - 1 or more.
void menu_next_current(ScrChoiceRecord *record);
void menu_next_first(ScrChoiceRecord *record);
void menu_next_last(ScrChoiceRecord *record);
// One item down or up; the visible rows follow the cursor. 1 when the cursor moved: 0 without
// items, or at the last (first) item without wrap.
u32 menu_move_down(ScrChoiceRecord *record, u8 wrap);
u32 menu_move_up(ScrChoiceRecord *record, u8 wrap);
// The soft-key bar's scroll marks: none for a single item, both with wrap, else left while an
// item precedes the cursor and right while one follows it.
void menu_softkey_marks(const ScrChoiceRecord *record, u8 *left, u8 *right);

// The menu's digit key: with a digit-key screen (the head's entry screen id; 0 none) the menu
// closes and that screen opens under the menu's parent with the key word as its argument (screen
// 135 takes no key 11 or 12).
void menu_digit_key(PwWindow *window, u32 key_word);
// Takes the menu's current entry: refused entries (the screen is not available here, screen 11,
// screen 269 while the head has no request alert) give their notice and the refusal beep;
// screen 303 asks the heads for their functions; any other opens. Nothing while the radio kind
// is 1.
void menu_select(PwWindow *window);
