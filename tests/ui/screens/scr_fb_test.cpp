// tests/ui/screens/scr_fb_test.cpp: the framebuffer pixel drivers: where each format puts a pixel
// with the flip off and on, the colours they store, spans that include both ends, the 1-bit fill's
// whole-byte middle, and nothing drawn before a buffer exists.
#include <gtest/gtest.h>

#include <vector>

#include "hooks/heap.h"
#include "platform/kernel/kernel.h"
#include "platform/libc/libc_heap.h"
#include "ui/pw/pw_gc.h"
#include "ui/screens/scr_fb.h"

namespace {

constexpr PwColour kBlack{0, 0, 0};
constexpr PwColour kWhite{255, 255, 255};
constexpr PwColour kRed{255, 0, 0};
constexpr PwColour kGreen{0, 255, 0};
constexpr PwColour kOrange{255, 170, 8};

PwGC gc_with(const PwColour *pen) {
    PwGC gc{};
    gc.pen = pen;
    return gc;
}

// The 1-bit buffer as rows of pixels (flip off: page y / 8, bit y mod 8).
bool mono_at(u32 x, u32 y, u32 width = 128) {
    return (fb1_buffer()[(y / 8) * width + x] >> (y % 8) & 1) != 0;
}

class FbTest : public ::testing::Test {
protected:
    void SetUp() override {
        kernel_init(KConfig{});
        libc_heap_init();
        mem_heap_init();
    }
    void TearDown() override {
        if (fb1_buffer() != nullptr) fb1_free();
        if (fb4_buffer() != nullptr) fb4_free();
        if (fb565_buffer() != nullptr) fb565_free();
        kernel_shutdown();
    }
};

TEST_F(FbTest, DrawingBeforeABufferExistsChangesNothingAndSizesFollowTheFormat) {
    PwGC ink = gc_with(&kBlack);
    fb1_pixel(&ink, 0, 0);
    fb1_fill(&ink, 0, 0, 10, 10);
    fb4_hline(&ink, 0, 0, 5);
    fb565_vline(&ink, 0, 0, 5);
    EXPECT_EQ(fb1_buffer(), nullptr);

    fb1_alloc(8, 128, 4);
    fb4_alloc(180, 240);
    fb565_alloc(180, 240);
    EXPECT_EQ(fb1_size(), 1024u);
    EXPECT_EQ(fb4_size(), 120u * 180u);
    EXPECT_EQ(fb565_size(), 240u * 2u * 180u);
}

TEST_F(FbTest, OneBitPixelsFollowThePagesAndTheFlipKeepsSixtyRowsOnTheSixtyFourRowPanel) {
    fb1_alloc(8, 128, 60 % 8);
    std::fill(fb1_buffer(), fb1_buffer() + 1024, 0);
    PwGC ink = gc_with(&kBlack);
    fb1_pixel(&ink, 5, 10);
    EXPECT_EQ(fb1_buffer()[1 * 128 + 5], 1u << 2);

    // Flipped: (0, 0) lands on page 7, bit 3 of the last column: screen row 59, column 127;
    // (127, 59) on page 0, bit 0 of column 0.
    std::fill(fb1_buffer(), fb1_buffer() + 1024, 0);
    fb1_set_flip(1);
    fb1_pixel(&ink, 0, 0);
    fb1_pixel(&ink, 127, 59);
    EXPECT_TRUE(mono_at(127, 59));
    EXPECT_TRUE(mono_at(0, 0));
    u32 set = 0;
    for (u32 i = 0; i < 1024; ++i) set += static_cast<u32>(__builtin_popcount(fb1_buffer()[i]));
    EXPECT_EQ(set, 2u);

    // A first colour byte other than 0 clears.
    PwGC paper = gc_with(&kWhite);
    fb1_pixel(&paper, 0, 0);
    EXPECT_FALSE(mono_at(127, 59));
}

TEST_F(FbTest, OneBitSpansDrawBothEndsAndTheFillWritesWholeBytesBetweenPartialPages) {
    fb1_alloc(8, 128, 4);
    std::fill(fb1_buffer(), fb1_buffer() + 1024, 0);
    PwGC ink = gc_with(&kBlack);
    fb1_hline(&ink, 10, 3, 20);
    for (u32 x = 0; x < 128; ++x) {
        EXPECT_EQ(mono_at(x, 3), x >= 10 && x <= 20) << x;
    }
    fb1_vline(&ink, 40, 2, 9);
    for (u32 y = 0; y < 16; ++y) {
        EXPECT_EQ(mono_at(40, y), y >= 2 && y <= 9) << y;
    }

    // Rows 3..20 of columns 50..52: rows 8..15 as whole bytes, the rest bit by bit.
    std::fill(fb1_buffer(), fb1_buffer() + 1024, 0);
    fb1_fill(&ink, 50, 3, 3, 18);
    for (u32 y = 0; y < 24; ++y) {
        for (u32 x = 49; x < 54; ++x) {
            EXPECT_EQ(mono_at(x, y), x >= 50 && x <= 52 && y >= 3 && y <= 20) << x << "," << y;
        }
    }
    EXPECT_EQ(fb1_buffer()[128 + 50], 0xFF);
    // The same fill flipped sets the same number of pixels, rotated.
    std::fill(fb1_buffer(), fb1_buffer() + 1024, 0);
    fb1_set_flip(1);
    fb1_fill(&ink, 50, 3, 3, 18);
    for (u32 y = 0; y < 60; ++y) {
        for (u32 x = 0; x < 128; ++x) {
            const u32 fx = 127 - x;
            const u32 fy = 59 - y;
            EXPECT_EQ(mono_at(x, y), fx >= 50 && fx <= 52 && fy >= 3 && fy <= 20) << x << "," << y;
        }
    }
}

TEST_F(FbTest, PatternsTestTheTopBitFirst) {
    fb1_alloc(8, 128, 4);
    std::fill(fb1_buffer(), fb1_buffer() + 1024, 0);
    PwGC ink = gc_with(&kBlack);
    fb1_pattern(&ink, 8, 0, 0xA1);
    const bool expect[8] = {true, false, true, false, false, false, false, true};
    for (u32 i = 0; i < 8; ++i) {
        EXPECT_EQ(mono_at(8 + i, 0), expect[i]) << i;
    }
}

TEST_F(FbTest, FourBitPixelsCountFromTheEndUnflippedAndUseThePaletteIndex) {
    fb4_alloc(4, 8);  // 4 bytes a row
    fb4_clear(0);
    PwGC orange = gc_with(&kOrange);
    fb4_pixel(&orange, 0, 0);
    EXPECT_EQ(fb4_buffer()[fb4_size() - 1], 0x05);
    fb4_pixel(&orange, 1, 0);
    EXPECT_EQ(fb4_buffer()[fb4_size() - 1], 0x55);
    fb4_set_flip(1);
    PwGC red = gc_with(&kRed);
    fb4_pixel(&red, 0, 1);
    EXPECT_EQ(fb4_buffer()[4], 0x40);
    fb4_hline(&red, 1, 2, 4);  // x 1..4: bytes 8 (low), 9, 10 (high)
    EXPECT_EQ(fb4_buffer()[8], 0x04);
    EXPECT_EQ(fb4_buffer()[9], 0x44);
    EXPECT_EQ(fb4_buffer()[10], 0x40);

    const PwColour unknown{1, 2, 3};
    EXPECT_EQ(fb4_color(&unknown), 0u);
    EXPECT_EQ(fb4_color(&kBlack), 1u);
}

TEST_F(FbTest, SixteenBitPixelsStoreRgb565FromTheStartAndFromTheEndFlipped) {
    fb565_alloc(2, 3);
    fb565_clear(0);
    PwGC red = gc_with(&kRed);
    PwGC green = gc_with(&kGreen);
    fb565_pixel(&red, 1, 1);
    EXPECT_EQ(fb565_buffer()[4], 0xF800);
    fb565_set_flip(1);
    fb565_pixel(&green, 0, 0);
    EXPECT_EQ(fb565_buffer()[5], 0x07E0);
    fb565_fill(&red, 0, 0, 3, 2);
    for (u32 i = 0; i < 6; ++i) {
        EXPECT_EQ(fb565_buffer()[i], 0xF800);
    }
}

TEST_F(FbTest, TheInstallerPutsTheSelectedFormatIntoTheLibrarysTable) {
    pw_draw_ops = {};
    pw_bitmap_ops_install();
    EXPECT_EQ(pw_draw_ops.hline, fb1_hline);
    EXPECT_EQ(pw_draw_ops.fill, fb1_fill);
    EXPECT_EQ(pw_draw_ops.glyph, nullptr);
    PwDrawOps ops{};
    scr_fb_fill_ops(FbFormat::RGB565, &ops);
    EXPECT_EQ(ops.point, fb565_pixel);
    scr_fb_fill_ops(FbFormat::PAL4, &ops);
    EXPECT_EQ(ops.pattern, fb4_pattern);
}

}  // namespace
