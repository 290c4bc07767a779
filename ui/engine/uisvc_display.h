// ui/engine/uisvc_display.h: the engine's display services: the description of the display that
// the screens draw for (the local display the HAL reports, or a remote head's, learnt through the
// inquiry 0x1CB1 and its answer 0x1CB2; widened to cover both when both exist), the screen buffer
// it shows, its level (contrast in percent), output suspension, the display backlight and the
// display controls 0x1CB4/0x1CB5 and the panel request 0x1CF2/0x1CF3 of a remote head. The local
// display is driven through the HAL (board/hal.h).
//
// Calls: the UIMMI_ENGINE task only.
#pragma once
#include "board/hal.h"
#include "platform/types.h"
#include "runtime/message.h"

constexpr u8 UISVC_DISPLAY_LEVEL_STORED = 255;  // the stored level, else the configured default

// Engine start: starts the local display when the board has one and loads its description.
void uisvc_display_init(void);
u32 uisvc_display_local_present(void);  // 1 when the HAL described a display
const DisplayInfo *uisvc_display_info(void);
// buffer: the screen buffer (DISPLAY_FRAME_BYTES, kept until uisvc_display_detach); with a
// local display it goes to the HAL, the display level is applied and the buffer drawn.
void uisvc_display_attach(const u8 *buffer);
void uisvc_display_detach(void);   // forgets the buffer; the local display goes off
void uisvc_display_flush(void);    // draws the buffer (nothing while suspended or detached)
void uisvc_apply_display_level(void);
void uisvc_display_output_suspend(void);
void uisvc_display_output_resume(void);

// --- The description ----------------------------------------------------------------------------
constexpr MessageId UIMSG_DISPLAY_REPORT = 0x1CB2;     // 28 bytes
constexpr MessageId UIMSG_DISPLAY_CONTROL = 0x1CB4;    // 20 bytes: u32 op at 12, u8 value at 16
constexpr MessageId UIMSG_DISPLAY_CONTROL_REPLY = 0x1CB5;
constexpr MessageId UIMSG_PANEL_REQUEST = 0x1CF2;      // u32 op at 12, u8 value at 16
constexpr MessageId UIMSG_PANEL_REPLY = 0x1CF3;        // 20 bytes: u32 0 at 12, u8 reading at 16
constexpr u32 UISVC_DISPLAY_REPORT_BYTES = 28;
constexpr u32 UISVC_DISPLAY_CONTROL_BYTES = 20;
constexpr u16 UISVC_BACKLIGHT_NONE = 0xFFFF;
// The display sizes a remote head may report: the screen buffer, made for the description, stays
// non-empty in every pixel format and at most 150 KB (16 bits a pixel) of the board's heap.
constexpr u16 UISVC_DISPLAY_MIN_SIDE = 8;
constexpr u16 UISVC_DISPLAY_MAX_WIDTH = 320;
constexpr u16 UISVC_DISPLAY_MAX_HEIGHT = 240;

enum : s32 {
    UISVC_DISPLAY_EVLOG_LINK_KIND_2 = 288,  // a 0x1CB2 with link kind 2: taken as 1
    UISVC_DISPLAY_EVLOG_LINK_KIND = 289,    // a 0x1CB2 with a link kind above 3 (kind): ignored
    UISVC_DISPLAY_EVLOG_SIZE = 563,         // a 0x1CB2 with a size out of bounds (width, height)
    UISVC_DISPLAY_EVLOG_FEW_PAGES = 558,    // blit with fewer pages than the display (pages, need)
    UISVC_DISPLAY_EVLOG_WIDTH = 559,        // blit of another width (width, display width): bounded
    UISVC_DISPLAY_EVLOG_NO_LOCAL = 564,     // a 0x1CB4 raw contrast without a local display (value)
};

// Loads the description from the HAL when not yet loaded; any pointer may be null.
void uisvc_display_geometry(u32 *kind, u16 *width, u16 *height, u16 *pages, u8 *bits_per_pixel);
u16 uisvc_display_width(void);
u16 uisvc_display_height(void);
u16 uisvc_display_pages(void);   // height / 8 rounded up
float uisvc_display_aspect(void);  // aspect_x / aspect_y; 1.0 when aspect_y is 0
void uisvc_display_assume_default(void);  // 96 x 60, 1 bit, when no display is known
u32 uisvc_display_remote_present(void);
u32 uisvc_display_setup_done(void);
void uisvc_on_display_query(const TaskMessage *msg);    // 0x1CB1 on a remote head
void uisvc_on_display_report(const TaskMessage *msg);   // 0x1CB2 on a main unit

// --- Output, level, backlight, controls ----------------------------------------------------------
// rows: pages pointers to width bytes each, copied page after page into the attached buffer (at
// most the display's pages and width), then drawn.
void uisvc_display_blit_pages(const u8 *const *rows, u32 pages, u32 width);
void uisvc_display_level_step(u32 op, u8 node);
void uisvc_set_backlight(u32 level);
u16 uisvc_backlight_current(void);
u16 uisvc_backlight_parked(void);
void uimsg_send_display_control(u32 op, u8 value);
void uimsg_send_display_control_reply(u32 op, u8 value);
void uimsg_send_display_op8(u8 value);
void uisvc_on_display_control(const TaskMessage *msg);        // 0x1CB4
void uisvc_on_display_control_reply(const TaskMessage *msg);  // 0x1CB5 on a main unit
void uisvc_on_panel_request(const TaskMessage *msg);          // 0x1CF2 on a remote head
void uimsg_send_panel_reply(u8 node, u8 sub, u32 value, u8 reading);
void uisvc_backlight_remote_hook(u32 value);
