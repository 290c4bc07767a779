// ui/engine/uisvc_profile.cpp: display profiles and layout metrics.
#include "ui/engine/uisvc_profile.h"

const DisplayProfile display_profile_colour = {};
const DisplayProfile display_profile_mono = {};
const DisplayProfileEntry display_profiles[DISPLAY_PROFILE_COUNT] = {
    {{240, 180, 1.0f, "HX8347"}, &display_profile_colour},
    {{0, 60, 1.0f, "UC1701x"}, &display_profile_mono},
};

// MINIMAL BODY until the profiles are built: the monochrome profile, all items 0.
const DisplayProfile* uisvc_profile_select(u32, u32, float) { return &display_profile_mono; }
const DisplayProfile* uisvc_window_profile(const PwWindow *) { return nullptr; }
u32 uisvc_layout_item1(const PwWindow *) { return 0; }
s16 uisvc_layout_item2(const PwWindow *) { return 0; }
u8 uisvc_layout_item3(const PwWindow *) { return 0; }
s16 uisvc_layout_item4(const PwWindow *) { return 0; }
s16 uisvc_layout_item5(const PwWindow *) { return 0; }
u32 uisvc_layout_item6(const PwWindow *) { return 0; }
s16 uisvc_layout_item7(const PwWindow *) { return 0; }
s16 uisvc_layout_item8(const PwWindow *) { return 0; }
s16 uisvc_layout_item9(const PwWindow *) { return 0; }
s16 uisvc_layout_item10(const PwWindow *) { return 0; }
s16 uisvc_layout_item11(const PwWindow *) { return 0; }
s16 uisvc_layout_item12(const PwWindow *) { return 0; }
s16 uisvc_layout_item13(const PwWindow *) { return 0; }
s16 uisvc_layout_item14(const PwWindow *) { return 0; }
s16 uisvc_layout_item15(const PwWindow *) { return 0; }
s16 uisvc_layout_item16(const PwWindow *) { return 0; }
u32 uisvc_layout_item17(const PwWindow *) { return 0; }
u8 uisvc_layout_item18(const PwWindow *) { return 0; }
u32 uisvc_layout_item19(const PwWindow *) { return 0; }
s16 uisvc_layout_item20(const PwGC *) { return 0; }
s16 uisvc_layout_item21(const PwWindow *) { return 0; }
s16 uisvc_layout_item22(const PwWindow *) { return 0; }
s16 uisvc_layout_item23(const PwWindow *) { return 0; }
s16 uisvc_layout_item24(const PwWindow *) { return 0; }
s16 uisvc_layout_item25(const PwWindow *) { return 0; }
u8 uisvc_layout_item26(const PwWindow *) { return 0; }
u8 uisvc_layout_item27(const PwWindow *) { return 0; }
u32 uisvc_layout_item29(const PwWindow *) { return 0; }
u32 uisvc_layout_item30(const PwWindow *) { return 0; }
u32 uisvc_preferred_font(const PwWindow *) { return 0; }
u32 uisvc_fallback_font(const PwWindow *) { return 0; }
const PositionLayout* uisvc_position_layout(const PwGC *) { return nullptr; }
u32 uisvc_font_regular_variant(u32) { return 0; }
u32 uisvc_font_alternate_variant(u32) { return 0; }
s16 uisvc_view_margin(const PwWindow *) { return 0; }
u32 uisvc_view_style(const PwWindow *) { return 0; }
u32 uisvc_fit_font_two_lines(const PwWindow *, u32, u32, u32) { return 0; }
u32 uisvc_fit_font_two_lines_default(const PwWindow *, u32) { return 0; }
u32 uisvc_fit_font_one_line(const PwWindow *, u32) { return 0; }
u32 uisvc_fit_font_width(const PwWindow *, u32, u32, u32, const char *) { return 0; }
