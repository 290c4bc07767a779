// ui/engine/uisvc_display.h: the engine's display services: the description of the display, the
// screen buffer it shows, its level (contrast in percent) and output suspension. The local
// display is driven through the HAL (board/hal.h).
//
// Calls: the UIMMI_ENGINE task only.
#pragma once
#include "board/hal.h"
#include "platform/types.h"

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
