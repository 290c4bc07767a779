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
