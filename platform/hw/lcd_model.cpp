// platform/hw/lcd_model.cpp: the display controller's page RAM and command set, and a PNG of the
// screen.
#include "platform/hw/lcd_model.h"

#include <zlib.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/hw/regbus.h"
#include "platform/hw/spi_model.h"

namespace {

constexpr u8 LCD_POWER_ALL = 0x07;
constexpr u8 LCD_CONTRAST_POWER_ON = 32;
constexpr u8 GLASS_GREY = 200;  // a pixel that is off, or the glass while nothing shows

struct Lcd {
    std::array<std::array<u8, LCD_MODEL_WIDTH>, LCD_MODEL_PAGES> ram;
    u32 page;
    u32 column;
    u32 start_line;
    bool columns_reversed;
    bool rows_reversed;
    bool all_on;
    bool inverted;
    bool on;
    u8 power;
    u8 ratio;
    u8 bias;
    u8 contrast;
    bool contrast_next;  // the byte after 0x81 is the contrast value
    u32 resets;
    u32 data_bytes;
    u32 commands;
    u32 pushes;    // command frames and data frames that end on the last page
    u32 pictures;  // data frames that end on the last page
};
Lcd g_lcd;

[[noreturn]] void lcd_fail(const char *what, u32 value) {
    char why[120];
    std::snprintf(why, sizeof why, "display controller: %s (0x%02x)", what, value);
    regbus_fail(SPI_MODEL_REG_DATA, 0, why);
}

void lcd_reset(void) {
    g_lcd.page = 0;
    g_lcd.column = 0;
    g_lcd.start_line = 0;
    g_lcd.columns_reversed = false;
    g_lcd.rows_reversed = false;
    g_lcd.all_on = false;
    g_lcd.inverted = false;
    g_lcd.on = false;
    g_lcd.power = 0;
    g_lcd.ratio = 0;
    g_lcd.bias = 0;
    g_lcd.contrast = LCD_CONTRAST_POWER_ON;
    g_lcd.contrast_next = false;
}

void lcd_command(u8 c) {
    ++g_lcd.commands;
    if (g_lcd.contrast_next) {
        if (c > 0x3F) {
            lcd_fail("contrast value above 63", c);
        }
        g_lcd.contrast = c;
        g_lcd.contrast_next = false;
        return;
    }
    if (c <= 0x0F) {
        g_lcd.column = (g_lcd.column & 0xF0) | c;
    } else if (c <= 0x1F) {
        g_lcd.column = (g_lcd.column & 0x0F) | ((c & 0x0Fu) << 4);
    } else if (c <= 0x27) {
        g_lcd.ratio = c & 0x07;
    } else if (c <= 0x2F) {
        g_lcd.power = c & 0x07;
    } else if (c >= 0x40 && c <= 0x7F) {
        g_lcd.start_line = c & 0x3Fu;
    } else if (c >= 0xB0 && c <= 0xB7) {
        g_lcd.page = c & 0x07u;
    } else {
        switch (c) {
        case 0x81: g_lcd.contrast_next = true; break;
        case 0xA0: g_lcd.columns_reversed = false; break;
        case 0xA1: g_lcd.columns_reversed = true; break;
        case 0xC0: g_lcd.rows_reversed = false; break;
        case 0xC8: g_lcd.rows_reversed = true; break;
        case 0xA2: g_lcd.bias = 9; break;
        case 0xA3: g_lcd.bias = 7; break;
        case 0xA4: g_lcd.all_on = false; break;
        case 0xA5: g_lcd.all_on = true; break;
        case 0xA6: g_lcd.inverted = false; break;
        case 0xA7: g_lcd.inverted = true; break;
        case 0xAE: g_lcd.on = false; break;
        case 0xAF: g_lcd.on = true; break;
        case 0xE2: lcd_reset(); break;
        case 0xE3: break;
        default: lcd_fail("unknown command", c);
        }
    }
}

u8 command_exchange(void *, u32 index, u8 mosi) {
    if (index != 0) {
        lcd_command(mosi);
    }
    return 0;
}

u8 data_exchange(void *, u32 index, u8 mosi) {
    if (index == 0) {
        return 0;
    }
    if (g_lcd.column >= LCD_MODEL_WIDTH) {
        lcd_fail("display data past column 127", mosi);
    }
    g_lcd.ram[g_lcd.page][g_lcd.column++] = mosi;
    ++g_lcd.data_bytes;
    return 0;
}

u8 reset_exchange(void *, u32 index, u8 mosi) {
    if (index != 0) {
        lcd_fail("bytes sent while the reset line is held", mosi);
    }
    return 0;
}

void reset_end(void *, u32, u64 selected_ns) {
    if (selected_ns < LCD_MODEL_RESET_MIN_NS) {
        lcd_fail("reset pulse shorter than 1000 us", static_cast<u32>(selected_ns / 1000));
    }
    lcd_reset();
    ++g_lcd.resets;
}

void (*g_push_observer)(void) = nullptr;

void command_end(void *, u32, u64) {
    ++g_lcd.pushes;
    if (g_push_observer != nullptr) {
        g_push_observer();
    }
}

void data_end(void *, u32, u64) {
    if (g_lcd.page != LCD_MODEL_PAGES - 1) {
        return;
    }
    ++g_lcd.pictures;
    ++g_lcd.pushes;
    if (g_push_observer != nullptr) {
        g_push_observer();
    }
}

constexpr SpiDeviceOps kCommandOps = {.exchange = command_exchange, .end = command_end};
constexpr SpiDeviceOps kDataOps = {.exchange = data_exchange, .end = data_end};
constexpr SpiDeviceOps kResetOps = {.exchange = reset_exchange, .end = reset_end};
constexpr SpiDevice kDevices[] = {
    {.cs = SPI_MODEL_CS_PANEL, .select_high = false, .mode = 0x43, .lead = LCD_MODEL_LEAD_COMMAND,
     .ops = &kCommandOps, .ctx = nullptr, .name = "display commands"},
    {.cs = SPI_MODEL_CS_PANEL, .select_high = false, .mode = 0x43, .lead = LCD_MODEL_LEAD_DATA,
     .ops = &kDataOps, .ctx = nullptr, .name = "display data"},
    {.cs = SPI_MODEL_CS_PANEL, .select_high = false, .mode = 0x43, .lead = LCD_MODEL_LEAD_RESET,
     .ops = &kResetOps, .ctx = nullptr, .name = "display reset"},
};

// PNG chunks: length, type, data, CRC over type and data; all big-endian.
void put32(std::vector<u8> &out, u32 v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<u8>(v >> shift));
    }
}
void put_chunk(std::vector<u8> &out, const char *type, const std::vector<u8> &data) {
    put32(out, static_cast<u32>(data.size()));
    const size_t at = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(0L, out.data() + at, static_cast<uInt>(data.size() + 4));
    put32(out, static_cast<u32>(crc));
}

}  // namespace

void lcd_model_attach(void) {
    g_lcd = Lcd{};
    lcd_reset();
    for (const SpiDevice &d : kDevices) {
        spi_model_add_device(&d);
    }
}

void lcd_model_set_push_observer(void (*observer)(void)) { g_push_observer = observer; }

bool lcd_model_showing(void) { return g_lcd.on && g_lcd.power == LCD_POWER_ALL; }
bool lcd_model_on(void) { return g_lcd.on; }
u8 lcd_model_contrast(void) { return g_lcd.contrast; }
u8 lcd_model_page_ram(u32 page, u32 column) { return g_lcd.ram.at(page).at(column); }
u32 lcd_model_resets(void) { return g_lcd.resets; }
u32 lcd_model_data_bytes(void) { return g_lcd.data_bytes; }
u32 lcd_model_commands(void) { return g_lcd.commands; }
u32 lcd_model_pushes(void) { return g_lcd.pushes; }
u32 lcd_model_pictures(void) { return g_lcd.pictures; }

void lcd_model_frame(LcdModelFrame *out) {
    *out = LcdModelFrame{};
    out->showing = lcd_model_showing() ? 1 : 0;
    if (out->showing == 0) {
        return;  // blank glass, whatever the RAM and settings hold
    }
    out->contrast = g_lcd.contrast;
    if (g_lcd.all_on) {
        out->all_on = 1;
        return;
    }
    std::memcpy(out->ram, g_lcd.ram.data(), sizeof out->ram);
    static_assert(sizeof out->ram == sizeof g_lcd.ram);
    out->start_line = static_cast<u8>(g_lcd.start_line);
    out->columns_reversed = g_lcd.columns_reversed ? 1 : 0;
    out->rows_reversed = g_lcd.rows_reversed ? 1 : 0;
    out->inverted = g_lcd.inverted ? 1 : 0;
}

bool lcd_model_frame_pixel(const LcdModelFrame &frame, u32 x, u32 y) {
    if (x >= LCD_MODEL_WIDTH || y >= LCD_MODEL_HEIGHT) {
        regbus_fail(0, 0, "display: pixel outside the 128 x 64 screen");
    }
    if (frame.showing == 0) {
        return false;
    }
    if (frame.all_on != 0) {
        return true;
    }
    // The glass is mounted for reversed column order: RAM column c shows at screen column c.
    const u32 column = frame.columns_reversed != 0 ? x : LCD_MODEL_WIDTH - 1 - x;
    const u32 shown = frame.rows_reversed != 0 ? LCD_MODEL_HEIGHT - 1 - y : y;
    const u32 row = (shown + frame.start_line) % LCD_MODEL_HEIGHT;
    const bool set = ((frame.ram[row / 8][column] >> (row % 8)) & 1u) != 0;
    return set != (frame.inverted != 0);
}

bool lcd_model_pixel(u32 x, u32 y) {
    LcdModelFrame frame;
    lcd_model_frame(&frame);
    return lcd_model_frame_pixel(frame, x, y);
}

bool lcd_model_write_png(const std::string &path, u32 scale) {
    LcdModelFrame frame;
    lcd_model_frame(&frame);
    return lcd_model_frame_write_png(frame, path, scale);
}

bool lcd_model_frame_write_png(const LcdModelFrame &frame, const std::string &path, u32 scale) {
    return lcd_model_frame_write_png_below(frame, path, scale, {});
}

bool lcd_model_frame_write_png_below(const LcdModelFrame &frame, const std::string &path,
                                     u32 scale, const std::vector<u8> &below, u8 light) {
    if (scale == 0) {
        scale = 1;
    }
    const u32 width = LCD_MODEL_WIDTH * scale;
    const u32 row_bytes = width * 3;
    const u32 rows_below = static_cast<u32>(below.size() / row_bytes);
    const bool colour = rows_below > 0;
    const u32 px = colour ? 3 : 1;  // bytes a pixel
    const u32 height = LCD_MODEL_HEIGHT * scale + rows_below;
    // Contrast 0..63 takes a set pixel from the glass's grey towards black.
    const u8 dark = static_cast<u8>(GLASS_GREY - (GLASS_GREY * frame.contrast) / 63);
    // One screen row drawn, then repeated for the scale's image rows.
    std::vector<u8> raw;
    raw.reserve(size_t{height} * (width * px + 1));
    std::vector<u8> line(width * px + 1);
    for (u32 y = 0; y < LCD_MODEL_HEIGHT; ++y) {
        line[0] = 0;  // filter: none
        for (u32 x = 0; x < LCD_MODEL_WIDTH; ++x) {
            const u32 shown = lcd_model_frame_pixel(frame, x, y) ? dark : GLASS_GREY;
            const u8 grey = static_cast<u8>(shown * (96u + (159u * light) / 255u) / 255u);
            std::memset(&line[1 + x * scale * px], grey, scale * px);
        }
        for (u32 i = 0; i < scale; ++i) {
            raw.insert(raw.end(), line.begin(), line.end());
        }
    }
    for (u32 y = 0; y < rows_below; ++y) {
        raw.push_back(0);  // filter: none
        const auto row = below.begin() + static_cast<std::ptrdiff_t>(y) * row_bytes;
        raw.insert(raw.end(), row, row + row_bytes);
    }
    uLongf packed_len = compressBound(static_cast<uLong>(raw.size()));
    std::vector<u8> packed(packed_len);
    const uLong raw_len = static_cast<uLong>(raw.size());
    if (compress2(packed.data(), &packed_len, raw.data(), raw_len, 9) != Z_OK) {
        return false;
    }
    packed.resize(packed_len);

    std::vector<u8> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<u8> header;
    put32(header, width);
    put32(header, height);
    // 8-bit grey (or RGB), deflate, no filter, no interlace
    header.insert(header.end(), {8, static_cast<u8>(colour ? 2 : 0), 0, 0, 0});
    put_chunk(png, "IHDR", header);
    put_chunk(png, "IDAT", packed);
    put_chunk(png, "IEND", {});

    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    const bool written = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    return std::fclose(f) == 0 && written;
}
