// ui/engine/uisvc_profile.cpp: display profiles and layout metrics.
#include "ui/engine/uisvc_profile.h"

#include "ui/engine/uisvc_colour.h"
#include "ui/engine/uisvc_font.h"
#include "ui/engine/uisvc_font_tables.h"
#include "ui/screens/scr_window.h"

const DisplayProfile display_profile_colour = {
    {&font_colour_text_15, &font_colour_text_17, &font_colour_text_25, &font_colour_text_31,
     &font_colour_text_47, &font_text_11, &font_colour_text_16, &font_colour_text_24,
     &font_colour_digits_46, &font_colour_symbols_17, &font_colour_icons_22, &font_colour_byte_32},
    // roles 13, 14, 15, 16, 19, 21, 17, 18, preferred, 20
    {1, 10, 2, 3, 9, 6, 4, 2, 3, 2},
    1, 0, 4, 1, 4, 1, 2, 2, 2, 1, 2, 2, 2, 4, 4, 4, 1, 10, 0, 0, 2, 6, 10, 2, 2, 1, 1,
    {{{2, 3, 1}, {2, 8, 1}, {2, 8, 1}, {2, 8, 1}, {3, 8, 1}, {2, 8, 1}, {2, 8, 1}, {2, 3, 1}},
     {222, 223, 224, 225},
     {1, 1, 2},
     {4, 0}},
    3, 8,
};

const DisplayProfile display_profile_mono = {
    {&font_mono_text_8, &font_text_11, &font_text_11, &font_mono_text_16, &font_mono_text_16,
     &font_mono_text_8b, &font_mono_byte_11, &font_mono_byte_11, &font_mono_byte_11,
     &font_mono_symbols_11, &font_icons_21, &font_icons_21},
    {1, 10, 2, 2, 7, 6, 2, 1, 2, 2},
    0, 2, 3, 1, 0, 0, 0, 2, 0, 1, 0, 1, 1, 2, 0, 0, 3, 10, 0, 0, 0, 4, 6, 1, 0, 0, 0,
    {{{2, 2, 1}, {1, 8, 0}, {1, 7, 0}, {1, 7, 0}, {3, 8, 0}, {1, 7, 1}, {1, 7, 1}, {1, 3, 1}},
     {222, 421, 418, 420},
     {6, 6, 2},
     {4, 0}},
    3, 8,
};

const DisplayProfileEntry display_profiles[DISPLAY_PROFILE_COUNT] = {
    {{240, 180, 1.0f, "HX8347"}, &display_profile_colour},
    {{0, 60, 1.0f, "UC1701x"}, &display_profile_mono},
};

const DisplayProfile *uisvc_profile_select(u32 width, u32 height, float aspect) {
    uisvc_colour_tables_fill();
    u32 best = DISPLAY_PROFILE_COUNT - 1;  // no candidate: the monochrome profile
    s32 best_count = -1;
    for (u32 i = 0; i < DISPLAY_PROFILE_COUNT; ++i) {
        const DisplayProfileKey &k = display_profiles[i].key;
        s32 count = 0, needed = 0;
        if (k.width != 0) {
            ++needed;
            count += k.width == width ? 1 : 0;
        }
        ++needed;
        count += k.height == height ? 1 : 0;
        ++needed;
        const float diff = k.aspect - aspect;
        count += (diff <= 0.001f && diff >= -0.001f) ? 1 : 0;
        if (count == needed && count > best_count) {
            best = i;
            best_count = count;
        }
    }
    return display_profiles[best].body;
}

const DisplayProfile *uisvc_window_profile(const PwWindow *window) {
    return window != nullptr && window->display != nullptr ? window->display->fonts : nullptr;
}

// The accessors read the profile the display set-up stored before any window was drawn.
static const DisplayProfile &prof(const PwWindow *window) {
    const DisplayProfile *p = uisvc_window_profile(window);
    return p != nullptr ? *p : display_profile_mono;
}

u32 uisvc_layout_item1(const PwWindow *w) { return prof(w).item1; }
s16 uisvc_layout_item2(const PwWindow *w) { return prof(w).item2; }
u8 uisvc_layout_item3(const PwWindow *w) { return prof(w).item3; }
s16 uisvc_layout_item4(const PwWindow *w) { return prof(w).item4; }
s16 uisvc_layout_item5(const PwWindow *w) { return prof(w).item5; }
u32 uisvc_layout_item6(const PwWindow *w) { return prof(w).item6; }
s16 uisvc_layout_item7(const PwWindow *w) { return prof(w).item7; }
s16 uisvc_layout_item8(const PwWindow *w) { return prof(w).item8; }
s16 uisvc_layout_item9(const PwWindow *w) { return prof(w).item9; }
s16 uisvc_layout_item10(const PwWindow *w) { return prof(w).item10; }
s16 uisvc_layout_item11(const PwWindow *w) { return prof(w).item11; }
s16 uisvc_layout_item12(const PwWindow *w) { return prof(w).item12; }
s16 uisvc_layout_item13(const PwWindow *w) { return prof(w).item13; }
s16 uisvc_layout_item14(const PwWindow *w) { return prof(w).item14; }
s16 uisvc_layout_item15(const PwWindow *w) { return prof(w).item15; }
s16 uisvc_layout_item16(const PwWindow *w) { return prof(w).item16; }
u32 uisvc_layout_item17(const PwWindow *w) { return prof(w).item17; }
u8 uisvc_layout_item18(const PwWindow *w) { return prof(w).item18; }
u32 uisvc_layout_item19(const PwWindow *w) { return prof(w).item19; }
s16 uisvc_layout_item20(const PwGC *gc) { return prof(gc != nullptr ? gc->window : nullptr).item20; }
s16 uisvc_layout_item21(const PwWindow *w) { return prof(w).item21; }
s16 uisvc_layout_item22(const PwWindow *w) { return prof(w).item22; }
s16 uisvc_layout_item23(const PwWindow *w) { return prof(w).item23; }
s16 uisvc_layout_item24(const PwWindow *w) { return prof(w).item24; }
s16 uisvc_layout_item25(const PwWindow *w) { return prof(w).item25; }
u8 uisvc_layout_item26(const PwWindow *w) { return prof(w).item26; }
u8 uisvc_layout_item27(const PwWindow *w) { return prof(w).item27; }
u32 uisvc_layout_item29(const PwWindow *w) { return prof(w).item29; }
u32 uisvc_layout_item30(const PwWindow *w) { return prof(w).item30; }
u32 uisvc_preferred_font(const PwWindow *w) { return prof(w).roles[PROFILE_ROLE_PREFERRED]; }
u32 uisvc_fallback_font(const PwWindow *w) { return prof(w).roles[PROFILE_ROLE_20]; }

const PositionLayout *uisvc_position_layout(const PwGC *gc) {
    return &prof(gc != nullptr ? gc->window : nullptr).item28;
}

u32 uisvc_font_regular_variant(u32 font_id) {
    return font_id == 7 ? 2 : font_id == 8 ? 3 : font_id;
}

u32 uisvc_font_alternate_variant(u32 font_id) {
    return font_id == 2 ? 7 : font_id == 3 ? 8 : font_id;
}

s16 uisvc_view_margin(const PwWindow *window) {
    const UiScreenHead *head = scr_head(window);
    if (head != nullptr && head->view_style != 0) {
        return head->view_margin;
    }
    return static_cast<s16>(2 * uisvc_layout_item10(window));
}

u32 uisvc_view_style(const PwWindow *window) {
    const UiScreenHead *head = scr_head(window);
    return head != nullptr && head->view_style != 0 ? head->view_style : 1;
}

static s16 line_size(const PwWindow *window, u32 font_id, u32 use_height) {
    return use_height != 0 ? uisvc_font_height(window, font_id) : uisvc_font_ascent(window, font_id);
}

u32 uisvc_fit_font_two_lines(const PwWindow *window, u32 use_height, u32 from_id, u32 down_to) {
    const s16 base = static_cast<s16>(uisvc_view_margin(window) + uisvc_layout_item14(window));
    for (u32 id = from_id; id > down_to; --id) {
        if (window->height >= static_cast<s16>(base + 2 * line_size(window, id, use_height))) {
            return id;
        }
    }
    return down_to;
}

u32 uisvc_fit_font_two_lines_default(const PwWindow *window, u32 use_height) {
    return uisvc_fit_font_two_lines(window, use_height, 5, 1);
}

u32 uisvc_fit_font_one_line(const PwWindow *window, u32 use_height) {
    const s16 margin = uisvc_view_margin(window);
    for (u32 id = 5; id >= 2; --id) {
        if (window->height >= static_cast<s16>(margin + line_size(window, id, use_height))) {
            return id;
        }
    }
    return 1;
}

u32 uisvc_fit_font_width(const PwWindow *window, u32 max_width, u32 from_id, u32 down_to,
                         const char *text) {
    for (u32 id = from_id; id > down_to; --id) {
        if (uisvc_text_ink_width(window, id, text) <= max_width) {
            return id;
        }
    }
    return down_to;
}
