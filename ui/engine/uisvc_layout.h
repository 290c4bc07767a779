// ui/engine/uisvc_layout.h: the colour of a numbered colour role of the screens (38 roles): the
// role's entry of the dark table while the colour scheme is 3, else of the normal table
// (ui/engine/uisvc_colour.h).
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"

struct PwColour;

constexpr u32 UISVC_LAYOUT_ENTRIES = 38;

// The role's colour; a role of 38 or more is recorded (line 1360) and answered with black.
const PwColour *uisvc_layout_entry(u32 role);
