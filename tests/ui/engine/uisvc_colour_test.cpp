// tests/ui/engine/uisvc_colour_test.cpp: the palette, the colour roles of the dark and the normal
// table by scheme, and the pen a context gets from the display kind and its scheme, as tables;
// a role of 38 and a palette index of 15 fall back (the role recorded); a missing element colour
// in scheme 3 or 4 is recorded and falls back to white on black.
#include <gtest/gtest.h>

#include "tests/support/evlog_seen.h"
#include "tests/ui/engine/ui_engine_fixture.h"
#include "ui/engine/uisvc_colour.h"
#include "ui/engine/uisvc_layout.h"
#include "ui/screens/scr_display.h"
#include "ui/screens/scr_window.h"

namespace {

using Rgb = std::array<u8, 3>;
Rgb rgb(const PwColour *c) { return c == nullptr ? Rgb{1, 2, 3} : Rgb{c->r, c->g, c->b}; }

constexpr Rgb kWhite{0xFF, 0xFF, 0xFF}, kBlack{0, 0, 0}, kBlue{0x21, 0x8E, 0xE6},
    kGrey{0x6D, 0x6D, 0x6D}, kLightGrey{0xB5, 0xB2, 0xB5}, kAmber{0xFF, 0xAA, 0x08},
    kOrange{0xFF, 0x59, 0x21}, kRed{0xFF, 0, 0}, kGreen{0x19, 0xB2, 0x19};

class UisvcColourTest : public UiEngineTest {};

TEST_F(UisvcColourTest, PaletteEntriesAndTheirFallback) {
    const std::pair<u32, Rgb> cases[] = {
        {0, kWhite}, {1, kBlack}, {2, kBlue}, {10, kGrey}, {11, kLightGrey}, {13, kAmber},
        {14, kOrange}, {15, kWhite}, {0xFFFFFFFF, kWhite},
    };
    for (const auto &[index, want] : cases) {
        EXPECT_EQ(rgb(uisvc_palette_colour(index)), want) << index;
    }
}

TEST_F(UisvcColourTest, RolesOfTheDarkAndTheNormalTable) {
    struct Case {
        u32 role;
        Rgb dark, normal;
    };
    const Case cases[] = {
        {0, kBlack, kWhite}, {1, kWhite, kBlack}, {10, kGrey, kLightGrey}, {16, kWhite, kGrey},
        {23, kRed, kRed},    {30, kAmber, kOrange}, {35, kGreen, kGreen},  {37, kBlue, kBlue},
    };
    uisvc_colour_tables_fill();
    for (const Case &c : cases) {
        EXPECT_EQ(rgb(uisvc_colour_role(c.role, 1)), c.dark) << c.role;
        EXPECT_EQ(rgb(uisvc_colour_role(c.role, 0)), c.normal) << c.role;
    }
    // This test's display is monochrome: no dark override, the normal table.
    scr_colour_scheme_set(4, 1);
    EXPECT_EQ(scr_colour_scheme(), 1u);
    EXPECT_EQ(rgb(uisvc_layout_entry(10)), kLightGrey);
    EXPECT_EQ(rgb(uisvc_layout_entry(37)), kBlue);
    evlog_test_clear();
    EXPECT_EQ(rgb(uisvc_layout_entry(38)), kBlack);
    EXPECT_TRUE(evlog_test_seen(UISVC_COLOUR_EVLOG_ROLE));
}

TEST_F(UisvcColourTest, TheMonochromePanelDrawsInkOnPaperWhateverTheElement) {
    PwGC gc{};
    const PwColour *blue = uisvc_palette_colour(2);
    EXPECT_EQ(rgb(uisvc_gc_set_colour(&gc, 1, nullptr)->pen), kBlack);
    EXPECT_EQ(rgb(uisvc_gc_set_colour(&gc, 0, nullptr)->pen), kWhite);
    EXPECT_EQ(rgb(uisvc_gc_set_colour(&gc, 1, blue)->pen), kBlack);
    EXPECT_EQ(scr_pen_role(1, uisvc_layout_entry(13)), 1u) << "white text role still inks";
    EXPECT_EQ(scr_pen_role(0, uisvc_layout_entry(1)), 0u);
    EXPECT_EQ(uisvc_gc_set_colour(nullptr, 1, nullptr), nullptr);
}

}  // namespace
