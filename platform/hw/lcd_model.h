// platform/hw/lcd_model.h: the 128 x 64 monochrome display controller on the front-panel link
// (chip select 0x0004, selected low, mode 0x43). Leading bytes: 0x02 commands, 0x06 display
// data, 0x08 the controller's reset line (held for as long as the frame lasts: at least 1000 us,
// else the test fails; the reset clears the controller to its power-on state).
//
// Page RAM: 8 pages of 128 columns; a data byte is 8 rows of one column, bit 0 the top row of
// its page; the column address advances after each byte and stops at 127 (a byte past it fails
// the test). Commands (one byte each unless told):
//
//   0x40..0x7F  start line (bits 0-5)       0xB0..0xB7  page address
//   0x10..0x1F  column address high nibble  0x00..0x0F  column address low nibble
//   0xA0 / 0xA1 column order normal / reversed
//   0xC0 / 0xC8 row order normal / reversed
//   0xA2 / 0xA3 bias 1/9 / 1/7              0xA4 / 0xA5 normal / all pixels on
//   0xA6 / 0xA7 normal / inverted           0x28..0x2F  power control (0x2F: all on)
//   0x20..0x27  regulator resistor ratio    0x81, v     contrast (v: 0..63)
//   0xAF / 0xAE display on / off            0xE2 reset  0xE3 no operation
//
// Any other byte fails the test. The glass is mounted so that the firmware's start sequence
// (column order reversed, row order normal, start line 0) shows page RAM column c as screen
// column c and page p bit b as screen row 8p + b; the other orders mirror the picture.
// The display shows nothing unless it is on with power control 0x2F.
//
// Calls: attach after spi_model_attach.
#pragma once
#include <string>
#include <vector>

#include "platform/types.h"

constexpr u8 LCD_MODEL_LEAD_COMMAND = 0x02;
constexpr u8 LCD_MODEL_LEAD_DATA = 0x06;
constexpr u8 LCD_MODEL_LEAD_RESET = 0x08;
constexpr u32 LCD_MODEL_WIDTH = 128;
constexpr u32 LCD_MODEL_HEIGHT = 64;
constexpr u32 LCD_MODEL_PAGES = 8;
constexpr u64 LCD_MODEL_RESET_MIN_NS = 1'000'000;

void lcd_model_attach(void);

// ----------------------------------------------------------------------------------------------
// For tests (and the radio program's front panel).

bool lcd_model_pixel(u32 x, u32 y);  // the screen as shown: true = dark; false when not showing
bool lcd_model_showing(void);        // on, powered, not reset since
bool lcd_model_on(void);
u8 lcd_model_contrast(void);         // the last contrast value (power-on 32)
u8 lcd_model_page_ram(u32 page, u32 column);
u32 lcd_model_resets(void);
u32 lcd_model_data_bytes(void);      // display data bytes since attach
u32 lcd_model_commands(void);        // command bytes since attach
u32 lcd_model_pushes(void);          // frames that called the push observer (below) since attach
u32 lcd_model_pictures(void);        // whole pictures (data frames ending on the last page)
// Writes the screen as a greyscale PNG, scale x scale image pixels per screen pixel, with the
// contrast shading the dark pixels; the glass is blank grey while the display is not showing.
// false when the file cannot be written.
bool lcd_model_write_png(const std::string &path, u32 scale);

// What the screen shows, copied out of the model: the page RAM and the settings that place and
// shade it. Two frames are equal exactly when they show the same picture, so a copy can be kept
// and compared cheaply at every push and drawn later by another thread.
struct LcdModelFrame {
    u8 ram[LCD_MODEL_PAGES][LCD_MODEL_WIDTH];  // all 0 while not showing or all on
    u8 start_line;
    u8 contrast;
    u8 columns_reversed;
    u8 rows_reversed;
    u8 all_on;
    u8 inverted;
    u8 showing;
    bool operator==(const LcdModelFrame &) const = default;
};
void lcd_model_frame(LcdModelFrame *out);
bool lcd_model_frame_pixel(const LcdModelFrame &frame, u32 x, u32 y);
bool lcd_model_frame_write_png(const LcdModelFrame &frame, const std::string &path, u32 scale);
// The same picture with rows drawn by the caller below the glass: below holds whole image rows of
// LCD_MODEL_WIDTH x scale RGB triples (a part row left over is dropped). With rows below, the PNG
// is written in colour (the screen's greys as equal triples); with none, exactly as above.
// light (0 dark .. 255 full) shades the screen's greys: at 255 they are as above, at 0 they are
// kept at 3/8 of their brightness (a dark panel under room light).
bool lcd_model_frame_write_png_below(const LcdModelFrame &frame, const std::string &path,
                                     u32 scale, const std::vector<u8> &below, u8 light = 255);
// Called after every command frame and after every data frame that ends on the last page (a
// whole picture pushed); null stops it. From the thread that drives the SPI bus.
void lcd_model_set_push_observer(void (*observer)(void));
