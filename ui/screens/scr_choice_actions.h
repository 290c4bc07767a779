// ui/screens/scr_choice_actions.h: what a choice screen (screen kind 3) does with its options: the
// cursor moves with their preview, and the apply of the chosen option by the screen's list kind
// (the descriptor's setting id, 1 to 59), which normally closes the screen.
//
// Calls: the UIMMI_ENGINE task (8).
#pragma once
#include "platform/types.h"
#include "ui/pw/pw_window.h"
#include "ui/screens/scr_choice.h"

// The cursor moves of a choice screen: a move repaints, gives the accept tone and previews the
// option; a refused move posts alert 18 and stops the key repeat.
void choice_move_down(PwWindow *window);
void choice_move_up(PwWindow *window);
// Applies the option under the cursor at once for the kinds that preview (5 and 58).
void choice_preview(ScrChoiceRecord *record);
// Carries out the current option: the record's choice hook when set (0 closes, 1 refreshes and
// stays), else the list kind's action. True when the screen was closed.
bool choice_apply(PwWindow *window);

// The option number and flag that 0x1C5B carries for a list kind; false for a kind without one
// (option 28 then, recorded).
bool option_of_kind(u32 list_kind, u32 *option, u8 *flag);
// 0x1C5B for the kind's option: state 1 for value 1, else 3.
void option_set(u32 list_kind, u32 value);
// Asks the radio for the state of the kind's option.
void option_query(u32 list_kind);
// Power option values 4 and 6 set the engine's setting 91 to 0 and 1. Answers 1.
u32 choice_power_option(u32 value);

// What choice_apply does after the action: close the screen, refresh it, or nothing more.
enum class ChoiceAfter : u8 { CLOSE, REFRESH, STAY };
// The tone of the action: none, accept, refuse.
enum class ChoiceTone : u8 { NONE, ACCEPT, REFUSE };

enum : s32 {
    CHOICE_EVLOG_OPTION_KIND = 1242,  // (kind, value): option_set for a kind without an option
    CHOICE_EVLOG_QUERY_KIND = 1330,   // (kind, 0): option_query for a kind without a query
};
