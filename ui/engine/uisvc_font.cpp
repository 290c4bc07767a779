// ui/engine/uisvc_font.cpp: fonts, glyph lookup and text measurement.
#include "ui/engine/uisvc_font.h"

#include "BaseLibrary/text_codec.h"
#include "hooks/evlog.h"
#include "hooks/heap.h"
#include "ui/engine/uisvc_profile.h"

#define CALLER __builtin_return_address(0)

namespace {

// Role ids 13..21 as the profile keeps them.
constexpr u32 role_index[] = {PROFILE_ROLE_13, PROFILE_ROLE_14, PROFILE_ROLE_15, PROFILE_ROLE_16,
                              PROFILE_ROLE_17, PROFILE_ROLE_18, PROFILE_ROLE_19, PROFILE_ROLE_20,
                              PROFILE_ROLE_21};

const DisplayProfile *profile_of(const PwGC *gc) {
    return gc != nullptr ? uisvc_window_profile(gc->window) : nullptr;
}

const FontRecord *window_font(const PwWindow *window, u32 font_id) {
    return uisvc_profile_font(uisvc_window_profile(window), font_id);
}

const GlyphRecord *window_glyph(const PwWindow *window, u32 font_id, u32 code) {
    return pw_get_glyph(window, window_font(window, font_id), code);
}

u32 str_length(const char *text) {
    u32 n = 0;
    while (text[n] != '\0') {
        ++n;
    }
    return n;
}

}  // namespace

u32 uisvc_font_resolve(const DisplayProfile *profile, u32 font_id) {
    if (font_id >= 1 && font_id <= UISVC_FONT_SLOTS) {
        return font_id;
    }
    if (font_id >= UISVC_FONT_ROLE_FIRST && font_id <= UISVC_FONT_ROLE_LAST) {
        if (profile == nullptr) {
            evlog_record(UISVC_FONT_EVLOG_NO_PROFILE, CALLER, 0, 0);
            return UISVC_FONT_NONE;
        }
        return profile->roles[role_index[font_id - UISVC_FONT_ROLE_FIRST]];
    }
    return UISVC_FONT_NONE;
}

const FontRecord *uisvc_profile_font(const DisplayProfile *profile, u32 font_id) {
    if (profile == nullptr) {
        evlog_record(UISVC_FONT_EVLOG_NO_PROFILE, CALLER, 0, 0);
        profile = &display_profile_mono;
    }
    const u32 id = uisvc_font_resolve(profile, font_id);
    return profile->fonts[(id >= 2 && id <= UISVC_FONT_SLOTS ? id : 1) - 1];
}

const FontRecord *uisvc_gc_font_record(const PwGC *gc, u32 font_id) {
    return uisvc_profile_font(profile_of(gc), font_id);
}

u32 uisvc_gc_font_resolve(const PwGC *gc, u32 font_id) {
    return uisvc_font_resolve(profile_of(gc), font_id);
}

PwGC *uisvc_gc_set_font(PwGC *gc, u32 font_id) {
    if (gc != nullptr) {
        gc->font = uisvc_gc_font_record(gc, font_id);
    }
    return gc;
}

u32 uisvc_gc_font_id(const PwGC *gc) {
    const DisplayProfile *profile = profile_of(gc);
    if (profile == nullptr || gc->font == nullptr) {
        return UISVC_FONT_NONE;
    }
    for (u32 slot = 1; slot <= UISVC_FONT_SLOTS; ++slot) {
        if (profile->fonts[slot - 1] == gc->font) {
            return slot;
        }
    }
    return UISVC_FONT_NONE;
}

s16 uisvc_font_height(const PwWindow *window, u32 font_id) {
    const FontRecord *f = window_font(window, font_id);
    return static_cast<s16>(f->ascent + f->descent);
}

s16 uisvc_font_ascent(const PwWindow *window, u32 font_id) {
    return static_cast<s16>(window_font(window, font_id)->ascent);
}

s16 uisvc_font_descent(const PwWindow *window, u32 font_id) {
    return static_cast<s16>(window_font(window, font_id)->descent);
}

s8 uisvc_glyph_advance(const PwWindow *window, u32 font_id, u32 code) {
    const GlyphRecord *g = window_glyph(window, font_id, code);
    return g != nullptr ? g->advance : 0;
}

s8 uisvc_glyph_width(const PwWindow *window, u32 font_id, u32 code) {
    const GlyphRecord *g = window_glyph(window, font_id, code);
    return g != nullptr ? static_cast<s8>(g->width) : 0;
}

s8 uisvc_glyph_rise(const PwWindow *window, u32 font_id, u32 code) {
    const GlyphRecord *g = window_glyph(window, font_id, code);
    return g != nullptr ? g->rise : 0;
}

u32 *uisvc_text_to_codes(const char *text, u32 *count) {
    if (count == nullptr) {
        return nullptr;
    }
    *count = 0;
    if (text == nullptr) {
        return nullptr;
    }
    const u32 len = str_length(text);
    u32 n = 0;
    const int err = str_count_chars(&n, TEXT_UTF8, text, len);
    if (err != STR_OK) {
        // The texts come from the programmed configuration and from peers: one that is no UTF-8
        // is theirs to answer for, and the screens draw it as empty.
        evlog_record_input(UISVC_FONT_EVLOG_COUNT, CALLER, static_cast<u32>(err), n);
        return nullptr;
    }
    if (n == 0) {
        return nullptr;  // an empty text (a name not known yet) is no fault
    }
    u32 *codes = static_cast<u32 *>(mem_alloc((n + 1) * sizeof(u32)));
    const int derr = str_utf8_to_codepoints(codes, text, n + 1);
    if (derr != STR_OK) {
        evlog_record(UISVC_FONT_EVLOG_DECODE, CALLER, static_cast<u32>(derr), 0);
    }
    *count = n;
    return codes;
}

u32 uisvc_text_width(const PwWindow *window, const FontRecord *font, const char *text) {
    if (text == nullptr || text[0] == '\0') {
        return 0;
    }
    u32 n = 0;
    u32 *codes = uisvc_text_to_codes(text, &n);
    if (codes == nullptr) {
        return 0;
    }
    const s32 width = pw_text_width(window, font, codes);
    mem_free(codes);
    return width > 0 ? static_cast<u32>(width) : 0;
}

u32 uisvc_text_width_by_id(const PwWindow *window, u32 font_id, const char *text) {
    return uisvc_text_width(window, window_font(window, font_id), text);
}

u32 uisvc_text_ink_width(const PwWindow *window, u32 font_id, const char *text) {
    if (text == nullptr || text[0] == '\0') {
        return 0;
    }
    u32 n = 0;
    u32 *codes = uisvc_text_to_codes(text, &n);
    if (codes == nullptr) {
        return 0;
    }
    const FontRecord *font = window_font(window, font_id);
    s32 width = pw_text_width(window, font, codes);
    const GlyphRecord *last = pw_get_glyph(window, font, codes[n - 1]);
    if (last != nullptr) {
        width = width - last->advance + last->x_offset + last->width;
    }
    mem_free(codes);
    return width > 0 ? static_cast<u32>(width) : 0;
}

s16 uisvc_glyph_search(const GlyphRecord *glyphs, u32 last_index, u32 code) {
    if (glyphs == nullptr) {
        return -1;
    }
    if (last_index > 0x7FFF) {
        evlog_record(UISVC_FONT_EVLOG_SEARCH_INDEX, CALLER, last_index, 0);
    }
    s32 low = 0, high = static_cast<s32>(last_index);
    while (low <= high) {
        const s32 middle = low + (high - low) / 2;
        const u32 at = glyphs[middle].code;
        if (at == code) {
            return static_cast<s16>(middle);
        }
        if (at < code) {
            low = middle + 1;
        } else {
            high = middle - 1;
        }
    }
    return -1;
}

const GlyphRecord *uisvc_driver_get_glyph(const PwDisplay *, const FontRecord *font, u32 code) {
    if (font == nullptr || font->glyphs == nullptr || font->glyph_count == 0) {
        return nullptr;
    }
    const u32 last = font->glyph_count - 1;
    s16 i = uisvc_glyph_search(font->glyphs, last, code);
    if (i < 0 && code > 32) {
        i = uisvc_glyph_search(font->glyphs, last, STR_REPLACEMENT_CHAR);
        if (i < 0) {
            i = uisvc_glyph_search(font->glyphs, last, 0x7F);
        }
    }
    return &font->glyphs[i >= 0 ? i : 0];
}
