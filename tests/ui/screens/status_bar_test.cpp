// tests/ui/screens/status_bar_test.cpp: the status bar's placing of its indicators (packing,
// spreading, the right-aligned id 22, the one-pixel shrink of 13, 8 and 3, a lone indicator) and
// the pictures its indicators compute: the battery's level and blink, the signal's bars and dBm
// text, and the letter indicator's base-26 letters.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ui/screens/status_bar.h"
#include "ui/screens/status_ind.h"

namespace {

constexpr s16 kMargin = 1;
constexpr s16 kBar = 128;
constexpr s16 kY = 11;
constexpr s16 kBelow = 60;

struct Placed {
    u32 width[SCR_STATUS_IDS];
    StatusPosition at[SCR_STATUS_IDS];
};

Placed place(const std::vector<std::pair<u32, u32>> &widths, s16 bar = kBar) {
    Placed p{};
    for (auto [id, w] : widths) p.width[id] = w;
    scr_status_bar_place(p.width, p.at, kMargin, bar, kY, kBelow);
    return p;
}

TEST(StatusBarPlace, PacksSpreadsAndRightAlignsTwentyTwo) {
    // Nine 8-pixel icons and id 22 of 20 packed from the margin end at 93; the 126 pixels
    // between the margins leave 33 to spread (the packing's end is compared, margin included).
    std::vector<std::pair<u32, u32>> all;
    for (u32 id : scr_status_bar_order) all.push_back({id, id == 22 ? 20u : 8u});
    const Placed p = place(all);
    EXPECT_EQ(p.at[13].x, kMargin) << "the first stays at the margin";
    EXPECT_EQ(p.at[13].y, kY);
    // k-th present id: packed x + 33 * k / 9 (n counts id 22 too).
    s16 packed = kMargin;
    for (u32 k = 0; k < 9; ++k) {
        const u32 id = scr_status_bar_order[k];
        EXPECT_EQ(p.at[id].x, packed + static_cast<s16>(33 * k / 9)) << "id " << id;
        packed = static_cast<s16>(packed + 8);
    }
    EXPECT_EQ(p.at[22].x, kBar - 2 * kMargin - 20) << "22 at the right margin";
    EXPECT_EQ(p.at[1].y, kBelow) << "an id without an indicator lies below the display";
    EXPECT_EQ(p.at[10].y, kBelow);
}

TEST(StatusBarPlace, AnAbsentIdKeepsTheOthersInOrder) {
    std::vector<std::pair<u32, u32>> all;
    for (u32 id : scr_status_bar_order) {
        if (id != 25) all.push_back({id, 8});
    }
    const Placed p = place(all);
    EXPECT_EQ(p.at[13].x, kMargin);
    EXPECT_EQ(p.at[25].y, kBelow);
    for (u32 k = 0; k + 2 < SCR_STATUS_ORDER; ++k) {
        const u32 a = scr_status_bar_order[k];
        const u32 b = scr_status_bar_order[k + 1] == 25 ? 22 : scr_status_bar_order[k + 1];
        if (b == 22) break;
        EXPECT_LT(p.at[a].x, p.at[b].x) << a << " before " << b;
    }
    EXPECT_EQ(p.at[22].x, kBar - 2 * kMargin - 8);
}

TEST(StatusBarPlace, TooWideShrinksThirteenEightAndThreeOnce) {
    struct Row {
        std::vector<std::pair<u32, u32>> widths;
        u32 w13, w8, w3, w2;
    };
    const Row rows[] = {
        // 10 x 13 = 130 > 126: the three shrink once (127 is still too wide; not compared again).
        {{{13, 13}, {23, 13}, {3, 13}, {21, 13}, {14, 13}, {26, 13}, {8, 13}, {2, 13}, {25, 13}, {22, 13}},
         12, 12, 12, 13},
        // Without 8: only 13 and 3 shrink.
        {{{13, 20}, {23, 20}, {3, 20}, {21, 20}, {14, 20}, {26, 20}, {2, 20}}, 19, 0, 19, 20},
        // Fits: nothing shrinks.
        {{{13, 10}, {8, 10}, {3, 10}}, 10, 10, 10, 0},
    };
    for (const Row &r : rows) {
        const Placed p = place(r.widths);
        EXPECT_EQ(p.width[13], r.w13);
        EXPECT_EQ(p.width[8], r.w8);
        EXPECT_EQ(p.width[3], r.w3);
        EXPECT_EQ(p.width[2], r.w2) << "other ids keep their width";
    }
}

TEST(StatusBarPlace, ALoneIndicatorStaysAtTheMargin) {
    // One present id with spare width: no spreading (there is no gap to share it).
    const Placed one = place({{14, 8}});
    EXPECT_EQ(one.at[14].x, kMargin);
    // Id 22 alone: right-aligned, nothing to spread.
    const Placed right = place({{22, 20}});
    EXPECT_EQ(right.at[22].x, kBar - 2 * kMargin - 20);
    // Two: the second moves by the whole spare width, 126 - 17 = 109, to 9 + 109.
    const Placed two = place({{13, 8}, {2, 8}});
    EXPECT_EQ(two.at[13].x, kMargin);
    EXPECT_EQ(two.at[2].x, 118);
}

TEST(StatusIndicatorPictures, BatteryLevelExternalPowerAndBlink) {
    struct Row {
        u8 present;
        u32 level;
        bool external, low;
        u32 first, second;  // two successive refreshes from toggle 1
    };
    const Row rows[] = {
        {1, 2, false, true, 146, 146},   // low flag set: steady
        {1, 2, false, false, 152, 146},  // low flag clear: swaps with 152
        {1, 0, false, true, 144, 144},
        {1, 4, false, true, 148, 148},
        {1, 7, false, true, 149, 149},   // above 4: full
        {1, 1, true, true, 150, 150},    // external power whatever the level
        {0, 3, false, true, 32, 32},     // not present
    };
    for (const Row &r : rows) {
        u8 toggle = 1;
        EXPECT_EQ(scr_battery_glyph(r.present, r.level, r.external, r.low, &toggle), r.first)
            << r.level;
        EXPECT_EQ(scr_battery_glyph(r.present, r.level, r.external, r.low, &toggle), r.second)
            << r.level;
    }
}

TEST(StatusIndicatorPictures, SignalBarsAndLevelText) {
    struct Row {
        s16 level;
        u16 quality;
        u8 valid;
        u8 glyph;
        const char *text;
    };
    const Row rows[] = {
        {-120, 0, 0, '1', "-120"}, {-116, 0, 0, '1', "-116"}, {-115, 0, 0, '2', "-115"},
        {-85, 0, 0, '8', "-85"},   {-84, 0, 0, '8', "-84"},   {-121, 0, 0, 32, "-121"},
        {-141, 0, 0, 32, ""},  // below -140: no text
        {-99, 100, 1, '8', "-99"}, {-99, 0, 1, 32, "-99"},    {-99, 12, 1, '1', "-99"},
        {-99, 13, 1, '2', "-99"},  {-99, 1000, 1, '8', "-99"},
        {-1234, 0, 0, 32, ""},  // five characters: no text
    };
    for (const Row &r : rows) {
        EXPECT_EQ(scr_signal_glyph(r.level, r.quality, r.valid), r.glyph) << r.level << " " << r.quality;
        char text[5];
        scr_signal_text(r.level, text);
        EXPECT_STREQ(text, r.text) << r.level;
    }
}

TEST(StatusIndicatorPictures, LetterCountsInBaseTwentySix) {
    struct Row {
        u8 v;
        const char *text;
    };
    const Row rows[] = {{0, "A"}, {25, "Z"}, {26, "AA"}, {27, "AB"}, {38, "AM"}, {52, "BA"}, {255, "IV"}};
    for (const Row &r : rows) {
        char text[4];
        scr_letter_text(r.v, text);
        EXPECT_STREQ(text, r.text) << int{r.v};
    }
}

}  // namespace
