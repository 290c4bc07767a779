// ui/engine/uisvc_display.cpp
#include "ui/engine/uisvc_display.h"

#include "board/frontpanel.h"

namespace {
struct UiDisplay {
    DisplayInfo info;
    bool local_present;
    const u8 *buffer;
    u8 level = UISVC_DISPLAY_LEVEL_STORED;
};
UiDisplay g_ui_display;
}  // namespace

// MINIMAL BODY until ui/engine/ is built: the local display only; no remote head is asked.
void uisvc_display_init(void) {
    g_ui_display.local_present = false;
    if (board_hw_byte_1() != 0) {
        hal_display_start();
    }
    hal_display_info(&g_ui_display.info);
    g_ui_display.local_present = g_ui_display.info.kind != 0;
}

// MINIMAL BODY until ui/engine/ is built: the local display's flag.
u32 uisvc_display_local_present(void) { return g_ui_display.local_present ? 1 : 0; }

// MINIMAL BODY until ui/engine/ is built: the description as the HAL gave it.
const DisplayInfo *uisvc_display_info(void) { return &g_ui_display.info; }

// MINIMAL BODY until ui/engine/ is built: the local display only.
void uisvc_display_attach(const u8 *buffer) {
    g_ui_display.buffer = buffer;
    if (!g_ui_display.local_present || buffer == nullptr) {
        return;
    }
    hal_set_display_callback(buffer);
    uisvc_apply_display_level();
    uisvc_display_flush();
}

// MINIMAL BODY until ui/engine/ is built: the local display only.
void uisvc_display_detach(void) {
    g_ui_display.buffer = nullptr;
    if (g_ui_display.local_present) {
        hal_display_clear_callback();
    }
}

// MINIMAL BODY until ui/engine/ is built: the local display only.
void uisvc_display_flush(void) {
    if (g_ui_display.local_present && g_ui_display.buffer != nullptr) {
        hal_display_refresh();
    }
}

// MINIMAL BODY until ui/engine/ is built: the local display only.
void uisvc_apply_display_level(void) {
    if (g_ui_display.local_present) {
        hal_display_resume(g_ui_display.level);
    }
}

// MINIMAL BODY until ui/engine/ is built: the local display only; no remote head is told.
void uisvc_display_output_suspend(void) {
    if (g_ui_display.local_present) {
        hal_display_suspend(1);
    }
}

// MINIMAL BODY until ui/engine/ is built: the local display only; no remote head is told.
void uisvc_display_output_resume(void) {
    if (g_ui_display.local_present) {
        hal_display_suspend(0);
    }
}

// MINIMAL BODY until the display description is built: the local description, loaded at start.
void uisvc_display_geometry(u32 *kind, u16 *width, u16 *height, u16 *pages, u8 *bits_per_pixel) {
    const DisplayInfo &i = g_ui_display.info;
    if (kind != nullptr) *kind = i.kind;
    if (width != nullptr) *width = i.width;
    if (height != nullptr) *height = i.height;
    if (pages != nullptr) *pages = static_cast<u16>((i.height + 7) / 8);
    if (bits_per_pixel != nullptr) *bits_per_pixel = i.bits_per_pixel;
}
// MINIMAL BODY until the display description is built: the local description.
u16 uisvc_display_width(void) { return g_ui_display.info.width; }
// MINIMAL BODY until the display description is built: the local description.
u16 uisvc_display_height(void) { return g_ui_display.info.height; }
// MINIMAL BODY until the display description is built: the local description.
u16 uisvc_display_pages(void) { return static_cast<u16>((g_ui_display.info.height + 7) / 8); }
// MINIMAL BODY until the display description is built: square pixels.
float uisvc_display_aspect(void) { return 1.0f; }
// MINIMAL BODY until the display description is built: does nothing.
void uisvc_display_assume_default(void) {}
// MINIMAL BODY until the display description is built: no remote head.
u32 uisvc_display_remote_present(void) { return 0; }
// MINIMAL BODY until the display description is built: set up at start.
u32 uisvc_display_setup_done(void) { return 1; }
// MINIMAL BODY until the display description is built: does nothing.
void uisvc_on_display_query(const TaskMessage *) {}
// MINIMAL BODY until the display description is built: does nothing.
void uisvc_on_display_report(const TaskMessage *) {}
// MINIMAL BODY until the display output is built: does nothing.
void uisvc_display_blit_pages(const u8 *const *, u32, u32) {}
// MINIMAL BODY until the display output is built: does nothing.
void uisvc_display_level_step(u32, u8) {}
// MINIMAL BODY until the display output is built: does nothing.
void uisvc_set_backlight(u32) {}
// MINIMAL BODY until the display output is built: never set.
u16 uisvc_backlight_current(void) { return UISVC_BACKLIGHT_NONE; }
// MINIMAL BODY until the display output is built: nothing parked.
u16 uisvc_backlight_parked(void) { return UISVC_BACKLIGHT_NONE; }
// MINIMAL BODY until the display output is built: nothing is sent.
void uimsg_send_display_control(u32, u8) {}
// MINIMAL BODY until the display output is built: nothing is sent.
void uimsg_send_display_control_reply(u32, u8) {}
// MINIMAL BODY until the display output is built: nothing is sent.
void uimsg_send_display_op8(u8) {}
// MINIMAL BODY until the display output is built: ignored.
void uisvc_on_display_control(const TaskMessage *) {}
// MINIMAL BODY until the display output is built: ignored.
void uisvc_on_display_control_reply(const TaskMessage *) {}
// MINIMAL BODY until the display output is built: ignored.
void uisvc_on_panel_request(const TaskMessage *) {}
// MINIMAL BODY until the display output is built: nothing is sent.
void uimsg_send_panel_reply(u8, u8, u32, u8) {}
void uisvc_backlight_remote_hook(u32) {}  // nothing to tell a remote backlight in this build
