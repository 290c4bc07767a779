// ui/screens/scr_mode_choice.h: the mode confirmation screens 227, 232 and 240: choice screens
// through which the user picks an operating mode and confirms it; the choice goes to the radio
// side as 0x1CE7 {u32 mode, u32 cancelled}.
//
// Group A (screen 232): pick screen 234 (options 71 and, with the head's flag bit 5, 72), then
// confirmation 235 or 236 (options 2 yes, 1 no) sending mode 1 or 2; with the head's operating
// state 2 the confirmation 233 (mode 0) shows at once. Group B (screen 227): pick screen 229,
// confirmations 230 and 231 (modes 4 and 5), 228 at once (mode 3). Screen 240: pick screen 238
// sends mode 7 (option 71) or 8 (72) and opens screen 237; operating state 2 opens 237 at once.
// A confirmation left with "no", the left key or its close sends {0, 1} (group A) or {3, 1}
// (group B) and clears the report flag; "yes" sets it.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "ui/pw/pw_window.h"

// Event lines: an option the pick screen does not offer (option, 0).
enum : s32 {
    MODE_CHOICE_EVLOG_PICK_A = 278,
    MODE_CHOICE_EVLOG_PICK_B = 318,
    MODE_CHOICE_EVLOG_PICK_DIRECT = 353,
};

// The screen table's open functions (parent, screen id, argument, node); they answer no window
// (the choice screens open through their descriptors).
PwWindow *mode_choice_open_232(PwWindow *parent, u32 screen_id, u32 argument, u32 node);
PwWindow *mode_choice_open_227(PwWindow *parent, u32 screen_id, u32 argument, u32 node);
PwWindow *mode_choice_open_240(PwWindow *parent, u32 screen_id, u32 argument, u32 node);

// Option handlers (each answers 2).
u32 mode_pick_a(PwWindow *window, u32 option);
u32 mode_pick_b(PwWindow *window, u32 option);
u32 mode_confirm_a(PwWindow *window, u32 option);
u32 mode_confirm_b(PwWindow *window, u32 option);
u32 mode_pick_direct(PwWindow *window, u32 option);
void mode_cancel_a(void);
void mode_cancel_b(void);
// The confirmation stages' paint hook: the row of "yes" (2) is marked while the report flag is
// set, that of "no" (1) otherwise. Answers 0.
u32 mode_choice_paint(PwWindow *window);
