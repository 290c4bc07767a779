// ui/engine/uisvc_profile.h: display profiles and layout metrics.
//
// Everything that differs between the 240 x 180 colour display and the 60-line monochrome
// display (fonts, font roles, spacing, sizes and counts) is one constant profile per display
// kind. The display set-up chooses the profile once, from the display's width, height and pixel
// aspect, and stores it in the display record (PwDisplay::fonts); windows and contexts reach it
// through their display. The font-fitting services choose the largest font that fits a window.
//
// Calls: the UIMMI_ENGINE task.
#pragma once
#include "platform/types.h"
#include "ui/pw/pw_gc.h"
#include "ui/pw/pw_window.h"

struct PositionLayoutRow {
    u32 font_id;
    u32 value_font_id;
    u8 flag;
};

// The position display's layout block.
struct PositionLayout {
    PositionLayoutRow rows[8];
    u32 text_ids[4];
    u32 words[3];
    u16 halves[2];
};

// Font roles, in the order the profile keeps them.
enum : u32 {
    PROFILE_ROLE_13 = 0,
    PROFILE_ROLE_14,
    PROFILE_ROLE_15,
    PROFILE_ROLE_16,
    PROFILE_ROLE_19,
    PROFILE_ROLE_21,
    PROFILE_ROLE_17,
    PROFILE_ROLE_18,
    PROFILE_ROLE_PREFERRED,
    PROFILE_ROLE_20,  // the fallback of the preferred font
    PROFILE_ROLES,
};

// The profile's body: what the display record points to.
struct DisplayProfile {
    const FontRecord *fonts[12];  // slots 1..12
    u32 roles[PROFILE_ROLES];
    u32 item1;
    s16 item2;
    u8 item3;  // count bound of a list of fields
    s16 item4;
    s16 item5;
    u32 item6;
    s16 item7;
    s16 item8;
    s16 item9;
    s16 item10;  // margin unit
    s16 item11;  // inner spacing, added twice to a width
    s16 item12;
    s16 item13;
    s16 item14;  // gap between text rows
    s16 item15;
    s16 item16;
    u32 item17;
    u8 item18;  // percentage of a width
    u32 item19;  // flag
    s16 item20;
    s16 item21;  // side spacing, subtracted twice from a width
    s16 item22;
    s16 item23;
    s16 item24;  // frame width, subtracted twice from a size
    s16 item25;
    u8 item26;  // flag
    u8 item27;  // flag
    PositionLayout item28;
    u32 item29;
    u32 item30;
};

struct DisplayProfileKey {
    u16 width;  // 0: any width, not counted
    u16 height;
    float aspect;
    const char *controller;
};

struct DisplayProfileEntry {
    DisplayProfileKey key;
    const DisplayProfile *body;
};

constexpr u32 DISPLAY_PROFILE_COUNT = 2;
extern const DisplayProfileEntry display_profiles[DISPLAY_PROFILE_COUNT];  // colour, monochrome
extern const DisplayProfile display_profile_colour;
extern const DisplayProfile display_profile_mono;

// aspect: the display's horizontal aspect value over its vertical one (1.0 when that is 0).
const DisplayProfile *uisvc_profile_select(u32 width, u32 height, float aspect);
const DisplayProfile *uisvc_window_profile(const PwWindow *window);  // its display's profile

// Layout items of the window's profile (item 20 through a context, item 28 below).
u32 uisvc_layout_item1(const PwWindow *window);
s16 uisvc_layout_item2(const PwWindow *window);
u8 uisvc_layout_item3(const PwWindow *window);
s16 uisvc_layout_item4(const PwWindow *window);
s16 uisvc_layout_item5(const PwWindow *window);
u32 uisvc_layout_item6(const PwWindow *window);
s16 uisvc_layout_item7(const PwWindow *window);
s16 uisvc_layout_item8(const PwWindow *window);
s16 uisvc_layout_item9(const PwWindow *window);
s16 uisvc_layout_item10(const PwWindow *window);
s16 uisvc_layout_item11(const PwWindow *window);
s16 uisvc_layout_item12(const PwWindow *window);
s16 uisvc_layout_item13(const PwWindow *window);
s16 uisvc_layout_item14(const PwWindow *window);
s16 uisvc_layout_item15(const PwWindow *window);
s16 uisvc_layout_item16(const PwWindow *window);
u32 uisvc_layout_item17(const PwWindow *window);
u8 uisvc_layout_item18(const PwWindow *window);
u32 uisvc_layout_item19(const PwWindow *window);
s16 uisvc_layout_item20(const PwGC *gc);
s16 uisvc_layout_item21(const PwWindow *window);
s16 uisvc_layout_item22(const PwWindow *window);
s16 uisvc_layout_item23(const PwWindow *window);
s16 uisvc_layout_item24(const PwWindow *window);
s16 uisvc_layout_item25(const PwWindow *window);
u8 uisvc_layout_item26(const PwWindow *window);
u8 uisvc_layout_item27(const PwWindow *window);
u32 uisvc_layout_item29(const PwWindow *window);
u32 uisvc_layout_item30(const PwWindow *window);
u32 uisvc_preferred_font(const PwWindow *window);
u32 uisvc_fallback_font(const PwWindow *window);  // role 20
const PositionLayout *uisvc_position_layout(const PwGC *gc);

u32 uisvc_font_regular_variant(u32 font_id);    // 7 -> 2, 8 -> 3
u32 uisvc_font_alternate_variant(u32 font_id);  // 2 -> 7, 3 -> 8
s16 uisvc_view_margin(const PwWindow *window);
u32 uisvc_view_style(const PwWindow *window);
u32 uisvc_fit_font_two_lines(const PwWindow *window, u32 use_height, u32 from_id, u32 down_to);
u32 uisvc_fit_font_two_lines_default(const PwWindow *window, u32 use_height);
u32 uisvc_fit_font_one_line(const PwWindow *window, u32 use_height);
u32 uisvc_fit_font_width(const PwWindow *window, u32 max_width, u32 from_id, u32 down_to,
                         const char *text);
