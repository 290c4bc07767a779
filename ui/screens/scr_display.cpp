// ui/screens/scr_display.cpp
#include "ui/screens/scr_display.h"
#include "ui/screens/text_entry.h"

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "platform/byteorder.h"
#include "platform/kernel/kernel.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/nv_store.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_mode_common.h"
#include "ui/engine/uisvc_display.h"
#include "ui/engine/uisvc_font.h"
#include "ui/engine/uisvc_profile.h"
#include "ui/engine/uisvc_draw_mirror.h"
#include "ui/pw/pw_window.h"
#include "ui/screens/scr_fb.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_table.h"

namespace {

constexpr u32 LEVEL_ZERO_SHOWN = 4;
constexpr u32 MODE_OFF = 3;

struct ScrDisplay {
    DisplayGeometry geometry;
    bool set_up;
    bool off;
    u32 flip;
    u32 stored_level;
    Timer *timer;
    ScrDisplayUpdateFn update_cb;
    PwDrawOps ops;
    PwDisplayDriver driver;
    PwDisplay display;
    bool library_started;
    u32 selected_scheme;  // a colour display's scheme, 1..5 (0: not chosen, 1)
    u32 dark_override;
};
ScrDisplay g_disp;

bool is_colour() { return g_disp.geometry.display_type == SCR_DISPLAY_TYPE_COLOUR; }
bool is_rgb565() { return is_colour() && g_disp.geometry.bits_per_pixel == 16; }

FbFormat format_of_display() {
    if (!is_colour()) {
        return FbFormat::MONO1;
    }
    return is_rgb565() ? FbFormat::RGB565 : FbFormat::PAL4;
}

void apply_flip(u32 on) {
    switch (format_of_display()) {
    case FbFormat::RGB565: fb565_set_flip(on); break;
    case FbFormat::PAL4: fb4_set_flip(on); break;
    case FbFormat::MONO1: fb1_set_flip(on); break;
    }
}

void store_settings() {
    if (!nv_begin()) {
        return;
    }
    u8 image[SCR_NV_DISPLAY_BYTES];
    be32_put(image, g_disp.flip);
    be32_put(image + 4, g_disp.stored_level);
    nv_write(SCR_NV_DISPLAY, image, sizeof image);
    nv_end(nullptr);
}

void query_geometry() {
    u32 kind = 0;
    u16 width = 0;
    u16 height = 0;
    u16 pages = 0;
    u8 bpp = 0;
    uisvc_display_geometry(&kind, &width, &height, &pages, &bpp);
    DisplayGeometry &g = g_disp.geometry;
    g.display_type = kind;
    g.width = width;
    g.height = height;
    g.pages = pages;
    g.bits_per_pixel = bpp;
}

void fill_ops() {
    scr_fb_fill_ops(format_of_display(), &g_disp.ops);
    g_disp.ops.glyph = uisvc_driver_get_glyph;
}

using StartCb = s32 (*)(PwDisplay *display);

void frame_changed(PwDisplay *display, const PwRect *area) { scr_request_redraw(display, area); }

}  // namespace

u32 scr_mode_enter(u32 mode) {
    if (scr_display_is_up() != 0) {
        scr_shutdown_display(0);
    }
    StartCb start = scr_start_cb_home;
    u32 variant = 2;
    if (mode == UI_MODE_DETACHED) {
        scr_start_cb_bare(nullptr);
        return 1;
    }
    scr_display_hw_setup();
    switch (mode) {
    case UI_MODE_NORMAL:
        variant = ui_operational_get() != 1 ? 2 : 1;
        break;
    case UI_MODE_STATE3: start = scr_start_cb_mode7; variant = 5; break;
    case UI_MODE_PROGRAMMING: start = scr_start_cb_mode8; variant = 3; break;
    case UI_MODE_STATE2: start = scr_start_cb_mode9; variant = 4; break;
    case UI_MODE_HALT: start = scr_start_cb_halt; variant = 0; break;
    default: break;  // 10, 12 and every other mode: the home screen
    }
    scr_table_build(variant);
    text_entry_load_symbols();
    scr_engine_ready();

    const u16 width = uisvc_display_width();
    const u16 height = uisvc_display_height();
    if (width == 0 || height == 0) {
        evlog_record(SCR_DISPLAY_EVLOG_NO_SIZE, __builtin_return_address(0), width, height);
    }
    scr_display_load_settings();
    fill_ops();
    g_disp.driver = PwDisplayDriver{&g_disp.ops, frame_changed, scr_display_hook_none, start};
    if (!g_disp.library_started) {
        scr_fb_select(format_of_display());
        pw_init();
        g_disp.library_started = true;
    }
    g_disp.display.fonts = uisvc_profile_select(width, height, uisvc_display_aspect());
    PwDisplay *d = pw_display_init(static_cast<s16>(width), static_cast<s16>(height), &g_disp.driver,
                                   &g_disp.display);
    g_disp.display.fonts = uisvc_profile_select(width, height, uisvc_display_aspect());
    if (d != nullptr && pw_display_open(d) != 0) {
        pw_display_refresh(d);
        scr_mark_display_up();
        return 1;
    }
    pw_display_shutdown(&g_disp.display);
    evlog_record(SCR_DISPLAY_EVLOG_REFUSED, __builtin_return_address(0), mode, 0);
    return 0;
}

void scr_display_hw_setup(void) {
    if (g_disp.geometry.framebuffer != nullptr) {
        return;
    }
    if (g_disp.timer == nullptr) {
        g_disp.timer = tmr_create_callback(scr_display_timer_cb);
        tmr_start_periodic(g_disp.timer, SCR_DISPLAY_TIMER_MS);
    }
    g_disp.off = false;
    g_disp.set_up = true;
    query_geometry();
    if (g_disp.geometry.display_type == SCR_DISPLAY_TYPE_NONE) {
        evlog_record(SCR_DISPLAY_EVLOG_NO_TYPE, __builtin_return_address(0), 0, 0);
        return;
    }
    const DisplayGeometry &g = g_disp.geometry;
    if (g.width == 0) {
        evlog_record(SCR_DISPLAY_EVLOG_NO_WIDTH, __builtin_return_address(0), 0, 0);
    }
    if (g.pages == 0) {
        evlog_record(SCR_DISPLAY_EVLOG_NO_PAGES, __builtin_return_address(0), 0, 0);
    }
    if (g.height == 0) {
        evlog_record(SCR_DISPLAY_EVLOG_NO_HEIGHT, __builtin_return_address(0), 0, 0);
    }
    switch (format_of_display()) {
    case FbFormat::RGB565:
        fb565_alloc(g.height, g.width);
        g_disp.geometry.framebuffer = reinterpret_cast<u8 *>(fb565_buffer());
        break;
    case FbFormat::PAL4:
        fb4_alloc(g.height, g.width);
        g_disp.geometry.framebuffer = fb4_buffer();
        break;
    case FbFormat::MONO1:
        fb1_alloc(g.pages, g.width, static_cast<u16>(g.height % 8));
        g_disp.geometry.framebuffer = fb1_buffer();
        break;
    }
    scr_display_clear(0);
    uisvc_display_attach(g_disp.geometry.framebuffer);
}

void scr_display_hw_teardown(void) {
    if (!g_disp.set_up) {
        return;
    }
    uisvc_display_detach();
    scr_display_clear(0);
    scr_display_push();
    if (g_disp.timer != nullptr) {
        tmr_delete(&g_disp.timer);
    }
    if (g_disp.geometry.framebuffer != nullptr) {
        switch (format_of_display()) {
        case FbFormat::RGB565: fb565_free(); break;
        case FbFormat::PAL4: fb4_free(); break;
        case FbFormat::MONO1: fb1_free(); break;
        }
        g_disp.geometry.framebuffer = nullptr;
    }
    g_disp.set_up = false;
}

void scr_display_clear(u32 flag) {
    if (g_disp.geometry.framebuffer == nullptr) {
        return;
    }
    switch (format_of_display()) {
    case FbFormat::RGB565: fb565_clear(flag == 0 ? 0xFF : 0x00); break;
    case FbFormat::PAL4: fb4_clear(flag != 0 ? 0x11 : 0x00); break;
    case FbFormat::MONO1: {
        u8 *b = fb1_buffer();
        for (u32 i = 0; i < fb1_size(); ++i) {
            b[i] = flag != 0 ? 0xFF : 0x00;
        }
        break;
    }
    }
}

const DisplayGeometry *scr_display_geometry(void) { return &g_disp.geometry; }

u32 scr_display_present(void) {
    return g_disp.geometry.display_type != SCR_DISPLAY_TYPE_NONE ? 1 : 0;
}
u32 scr_display_is_colour(void) { return is_colour() ? 1 : 0; }

u32 scr_colour_scheme(void) {
    if (g_disp.dark_override != 0) {
        return 3;
    }
    return is_colour() && g_disp.selected_scheme != 0 ? g_disp.selected_scheme : 1;
}

void scr_colour_scheme_set(u32 selected, u32 dark) {
    if (selected >= 1 && selected <= 5) {
        g_disp.selected_scheme = selected;
    }
    g_disp.dark_override = dark != 0 && is_colour() ? 1 : 0;
}
u32 scr_display_mode(void) {
    if (g_disp.off) {
        return MODE_OFF;
    }
    return is_colour() ? g_disp.geometry.level : 1;
}
u32 scr_display_level_is_3_or_4(void) {
    if (g_disp.off) {
        return 1;
    }
    return g_disp.geometry.level == 3 || g_disp.geometry.level == 4 ? 1 : 0;
}

void scr_display_set_level(u32 level) {
    if (!is_colour()) {
        return;
    }
    g_disp.geometry.level = level == 0 ? LEVEL_ZERO_SHOWN : level;
    if (g_disp.stored_level != g_disp.geometry.level) {
        g_disp.stored_level = g_disp.geometry.level;
        store_settings();
    }
}
void scr_display_set_level_temp(u32 level) {
    if (is_colour()) {
        g_disp.geometry.level = level == 0 ? LEVEL_ZERO_SHOWN : level;
    }
}
void scr_display_restore_level(void) { scr_display_set_level_temp(g_disp.stored_level); }
void scr_display_set_off(u32 flag) {
    if (is_colour()) {
        g_disp.off = flag != 0;
    }
}

void scr_display_set_flip(u32 on) {
    const u32 f = on != 0 ? 1 : 0;
    if (f == g_disp.flip) {
        return;
    }
    g_disp.flip = f;
    apply_flip(f);
    store_settings();
}

void scr_display_toggle_flip(void) {
    scr_display_set_flip(g_disp.flip == 0 ? 1 : 0);
    // The picture in the framebuffer was drawn for the other orientation: draw it again.
    if (scr_display_is_up() != 0) {
        scr_display_clear(0);
        pw_display_refresh(&g_disp.display);
    }
}

u32 scr_display_flip(void) { return g_disp.flip; }

void scr_display_load_settings(void) {
    u8 image[SCR_NV_DISPLAY_BYTES] = {};
    u32 flip = 0;
    u32 level = 0;
    if (nv_read(SCR_NV_DISPLAY, image, sizeof image) != 0) {
        flip = be32_get(image) != 0 ? 1 : 0;
        level = be32_get(image + 4);
    }
    g_disp.flip = flip;
    g_disp.stored_level = level;
    apply_flip(flip);
    scr_display_set_level(level);
}

void scr_display_timer_cb(void) { msg_send_byte(TASK_UIMMI_ENGINE, SCR_MSG_REDRAW, 0); }

void scr_display_timer_restart(void) {
    if (g_disp.timer != nullptr) {
        tmr_start_periodic(g_disp.timer, SCR_DISPLAY_TIMER_MS);
    }
}

void scr_display_set_update_cb(ScrDisplayUpdateFn fn) {
    KSchedGuard lock;
    g_disp.update_cb = fn;
}

void scr_display_update_cb_run(void) {
    const ScrDisplayUpdateFn fn = g_disp.update_cb;
    if (fn != nullptr) {
        fn(&g_disp.geometry, 0, 0);
    }
}

void scr_display_board_hook(u32 value) { (void)value; }

void scr_display_push(void) { uisvc_display_flush(); }

u32 scr_display_alt_style(void) {
    const u32 type = g_disp.geometry.display_type;
    return uisvc_draw_mirror_active() != 0 || type == 3 || type == 4 ? 1 : 0;
}
