// ui/screens/scr_halt.h: the system halt screen, the one picture of the halt mode: a full-screen
// window on the root with an icon and a centred text chosen by the halt reason.
//
// Reasons and texts: 0x03060009 "FW mismatch! Please reload firmware.", 0x0306000C "No Zazed
// detected!", 0x0306000E "MAC collision" (icon kind 4), 0x10000000 "Upgrade mode" (no icon
// kind 0), any other "System Error" (icon kind 4). The icon kinds are the dialogs' styles.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "ui/pw/pw_window.h"

constexpr u32 SCR_HALT_REASON_UPGRADE = 0x10000000;
constexpr u32 SCR_HALT_LINES = 6;

// The halt text of a reason and its icon kind (a dialog style).
const char *scr_halt_text(u32 reason);
u32 scr_halt_icon_kind(u32 reason);

// Opens the halt screen for reason on the screen layer's root, mapped; null when there is no root
// (the screen layer could not be set up).
PwWindow *scr_halt_screen_open(u32 reason);
