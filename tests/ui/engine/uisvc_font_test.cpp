// tests/ui/engine/uisvc_font_test.cpp: display profiles, font resolution, glyph lookup and text
// measurement on the generated fonts.
#include "ui/engine/uisvc_font.h"

#include <gtest/gtest.h>

#include <vector>

#include "hooks/heap.h"
#include "tests/BaseLibrary/baselib_fixture.h"
#include "tests/support/evlog_seen.h"
#include "ui/engine/uisvc_font_tables.h"
#include "ui/engine/uisvc_profile.h"
#include "ui/screens/scr_window.h"

namespace {

const PwDrawOps ops = {nullptr, nullptr, nullptr, nullptr, nullptr, uisvc_driver_get_glyph};
const PwDisplayDriver driver = {&ops, nullptr, nullptr, nullptr};

class FontTest : public BaseLibTest {
  protected:
    PwDisplay display{};
    PwWindow win{};

    void use(const DisplayProfile *profile, s16 height = 60) {
        display.fonts = profile;
        pw_init();
        pw_display_init(128, height, &driver, &display);
        pw_window_create(&display.root, 0, 0, 128, height, &win);
    }
    const GlyphRecord *glyph(u32 font_id, u32 code) {
        return pw_get_glyph(&win, uisvc_profile_font(display.fonts, font_id), code);
    }
};

TEST_F(FontTest, ProfileSelection) {
    struct Case {
        u32 w, h;
        float aspect;
        const DisplayProfile *want;
    } cases[] = {
        {240, 180, 1.0f, &display_profile_colour},
        {240, 180, 1.002f, &display_profile_mono},
        {128, 60, 1.0f, &display_profile_mono},
        {320, 240, 1.0f, &display_profile_mono},
        {240, 60, 1.0f, &display_profile_mono},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(uisvc_profile_select(c.w, c.h, c.aspect), c.want) << c.w << "x" << c.h;
    }
}

TEST_F(FontTest, FontIdsAndRoles) {
    const DisplayProfile *colour = &display_profile_colour, *mono = &display_profile_mono;
    for (u32 id : {0u, 22u, 99u, 1u}) {
        EXPECT_EQ(uisvc_profile_font(mono, id), mono->fonts[0]) << id;
    }
    EXPECT_EQ(uisvc_profile_font(colour, 19), colour->fonts[8]);
    EXPECT_EQ(uisvc_profile_font(mono, 19), mono->fonts[6]);
    EXPECT_EQ(uisvc_font_resolve(mono, 23), UISVC_FONT_NONE);
    EXPECT_EQ(uisvc_font_resolve(mono, 18), 1u);  // a role entry is not resolved again
    use(mono);
    PwGC gc;
    ASSERT_EQ(pw_create_gc(&win, nullptr, &gc), 0);  // unmapped: no rectangle, but a context
    struct Reverse {
        u32 set, reports;
    } reverse[] = {{1, 1}, {3, 2}, {5, 4}, {8, 7}, {9, 7}, {12, 11}, {16, 2}};
    for (const Reverse &r : reverse) {
        uisvc_gc_set_font(&gc, r.set);
        EXPECT_EQ(uisvc_gc_font_id(&gc), r.reports) << r.set;
    }
    gc.font = &font_colour_text_47;
    EXPECT_EQ(uisvc_gc_font_id(&gc), UISVC_FONT_NONE);
}

TEST_F(FontTest, GeneratedFontsKeepTheirMetricsAndRepertoire) {
    for (const DisplayProfile *p : {&display_profile_colour, &display_profile_mono}) {
        for (const FontRecord *f : p->fonts) {
            ASSERT_GE(f->glyph_count, 1u);
            for (u32 i = 0; i < f->glyph_count; ++i) {
                const GlyphRecord &g = f->glyphs[i];
                if (i > 0) {
                    EXPECT_LT(f->glyphs[i - 1].code, g.code);  // sorted for the bisection
                }
                EXPECT_LE(g.rise + g.height, static_cast<s32>(f->ascent));
                EXPECT_GE(g.rise, -static_cast<s32>(f->descent));
                EXPECT_NE(g.code, 0x25A1u);  // no font holds the white square
            }
        }
    }
    const std::vector<u32> text_set_samples = {0x20, 0x41, 0x7E, 0x7F, 0xE9, 0xFF,  0x104, 0x17C,
                                               0x2C6, 0x401, 0x410, 0x44F, 0x451, 0x2018, 0x20AC,
                                               0x2122};
    for (u32 code : text_set_samples) {
        const FontRecord &f = font_mono_text_8;
        EXPECT_GE(uisvc_glyph_search(f.glyphs, f.glyph_count - 1, code), 0) << std::hex << code;
    }
    EXPECT_EQ(font_mono_text_8.ascent, 8u);
    EXPECT_EQ(font_mono_text_8.descent, 2u);
}

// The bisection finds exactly what a linear scan finds, for present and absent codes.
TEST_F(FontTest, GlyphSearchAgreesWithAScan) {
    const FontRecord &f = font_mono_text_16;
    const u32 last = f.glyph_count - 1;
    for (u32 code = 0; code < 0x2200; ++code) {
        s16 want = -1;
        for (u32 i = 0; i <= last; ++i) {
            if (f.glyphs[i].code == code) {
                want = static_cast<s16>(i);
            }
        }
        ASSERT_EQ(uisvc_glyph_search(f.glyphs, last, code), want) << code;
    }
    // A table past 16-bit indices is recorded and searched all the same.
    std::vector<GlyphRecord> big(0x8001);
    for (u32 i = 0; i < big.size(); ++i) {
        big[i].code = 2 * i;
    }
    evlog_test_clear();
    EXPECT_EQ(uisvc_glyph_search(big.data(), 0x8000, 2 * 0x1234), 0x1234);
    EXPECT_TRUE(evlog_test_seen(UISVC_FONT_EVLOG_SEARCH_INDEX));
}

TEST_F(FontTest, MissingCharactersFallBack) {
    use(&display_profile_mono);
    EXPECT_EQ(glyph(1, 0x4E2D)->code, 0x7Fu);  // no white square: the box
    EXPECT_EQ(glyph(1, 0x0A)->code, 0x20u);    // control character: the first glyph
    EXPECT_EQ(glyph(1, 'Q')->code, u32{'Q'});
    EXPECT_EQ(glyph(11, 0x21)->code, font_icons_21.glyphs[0].code);  // no box in an icon font
}

TEST_F(FontTest, TextWidthIsTheSumOfAdvances) {
    use(&display_profile_mono);
    const char *text = "A\xC3\xB1 \xD0\x96\xE2\x82\xAC";  // "Añ Ж€"
    u32 n = 0;
    u32 *codes = uisvc_text_to_codes(text, &n);
    ASSERT_NE(codes, nullptr);
    EXPECT_EQ(std::vector<u32>(codes, codes + n + 1),
              (std::vector<u32>{0x41, 0xF1, 0x20, 0x416, 0x20AC, 0}));
    mem_free(codes);
    for (u32 id : {1u, 2u, 4u, 6u}) {
        s32 sum = 0;
        for (u32 c : {0x41u, 0xF1u, 0x20u, 0x416u, 0x20ACu}) {
            sum += glyph(id, c)->advance;
        }
        EXPECT_EQ(uisvc_text_width_by_id(&win, id, text), static_cast<u32>(sum)) << id;
        EXPECT_EQ(uisvc_text_width_by_id(&win, id, text), uisvc_text_width_by_id(&win, id, text));
    }
    EXPECT_EQ(uisvc_text_width_by_id(&win, 1, ""), 0u);
    EXPECT_EQ(uisvc_text_ink_width(&win, 1, ""), 0u);
    const GlyphRecord *i = glyph(4, 'i');
    EXPECT_EQ(uisvc_text_ink_width(&win, 4, "i"), static_cast<u32>(i->x_offset + i->width));
    const GlyphRecord *a = glyph(4, 'A'), *sp = glyph(4, ' ');
    EXPECT_EQ(uisvc_text_ink_width(&win, 4, "AA "),
              static_cast<u32>(2 * a->advance + sp->x_offset + sp->width));
    evlog_test_clear();
    u32 count = 9;
    EXPECT_EQ(uisvc_text_to_codes("", &count), nullptr);  // empty (a name not known yet): no fault
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(evlog_test_seen(UISVC_FONT_EVLOG_COUNT));
    EXPECT_EQ(uisvc_text_width_by_id(&win, 1, "\xC3"), 0u);  // cut off: does not decode
    EXPECT_TRUE(evlog_test_seen(UISVC_FONT_EVLOG_COUNT));
}

TEST_F(FontTest, Fitting) {
    use(&display_profile_mono, 32);
    EXPECT_EQ(uisvc_fit_font_two_lines(&win, 1, 3, 3), 3u);
    // 32 rows: margin 2 + row gap 2 + 2 x 14 rows of font 3 fit; font 4 (21 rows) does not.
    EXPECT_EQ(uisvc_fit_font_two_lines_default(&win, 1), 3u);
    EXPECT_EQ(uisvc_fit_font_one_line(&win, 1), 5u);
    win.height = 31;
    EXPECT_EQ(uisvc_fit_font_two_lines_default(&win, 1), 1u);  // font 1 is not tested
    win.height = 10;
    EXPECT_EQ(uisvc_fit_font_one_line(&win, 1), 1u);
    win.height = 32;
    EXPECT_EQ(uisvc_fit_font_width(&win, 1000, 5, 1, "Channel 1"), 5u);
    const u32 w2 = uisvc_text_ink_width(&win, 2, "Channel 1");
    EXPECT_EQ(uisvc_fit_font_width(&win, w2, 5, 1, "Channel 1"), 3u);  // slot 3 is slot 2's font
    EXPECT_EQ(uisvc_fit_font_width(&win, 1, 5, 1, "Channel 1"), 1u);
    EXPECT_EQ(uisvc_font_regular_variant(2), 2u);
    EXPECT_EQ(uisvc_font_regular_variant(8), 3u);
    EXPECT_EQ(uisvc_font_alternate_variant(7), 7u);
    EXPECT_EQ(uisvc_font_alternate_variant(3), 8u);
    EXPECT_EQ(uisvc_layout_item14(&win), 2);
    EXPECT_EQ(uisvc_position_layout(nullptr)->text_ids[1], 421u);
}

}  // namespace
