// ui/engine/uisvc_colour.cpp
#include "ui/engine/uisvc_colour.h"

#include <array>

#include "hooks/evlog.h"
#include "ui/screens/scr_display.h"

const PwColour uisvc_ink = {0, 0, 0};
const PwColour uisvc_paper = {0xFF, 0xFF, 0xFF};

namespace {

enum Palette : u8 {
    WHITE, BLACK, BLUE, LIGHT_BLUE, DARK_BLUE, GREEN, LIGHT_GREEN, DARK_GREEN, RED, DARK_RED,
    GREY, LIGHT_GREY, DARK_GREY, AMBER, ORANGE,
};

const PwColour kBlue = {0x21, 0x8E, 0xE6};
const PwColour kLightBlue = {0x63, 0xB6, 0xF7};
const PwColour kDarkBlue = {0x19, 0x61, 0xBD};
const PwColour kGreen = {0x19, 0xB2, 0x19};
const PwColour kLightGreen = {0x8C, 0xC6, 0x4A};
const PwColour kDarkGreen = {0x31, 0x79, 0x31};
const PwColour kRed = {0xFF, 0x00, 0x00};
const PwColour kDarkRed = {0xCE, 0x08, 0x08};
const PwColour kGrey = {0x6D, 0x6D, 0x6D};
const PwColour kLightGrey = {0xB5, 0xB2, 0xB5};
const PwColour kDarkGrey = {0x4A, 0x49, 0x4A};
const PwColour kAmber = {0xFF, 0xAA, 0x08};
const PwColour kOrange = {0xFF, 0x59, 0x21};

const std::array<const PwColour *, UISVC_PALETTE_COLOURS> kPalette = {
    &uisvc_paper, &uisvc_ink, &kBlue, &kLightBlue, &kDarkBlue, &kGreen, &kLightGreen,
    &kDarkGreen, &kRed, &kDarkRed, &kGrey, &kLightGrey, &kDarkGrey, &kAmber, &kOrange,
};

// Role by role: the dark table's colour, the normal table's colour.
constexpr Palette kRoles[UISVC_COLOUR_ROLES][2] = {
    {BLACK, WHITE}, {WHITE, BLACK}, {BLACK, WHITE}, {WHITE, BLACK}, {BLACK, WHITE},   // 0..4
    {WHITE, BLACK}, {BLUE, BLUE}, {WHITE, WHITE}, {GREEN, GREEN}, {RED, RED},         // 5..9
    {GREY, LIGHT_GREY}, {WHITE, BLACK}, {GREY, GREY}, {WHITE, WHITE}, {GREEN, GREEN}, // 10..14
    {RED, RED}, {WHITE, GREY}, {BLACK, WHITE}, {WHITE, BLACK}, {BLACK, WHITE},        // 15..19
    {WHITE, BLACK}, {BLACK, WHITE}, {WHITE, BLACK}, {RED, RED}, {BLACK, WHITE},       // 20..24
    {WHITE, BLACK}, {BLACK, WHITE}, {WHITE, BLACK}, {BLUE, BLUE}, {WHITE, WHITE},     // 25..29
    {AMBER, ORANGE}, {BLUE, BLUE}, {WHITE, BLACK}, {RED, RED}, {BLUE, BLUE},          // 30..34
    {GREEN, GREEN}, {AMBER, AMBER}, {BLUE, BLUE},                                     // 35..37
};

struct Tables {
    std::array<const PwColour *, UISVC_COLOUR_ROLES> dark;
    std::array<const PwColour *, UISVC_COLOUR_ROLES> normal;
};

Tables filled() {
    Tables t{};
    t.dark.fill(&uisvc_ink);
    t.normal.fill(&uisvc_ink);
    for (u32 r = 0; r < UISVC_COLOUR_ROLES; ++r) {
        t.dark[r] = kPalette[kRoles[r][0]];
        t.normal[r] = kPalette[kRoles[r][1]];
    }
    return t;
}

Tables g_tables = filled();

}  // namespace

const PwColour *uisvc_palette_colour(u32 index) {
    return index < UISVC_PALETTE_COLOURS ? kPalette[index] : &uisvc_paper;
}

void uisvc_colour_tables_fill(void) { g_tables = filled(); }

const PwColour *uisvc_colour_role(u32 role, u32 dark) {
    if (role >= UISVC_COLOUR_ROLES) {
        return nullptr;
    }
    return dark != 0 ? g_tables.dark[role] : g_tables.normal[role];
}

PwGC *uisvc_gc_set_colour(PwGC *gc, u32 foreground, const PwColour *element) {
    if (gc == nullptr) {
        return gc;
    }
    const u32 scheme = scr_colour_scheme();
    const PwColour *fg = &uisvc_ink;
    const PwColour *bg = &uisvc_paper;
    if (scr_display_is_colour() != 0) {
        switch (scheme) {
        case 2: fg = &uisvc_paper; bg = &uisvc_ink; break;
        case 3:
        case 4:
            if (element != nullptr) {
                fg = element;
                bg = element;
            } else {
                evlog_record(UISVC_COLOUR_EVLOG_NO_ELEMENT, __builtin_return_address(0), scheme, 0);
                fg = &uisvc_paper;
                bg = &uisvc_ink;
            }
            break;
        case 5: fg = kPalette[RED]; bg = &uisvc_ink; break;
        default: break;
        }
    } else if (scheme != 1) {
        fg = &uisvc_paper;
        bg = &uisvc_ink;
    }
    gc->pen = foreground != 0 ? fg : bg;
    return gc;
}
