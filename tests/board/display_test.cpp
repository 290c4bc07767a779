// tests/board/display_test.cpp: the display link against the display controller model: reset and
// start, frames, contrast, the periodic restart and the console commands; the model's PNG of the
// screen is decoded back and compared with the screen.
#include "board/display.h"

#include <zlib.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "board/spi.h"
#include "instrumentation/commands/board_cmds.h"
#include "storage/config_db.h"
#include "tests/board/board_layer_fixture.h"
#include "tests/board/console_call.h"
#include "platform/byteorder.h"
#include "platform/hw/lcd_model.h"
#include "tests/board/thread_runner.h"

namespace {

class DisplayTest : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        spi_init();
        threads.run([] { display_init(); });
    }
    void bind_ui_engine() {
        db_init(true);  // the engine's start reads the configuration: none here
        task_create(TASK_UIMMI_ENGINE, [](TaskMessage *) {});
        task_resume(TASK_UIMMI_ENGINE);
        run();
        task_release(TASK_UIMMI_ENGINE);
        run();
    }
    ThreadRunner threads;
};

// A test picture: a frame around the screen, a diagonal and a filled block.
std::array<u8, DISPLAY_FRAME_BYTES> picture() {
    std::array<u8, DISPLAY_FRAME_BYTES> f{};
    auto set = [&](u32 x, u32 y) {
        f[(y / 8) * DISPLAY_COLUMNS + x] |= static_cast<u8>(1u << (y % 8));
    };
    for (u32 x = 0; x < 128; ++x) {
        set(x, 0);
        set(x, 63);
    }
    for (u32 y = 0; y < 64; ++y) {
        set(0, y);
        set(127, y);
        set(y * 2, y);
    }
    for (u32 x = 90; x < 110; ++x) {
        for (u32 y = 20; y < 40; ++y) {
            set(x, y);
        }
    }
    return f;
}
std::array<u8, DISPLAY_FRAME_BYTES> g_picture;

bool frame_pixel(const std::array<u8, DISPLAY_FRAME_BYTES> &f, u32 x, u32 y) {
    return ((f[(y / 8) * DISPLAY_COLUMNS + x] >> (y % 8)) & 1u) != 0;
}

// Decodes an 8-bit greyscale PNG without filters: width, height and the pixels; every chunk's CRC
// is checked. Empty on any fault.
struct Grey {
    u32 width = 0;
    u32 height = 0;
    std::vector<u8> pixels;
};
Grey decode_png(const std::vector<u8> &png) {
    static const u8 kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Grey g;
    if (png.size() < 8 || !std::equal(kSignature, kSignature + 8, png.begin())) {
        return {};
    }
    std::vector<u8> idat;
    bool ended = false;
    for (size_t at = 8; at + 12 <= png.size() && !ended;) {
        const u32 len = be32_get(&png[at]);
        if (at + 12 + len > png.size()) {
            return {};
        }
        const std::string type(png.begin() + static_cast<long>(at) + 4,
                               png.begin() + static_cast<long>(at) + 8);
        const u8 *data = &png[at + 8];
        if (crc32(0, &png[at + 4], len + 4) != be32_get(data + len)) {
            return {};
        }
        if (type == "IHDR") {
            g.width = be32_get(data);
            g.height = be32_get(data + 4);
            if (data[8] != 8 || data[9] != 0) {
                return {};
            }
        } else if (type == "IDAT") {
            idat.insert(idat.end(), data, data + len);
        } else if (type == "IEND") {
            ended = true;
        }
        at += 12 + len;
    }
    std::vector<u8> raw(size_t{g.height} * (g.width + 1));
    uLongf raw_len = raw.size();
    if (!ended || uncompress(raw.data(), &raw_len, idat.data(), idat.size()) != Z_OK ||
        raw_len != raw.size()) {
        return {};
    }
    for (u32 y = 0; y < g.height; ++y) {
        if (raw[y * (g.width + 1)] != 0) {
            return {};  // this writer uses no filter
        }
        g.pixels.insert(g.pixels.end(), raw.begin() + y * (g.width + 1) + 1,
                        raw.begin() + (y + 1) * (g.width + 1));
    }
    return g;
}

}  // namespace

TEST_F(DisplayTest, InitResetsTheControllerAndOnShowsWhatIsWritten) {
    EXPECT_EQ(lcd_model_resets(), 1u);
    EXPECT_FALSE(lcd_model_showing());
    g_picture = picture();
    threads.run([] {
        display_on();
        board_display_call(g_picture.data());
    });
    ASSERT_TRUE(lcd_model_showing());
    for (u32 y = 0; y < 64; ++y) {
        for (u32 x = 0; x < 128; ++x) {
            ASSERT_EQ(lcd_model_pixel(x, y), frame_pixel(g_picture, x, y)) << x << "," << y;
        }
    }
}

TEST_F(DisplayTest, AFrameIsEightPagesOfFourCommandsAndAPageOfData) {
    threads.run([] { display_on(); });
    const u32 commands = lcd_model_commands();
    const u32 data = lcd_model_data_bytes();
    g_picture = picture();
    threads.run([] { board_display_call(g_picture.data()); });
    EXPECT_EQ(lcd_model_commands() - commands, 8u * 4);
    EXPECT_EQ(lcd_model_data_bytes() - data, 8u * 128);
    for (u32 page = 0; page < 8; ++page) {
        for (u32 column = 0; column < 128; ++column) {
            ASSERT_EQ(lcd_model_page_ram(page, column), g_picture[page * 128 + column]);
        }
    }
}

TEST_F(DisplayTest, ThePngOfTheModelShowsTheFrame) {
    g_picture = picture();
    threads.run([] {
        display_on();
        display_set_contrast(display_contrast_max());
        board_display_call(g_picture.data());
    });
    constexpr u32 kScale = 3;
    const std::string path = "display_frame.png";  // in the test's build folder
    ASSERT_TRUE(lcd_model_write_png(path, kScale));
    std::ifstream in(path, std::ios::binary);
    const std::vector<u8> png((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    const Grey g = decode_png(png);
    ASSERT_EQ(g.width, 128 * kScale);
    ASSERT_EQ(g.height, 64 * kScale);
    const u8 off = g.pixels[(1 * kScale) * g.width + 20 * kScale];  // (20, 1): not set
    for (u32 y = 0; y < g.height; ++y) {
        for (u32 x = 0; x < g.width; ++x) {
            const bool dark = g.pixels[y * g.width + x] != off;
            ASSERT_EQ(dark, frame_pixel(g_picture, x / kScale, y / kScale)) << x << "," << y;
        }
    }
}

TEST_F(DisplayTest, ContrastCommandLandsInTheModel) {
    threads.run([] { display_on(); });
    struct Case {
        s32 value;
        u32 code;
        u8 model;
    };
    const Case cases[] = {{40, 0, 40}, {22, 3, 40}, {53, 0, 53}, {54, 3, 53}, {23, 0, 23}};
    for (const Case &c : cases) {
        static s32 value;
        static u32 code;
        value = c.value;
        threads.run([] { code = console(display_console_contrast, {value}); });
        EXPECT_EQ(code, c.code) << c.value;
        EXPECT_EQ(lcd_model_contrast(), c.model) << c.value;
        EXPECT_EQ(display_contrast(), static_cast<s8>(c.model)) << c.value;
    }
}

TEST_F(DisplayTest, ThePeriodicRestartBringsAnUpsetControllerBack) {
    bind_ui_engine();
    threads.run([] { display_on(); });
    // A raw command turns the controller off behind the driver's back.
    static u32 code;
    threads.run([] { code = console(display_console_raw, {0xAE, 0}); });
    EXPECT_EQ(code, 0u);
    EXPECT_FALSE(lcd_model_on());
    advance_ms(DISPLAY_REFRESH_MS + 20);
    EXPECT_TRUE(lcd_model_showing());
    // Off: the refresh stops too.
    threads.run([] { display_off(); });
    EXPECT_FALSE(lcd_model_on());
    const u32 commands = lcd_model_commands();
    advance_ms(3 * DISPLAY_REFRESH_MS);
    EXPECT_EQ(lcd_model_commands(), commands);
    EXPECT_FALSE(lcd_model_on());
}

TEST_F(DisplayTest, RawCommandNeedsTwoIntegers) {
    static u32 code;
    threads.run([] { code = console(display_console_raw, {0xAF}); });
    EXPECT_EQ(code, 3u);
}

TEST_F(DisplayTest, GeometryAndLimits) {
    u32 geometry[5] = {};
    display_geometry(reinterpret_cast<u8 *>(geometry));
    EXPECT_EQ(geometry[0], 128u);
    EXPECT_EQ(geometry[1], 60u);
    EXPECT_EQ(geometry[4], 1u);
    EXPECT_EQ(display_contrast_max(), 53);
    EXPECT_EQ(display_contrast_min(), 23);
}

TEST_F(DisplayTest, ASecondInitIsFatal) {
    EXPECT_EXIT(threads.run([] { display_init(); }), testing::ExitedWithCode(EXIT_FATAL),
                fatal_text(0, 0));
}
