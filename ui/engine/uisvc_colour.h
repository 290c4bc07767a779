// ui/engine/uisvc_colour.h: the colour palette, the colour roles and the drawing colour of a
// context from the display's colour scheme. Screens never name RGB values: they take the colour
// of a numbered role (uisvc_layout_entry, ui/engine/uisvc_layout.h), which depends on whether the
// dark role table is in force (scheme 3), or let uisvc_gc_set_colour choose a context's pen. The
// scheme and the display kind are the screens' display module's (scr_colour_scheme,
// scr_display_is_colour). A colour is handed around as a reference to its three bytes.
//
// Calls: the UIMMI_ENGINE task.
#pragma once
#include "platform/types.h"
#include "ui/pw/pw_gc.h"

extern const PwColour uisvc_ink;    // black, palette entry 1
extern const PwColour uisvc_paper;  // white, palette entry 0

constexpr u32 UISVC_PALETTE_COLOURS = 15;
constexpr u32 UISVC_COLOUR_ROLES = 38;
constexpr u32 UISVC_SCHEME_DARK = 3;

enum : s32 {
    UISVC_COLOUR_EVLOG_NO_ELEMENT = 87,  // scheme 3 or 4 on a colour display, no element colour
    UISVC_COLOUR_EVLOG_ROLE = 1360,      // a role of 38 or more (role, 0): black
};

// The palette entry of index 0..14; white for any other index.
const PwColour *uisvc_palette_colour(u32 index);
// Fills the dark and the normal role tables (every entry black, then the roles' colours). The
// display set-up runs it through uisvc_profile_select; the tables start filled.
void uisvc_colour_tables_fill(void);
// The role's entry of the dark table (dark != 0) or of the normal table; null for a role of 38
// or more.
const PwColour *uisvc_colour_role(u32 role, u32 dark);

// Stores the chosen colour as the context's pen and returns the context. foreground: 1 for text
// and lines, 0 for fills behind them; element: a colour reference, or null. Colour display:
// scheme 2 white / black, 3 and 4 the element colour (null: recorded, white / black), 5 red /
// black, any other black / white; monochrome display: scheme 1 black / white, any other
// white / black (foreground 1 / foreground 0).
PwGC *uisvc_gc_set_colour(PwGC *gc, u32 foreground, const PwColour *element);
