// ui/screens/scr_code_entry.h: the code entry (screen 137): the power-up code's prompt of the
// unlock mode and the access code's prompt before a protected action. Each key goes to the
// engine's code check (ui_code_enter_key); the screen shows one '*' per accepted key and never a
// digit, asks for the radio's hold once the power-up code is right, and ends the access check
// with its answer, or as failed when its time runs out or the screen closes first.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "ui/pw/pw_window.h"

constexpr u32 SCR_CODE_ENTRY_SCREEN = 137;
constexpr u16 SCR_CODE_ENTRY_TITLE_TEXT = 50;

// Creates the code entry under parent (the active screen when null), neither mapped nor focused;
// null when there is no screen to put it under.
PwWindow *scr_code137_create(PwWindow *parent, u32 node);
// The screen table's opening of screen 137 (a protected action's prompt): under parent.
PwWindow *scr_code137_open_hook(PwWindow *parent, u32 screen_id, u32 arg, u32 node);
// The stars the entry shows (0 when the window is not a code entry).
u32 scr_code137_stars(const PwWindow *window);
