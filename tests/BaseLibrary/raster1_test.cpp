// tests/BaseLibrary/raster1_test.cpp: the one-bit raster operations checked bit by bit against a
// pixel model of the bitmap.
#include "BaseLibrary/raster1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "tests/BaseLibrary/baselib_fixture.h"

namespace {

// A bitmap of 5 bytes x 6 rows with guard bytes around it, so that a write outside shows.
struct Canvas {
    static constexpr u16 BPR = 5, ROWS = 6, GUARD = 8;
    std::vector<u8> store = std::vector<u8>(GUARD + BPR * ROWS + GUARD, 0xA5);
    Bitmap1 bm{BPR * 8, ROWS, BPR, store.data() + GUARD};

    void randomise(std::mt19937 &rng) {
        for (u32 i = 0; i < BPR * ROWS; ++i) {
            bm.pixels[i] = static_cast<u8>(rng());
        }
    }
    bool pixel(s32 x, s32 y) const { return (bm.pixels[y * BPR + x / 8] >> (7 - x % 8)) & 1; }
    std::vector<bool> pixels() const {
        std::vector<bool> out;
        for (s32 y = 0; y < ROWS; ++y) {
            for (s32 x = 0; x < BPR * 8; ++x) {
                out.push_back(pixel(x, y));
            }
        }
        return out;
    }
    bool guards_intact() const {
        for (u32 i = 0; i < GUARD; ++i) {
            if (store[i] != 0xA5 || store[store.size() - 1 - i] != 0xA5) {
                return false;
            }
        }
        return true;
    }
};

// The model: what every pixel must be after drawing the pixels for which `inside` holds.
template <typename Inside>
std::vector<bool> model_after(const Canvas &before, bool on, Inside inside) {
    std::vector<bool> out = before.pixels();
    for (s32 y = 0; y < Canvas::ROWS; ++y) {
        for (s32 x = 0; x < Canvas::BPR * 8; ++x) {
            if (inside(x, y)) {
                out[y * Canvas::BPR * 8 + x] = on;
            }
        }
    }
    return out;
}

TEST(Raster1, SpecSpans) {
    Canvas c;
    std::fill(c.bm.pixels, c.bm.pixels + 3, 0x00);
    raster1_hline(&c.bm, 3, 0, 3, true);  // bit 4 of the byte only
    EXPECT_EQ(c.bm.pixels[0], 0x10);
    EXPECT_EQ(c.bm.pixels[1], 0x00);
    raster1_hline(&c.bm, 0, 1, 15, true);  // two whole bytes
    EXPECT_EQ(c.bm.pixels[5], 0xFF);
    EXPECT_EQ(c.bm.pixels[6], 0xFF);
    EXPECT_EQ(c.bm.pixels[7], 0xA5);
    // 6 to 17: the last two pixels of byte 0, all of byte 1, the first two of byte 2.
    std::fill(c.bm.pixels + 10, c.bm.pixels + 15, 0x00);
    raster1_hline(&c.bm, 6, 2, 17, true);
    EXPECT_EQ(std::vector<u8>(c.bm.pixels + 10, c.bm.pixels + 15),
              (std::vector<u8>{0x03, 0xFF, 0xC0, 0x00, 0x00}));
    std::fill(c.bm.pixels + 10, c.bm.pixels + 15, 0xFF);
    raster1_hline(&c.bm, 6, 2, 17, false);
    EXPECT_EQ(std::vector<u8>(c.bm.pixels + 10, c.bm.pixels + 15),
              (std::vector<u8>{0xFC, 0x00, 0x3F, 0xFF, 0xFF}));
}

TEST(Raster1, EverySpanBitByBit) {
    std::mt19937 rng(6);
    for (s32 x1 = 0; x1 < 40; ++x1) {
        for (s32 x2 = x1; x2 < 40; ++x2) {
            for (bool on : {true, false}) {
                Canvas c;
                c.randomise(rng);
                const s32 y = static_cast<s32>(rng() % Canvas::ROWS);
                const auto expected = model_after(c, on, [&](s32 x, s32 yy) {
                    return yy == y && x >= x1 && x <= x2;
                });
                raster1_hline(&c.bm, x1, y, x2, on);
                ASSERT_EQ(c.pixels(), expected) << x1 << ".." << x2 << " row " << y << " on " << on;
                ASSERT_TRUE(c.guards_intact());
            }
        }
    }
}

TEST(Raster1, EveryFillBitByBit) {
    std::mt19937 rng(12);
    for (s32 x = 0; x < 40; ++x) {
        for (s32 w = 1; x + w <= 40; ++w) {
            const s32 y = static_cast<s32>(rng() % Canvas::ROWS);
            const s32 h = 1 + static_cast<s32>(rng() % (Canvas::ROWS - y));
            const bool on = rng() % 2;
            Canvas c;
            c.randomise(rng);
            const auto expected = model_after(c, on, [&](s32 px, s32 py) {
                return px >= x && px < x + w && py >= y && py < y + h;
            });
            raster1_fill(&c.bm, x, y, w, h, on);
            ASSERT_EQ(c.pixels(), expected) << x << "," << y << " " << w << "x" << h;
            ASSERT_TRUE(c.guards_intact());
        }
    }
}

TEST(Raster1, PatternsPixelsAndVerticalSpans) {
    std::mt19937 rng(1);
    for (s32 x = 0; x < 33; ++x) {
        const u8 pattern = static_cast<u8>(rng());
        const s32 y = static_cast<s32>(rng() % Canvas::ROWS);
        for (bool on : {true, false}) {
            Canvas c;
            c.randomise(rng);
            const auto expected = model_after(c, on, [&](s32 px, s32 py) {
                return py == y && px >= x && px < x + 8 && ((pattern >> (7 - (px - x))) & 1);
            });
            raster1_put_pattern(&c.bm, x, y, pattern, on);
            ASSERT_EQ(c.pixels(), expected) << "pattern at " << x;

            Canvas d;
            d.randomise(rng);
            const s32 y1 = static_cast<s32>(rng() % Canvas::ROWS);
            const s32 y2 = y1 + static_cast<s32>(rng() % (Canvas::ROWS - y1));
            const auto vexpected = model_after(d, on, [&](s32 px, s32 py) {
                return px == x && py >= y1 && py <= y2;
            });
            raster1_vline(&d.bm, x, y1, y2, on);
            ASSERT_EQ(d.pixels(), vexpected) << "vertical span at " << x;

            const auto pexpected = model_after(d, on, [&](s32 px, s32 py) {
                return px == x && py == y;
            });
            raster1_set_pixel(&d.bm, x, y, on);
            ASSERT_EQ(d.pixels(), pexpected) << "pixel at " << x;
        }
    }
}

class Raster1Events : public BaseLibTest {};

// Out of the bitmap: recorded, nothing written outside, what lies inside drawn.
TEST_F(Raster1Events, NothingPastTheBitmap) {
    Canvas c;
    std::fill(c.bm.pixels, c.bm.pixels + Canvas::BPR * Canvas::ROWS, 0x00);
    const s32 last_x = Canvas::BPR * 8 - 1, last_y = Canvas::ROWS - 1;
    struct Case {
        const char *what;
        void (*draw)(Bitmap1 *, s32, s32);
    };
    const Case cases[] = {
        {"pattern reaching past the row",
         [](Bitmap1 *b, s32 lx, s32 ly) { raster1_put_pattern(b, lx - 3, ly, 0xFF, true); }},
        {"pixel right of the row", [](Bitmap1 *b, s32 lx, s32 ly) { raster1_set_pixel(b, lx + 1, ly, true); }},
        {"pixel below", [](Bitmap1 *b, s32 lx, s32 ly) { raster1_set_pixel(b, 0, ly + 1, true); }},
        {"negative pixel", [](Bitmap1 *b, s32, s32) { raster1_set_pixel(b, -1, 0, true); }},
        {"span past the row", [](Bitmap1 *b, s32 lx, s32 ly) { raster1_hline(b, lx - 2, ly, lx + 30, true); }},
        {"span from the left", [](Bitmap1 *b, s32, s32 ly) { raster1_hline(b, -9, ly, 1, true); }},
        {"vertical span past the bottom", [](Bitmap1 *b, s32 lx, s32 ly) { raster1_vline(b, lx, ly - 1, ly + 4, true); }},
        {"fill past the corner", [](Bitmap1 *b, s32 lx, s32 ly) { raster1_fill(b, lx - 1, ly - 1, 50, 50, true); }},
        {"null bitmap", [](Bitmap1 *, s32, s32) { raster1_fill(nullptr, 0, 0, 1, 1, true); }},
    };
    for (const Case &k : cases) {
        evlog_test_clear();
        k.draw(&c.bm, last_x, last_y);
        EXPECT_EQ(evlog_test_count(), 1u) << k.what;
        EXPECT_TRUE(c.guards_intact()) << k.what;
    }
    // What lay inside was drawn: the last row's last three pixels by the pattern, and so on.
    EXPECT_TRUE(c.pixel(last_x, last_y));
    EXPECT_TRUE(c.pixel(last_x - 3, last_y));
    EXPECT_TRUE(c.pixel(0, last_y));
    EXPECT_TRUE(c.pixel(last_x - 1, last_y - 1));
}

}  // namespace
