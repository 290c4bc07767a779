// board/display.h: the link to the 128 x 64 monochrome display controller on bus devices 1
// (data), 2 (commands) and 3 (the controller's reset). A frame is 1024 bytes: 8 pages of 128
// columns, each byte 8 rows of one column (bit 0 the top row of its page).
//
// While the display is on a 5000 ms periodic timer repeats the restart sequence in task 8
// (UIMMI_ENGINE), so a controller upset by interference comes back by itself.
//
// Calls: tasks only (the display mutex, also the owner lock of devices 1, 2 and 3); display_init
// once (a second call is fatal (0, 0)), after spi_init; any other operation before it is fatal
// (0, 0).
#pragma once
#include "platform/types.h"

constexpr u32 DISPLAY_FRAME_BYTES = 1024;
constexpr u32 DISPLAY_PAGES = 8;
constexpr u32 DISPLAY_COLUMNS = 128;
constexpr u32 DISPLAY_GEOMETRY_BYTES = 20;
constexpr s8 DISPLAY_CONTRAST_MAX = 53;
constexpr s8 DISPLAY_CONTRAST_MIN = 23;
constexpr u32 DISPLAY_REFRESH_MS = 5000;
constexpr u32 DISPLAY_RESET_US = 1000;

// Controller commands.
enum : u8 {
    DISPLAY_CMD_CONTRAST = 0x81,  // followed by the value AND 0x3F
    DISPLAY_CMD_ON = 0xAF,
    DISPLAY_CMD_OFF = 0xAE,
    DISPLAY_CMD_NOP = 0xE3,
    DISPLAY_CMD_PAGE = 0xB0,      // + page
    DISPLAY_CMD_COLUMN_HIGH = 0x10,
    DISPLAY_CMD_COLUMN_LOW = 0x00,
    DISPLAY_CMD_START_LINE = 0x40,
};

// The display driver record: geometry (128, 60, 252, 252, 1), contrast limits and operations.
struct DisplayDriver {
    u32 geometry[5];
    s8 contrast_max;
    s8 contrast_min;
    void (*init)(void);
    void (*restart)(void);
    void (*off)(void);
    void (*write_frame)(const u8 *frame);
    void (*set_contrast)(s8 value);
    void (*raw_command)(u8 command);
};
extern const DisplayDriver kDisplayDriver;

// Creates the display mutex, installs the driver and resets the controller (device 3 selected for
// 1000 us).
void display_init(void);
// Starts the 5000 ms refresh timer when there is none, then the restart sequence: the board
// description's 9 start bytes, 0x81, contrast AND 0x3F, 0xAF, 0xE3.
void display_on(void);
// Deletes the refresh timer and sends 0xAE.
void display_off(void);
void display_set_contrast(s8 value);  // kept, and sent as 0x81, value AND 0x3F
s8 display_contrast(void);
s8 display_contrast_max(void);  // 53
s8 display_contrast_min(void);  // 23
void display_geometry(u8 *buffer);  // the 20-byte geometry block: the five u32 words
// Writes a 1024-byte frame (borrowed): for each page 0x10, 0x00, 0xB0 + page, 0x40, then its
// 128 bytes.
void board_display_call(const u8 *frame);

// Sends one command byte to the controller as it is (the console's raw command): the driver's
// contrast and refresh do not learn of it.
void display_raw_command(u8 command);
// Whether display_init has run. Until then every display operation but this one is fatal; the
// console's display commands ask first and refuse (a radio without its user interface never
// starts the display).
bool display_started(void);
