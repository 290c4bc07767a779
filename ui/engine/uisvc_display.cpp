// ui/engine/uisvc_display.cpp
#include "ui/engine/uisvc_display.h"

#include "ui/engine/uisvc.h"

#include "board/display.h"
#include "board/frontpanel.h"
#include "board/spi.h"
#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uisvc_draw_mirror.h"
#include "ui/engine/uisvc_link.h"
#include "ui/engine/uisvc_mirror.h"

namespace {

constexpr u32 LINK_KIND_NONE = 0;
constexpr u32 LINK_KIND_MONO = 1;
constexpr u32 LINK_KIND_COLOUR = 3;
constexpr u16 DEFAULT_WIDTH = 96;
constexpr u16 DEFAULT_HEIGHT = 60;
constexpr u32 PAGE_ROWS = 8;

struct UiDisplay {
    DisplayInfo info;
    bool loaded;
    bool setup_done;
    bool local_present;
    bool remote_present;
    const u8 *buffer;
    u16 buffer_width;   // the geometry the buffer was made for, when it was attached
    u16 buffer_pages;
    u8 level = UISVC_DISPLAY_LEVEL_STORED;
    u16 backlight = UISVC_BACKLIGHT_NONE;
    u16 parked = UISVC_BACKLIGHT_NONE;
};
UiDisplay g_ui_display;

void load_info() {
    if (!g_ui_display.loaded) {
        hal_display_info(&g_ui_display.info);
        g_ui_display.loaded = true;
    }
}

void send_control(MessageId id, u32 op, u8 value, UiLinkAddress how, u8 node) {
    TaskMessage *m = uisvc_link_alloc(id, UISVC_DISPLAY_CONTROL_BYTES);
    u8 *b = reinterpret_cast<u8 *>(m);
    uisvc_link_address(b, how, node, nullptr);
    be32_put(b + 12, op);
    b[16] = value;
    uisvc_link_send(m);
}

void apply_parked() {
    if (g_ui_display.parked != UISVC_BACKLIGHT_NONE) {
        const u16 level = g_ui_display.parked;
        g_ui_display.parked = UISVC_BACKLIGHT_NONE;
        uisvc_set_backlight(level);
    }
}

}  // namespace

// --- The description ----------------------------------------------------------------------------
void uisvc_display_init(void) {
    g_ui_display.local_present = false;
    // The display link needs the serial peripheral bus; a board brought up without it (a bench
    // with the UI tasks alone) keeps its display dark.
    if (board_hw_byte_1() != 0 && !display_started() && spi_initialised()) {
        hal_display_start();
    }
    g_ui_display.setup_done = true;
    g_ui_display.loaded = false;
    load_info();
    g_ui_display.local_present = g_ui_display.info.kind != 0 && display_started();
}

u32 uisvc_display_local_present(void) { return g_ui_display.local_present ? 1 : 0; }
u32 uisvc_display_remote_present(void) { return g_ui_display.remote_present ? 1 : 0; }
u32 uisvc_display_setup_done(void) { return g_ui_display.setup_done ? 1 : 0; }
const DisplayInfo *uisvc_display_info(void) { return &g_ui_display.info; }

void uisvc_display_geometry(u32 *kind, u16 *width, u16 *height, u16 *pages, u8 *bits_per_pixel) {
    load_info();
    const DisplayInfo &i = g_ui_display.info;
    if (kind != nullptr) *kind = i.kind;
    if (width != nullptr) *width = i.width;
    if (height != nullptr) *height = i.height;
    if (pages != nullptr) *pages = uisvc_display_pages();
    if (bits_per_pixel != nullptr) *bits_per_pixel = i.bits_per_pixel;
}

u16 uisvc_display_width(void) { return g_ui_display.info.width; }
u16 uisvc_display_height(void) { return g_ui_display.info.height; }
u16 uisvc_display_pages(void) {
    return static_cast<u16>((g_ui_display.info.height + PAGE_ROWS - 1) / PAGE_ROWS);
}

float uisvc_display_aspect(void) {
    const DisplayInfo &i = g_ui_display.info;
    return i.aspect_y == 0 ? 1.0f : static_cast<float>(i.aspect_x) / static_cast<float>(i.aspect_y);
}

void uisvc_display_assume_default(void) {
    DisplayInfo &i = g_ui_display.info;
    if (i.kind != 0) {
        return;
    }
    i.kind = 1;
    i.backlight_steps = 0;
    i.width = DEFAULT_WIDTH;
    i.height = DEFAULT_HEIGHT;
    i.aspect_x = 1;
    i.aspect_y = 1;
}

void uisvc_on_display_query(const TaskMessage *msg) {
    load_info();
    g_ui_display.level = uimsg_u8(msg, 12);
    const DisplayInfo &i = g_ui_display.info;
    const u32 link_kind = i.kind == 1 ? LINK_KIND_MONO : i.kind == 2 ? LINK_KIND_COLOUR : LINK_KIND_NONE;
    TaskMessage *m = uisvc_link_alloc(UIMSG_DISPLAY_REPORT, UISVC_DISPLAY_REPORT_BYTES);
    u8 *b = reinterpret_cast<u8 *>(m);
    uisvc_link_address(b, UiLinkAddress::ANSWER, 0, msg);
    be32_put(b + 12, link_kind);
    be16_put(b + 16, i.width);
    be16_put(b + 18, i.height);
    b[20] = i.backlight_steps;
    be16_put(b + 22, i.aspect_y);
    be16_put(b + 24, i.aspect_x);
    if (link_kind != LINK_KIND_NONE) {
        uisvc_apply_display_level();
    }
    uisvc_link_send(m);
}

void uisvc_on_display_report(const TaskMessage *msg) {
    const u32 link_kind = uimsg_u32(msg, 12);
    const u16 width = uimsg_u16(msg, 16);
    const u16 height = uimsg_u16(msg, 18);
    if (link_kind > LINK_KIND_COLOUR) {
        // Outside the link's protocol: the description stays as it is.
        evlog_record_input(UISVC_DISPLAY_EVLOG_LINK_KIND, __builtin_return_address(0), link_kind,
                           0);
    } else if (link_kind != LINK_KIND_NONE &&
               (width < UISVC_DISPLAY_MIN_SIDE || width > UISVC_DISPLAY_MAX_WIDTH ||
                height < UISVC_DISPLAY_MIN_SIDE || height > UISVC_DISPLAY_MAX_HEIGHT)) {
        // The screen buffer is made for the description: a size no head's display can have would
        // make it empty or larger than the heap. The description stays as it is.
        evlog_record_input(UISVC_DISPLAY_EVLOG_SIZE, __builtin_return_address(0), width, height);
    } else if (link_kind != LINK_KIND_NONE) {
        g_ui_display.remote_present = true;
        DisplayInfo &i = g_ui_display.info;
        if (i.kind != 0) {
            i.width = width > i.width ? width : i.width;
            i.height = height > i.height ? height : i.height;
        } else {
            if (link_kind == 2) {
                evlog_record_input(UISVC_DISPLAY_EVLOG_LINK_KIND_2, __builtin_return_address(0), 0,
                                   0);
            }
            i.kind = link_kind == LINK_KIND_COLOUR ? 2 : 1;
            if (link_kind == LINK_KIND_COLOUR) {
                uisvc_draw_mirror_enable();
            }
            i.width = width;
            i.height = height;
            i.backlight_steps = uimsg_u8(msg, 20);
            i.aspect_y = uimsg_u16(msg, 22);
            i.aspect_x = uimsg_u16(msg, 24);
        }
        if (ui_frame_mirroring_enabled() != 0 && ui_is_main_unit() != 0) {
            uisvc_mirror_alloc();
            ui_install_mirror_hook();
        }
    }
    if (!g_ui_display.setup_done) {
        g_ui_display.setup_done = true;
        apply_parked();
    }
}

// --- Output -------------------------------------------------------------------------------------
void uisvc_display_attach(const u8 *buffer) {
    g_ui_display.buffer = buffer;
    // The buffer was made for the description as it stands now; a wider remote head reported
    // later does not make it any larger.
    g_ui_display.buffer_width = g_ui_display.info.width;
    g_ui_display.buffer_pages = uisvc_display_pages();
    if (!g_ui_display.local_present || buffer == nullptr) {
        return;
    }
    hal_set_display_callback(buffer);
    uisvc_apply_display_level();
    uisvc_display_flush();
}

void uisvc_display_detach(void) {
    g_ui_display.buffer = nullptr;
    if (g_ui_display.local_present) {
        hal_display_clear_callback();
    }
}

void uisvc_display_flush(void) {
    if (g_ui_display.local_present && g_ui_display.buffer != nullptr) {
        hal_display_refresh();
    }
}

void uisvc_display_blit_pages(const u8 *const *rows, u32 pages, u32 width) {
    u8 *frame = const_cast<u8 *>(g_ui_display.buffer);
    if (frame == nullptr || rows == nullptr) {
        return;
    }
    const u32 display_width = g_ui_display.info.width;
    const u32 display_pages = uisvc_display_pages();
    if (pages < g_ui_display.info.height / PAGE_ROWS) {
        evlog_record(UISVC_DISPLAY_EVLOG_FEW_PAGES, __builtin_return_address(0), pages,
                     display_pages);
    }
    if (width != display_width) {
        evlog_record(UISVC_DISPLAY_EVLOG_WIDTH, __builtin_return_address(0), width, display_width);
    }
    // The copy stays within the buffer, whatever geometry the caller passed or a remote head
    // widened the description to: at most the pages and the width the buffer was made for.
    const u32 stride = g_ui_display.buffer_width;
    const u32 buffer_pages = g_ui_display.buffer_pages;
    const u32 copy_pages = pages < buffer_pages ? pages : buffer_pages;
    const u32 copy_width = width < stride ? width : stride;
    for (u32 p = 0; p < copy_pages; ++p) {
        if (rows[p] != nullptr) {
            __builtin_memcpy(frame + p * stride, rows[p], copy_width);
        }
    }
    uisvc_display_flush();
}

void uisvc_apply_display_level(void) {
    if (g_ui_display.local_present) {
        hal_display_resume(g_ui_display.level);
    }
}

void uisvc_display_reselect(void) { uisvc_apply_display_level(); }

void uisvc_display_output_suspend(void) {
    if (g_ui_display.local_present) {
        hal_display_suspend(1);
    }
    if (g_ui_display.remote_present) {
        uimsg_send_display_control(0, 3);
    }
}

void uisvc_display_output_resume(void) {
    if (g_ui_display.local_present) {
        hal_display_suspend(0);
    }
    if (g_ui_display.remote_present) {
        uimsg_send_display_control(0, 2);
    }
}

void uisvc_display_level_step(u32 op, u8 node) {
    if (board_is_local_platform(node) != 0) {
        if (g_ui_display.local_present && op <= 3) {
            hal_display_step(op);
        }
        return;
    }
    if (g_ui_display.remote_present) {
        send_control(UIMSG_DISPLAY_CONTROL, 2, static_cast<u8>(op), UiLinkAddress::TO_NODE, node);
    }
}

void uisvc_set_backlight(u32 level) {
    if (!g_ui_display.setup_done) {
        g_ui_display.parked = static_cast<u16>(level);
        return;
    }
    if (level == g_ui_display.backlight) {
        return;
    }
    const DisplayInfo &i = g_ui_display.info;
    if (g_ui_display.local_present && (i.kind == 1 || i.kind == 2) && i.backlight_steps != 0) {
        // The board switches the display backlight with its panel power: the level is kept.
        g_ui_display.backlight = static_cast<u16>(level < i.backlight_steps ? level : i.backlight_steps);
    }
    if (g_ui_display.remote_present) {
        uimsg_send_display_control(1, static_cast<u8>(level));
        g_ui_display.backlight = static_cast<u16>(level);
    }
}

u16 uisvc_backlight_current(void) { return g_ui_display.backlight; }
u16 uisvc_backlight_parked(void) { return g_ui_display.parked; }

void uimsg_send_display_control(u32 op, u8 value) {
    send_control(UIMSG_DISPLAY_CONTROL, op, value, UiLinkAddress::OWN, 0);
}
void uimsg_send_display_control_reply(u32 op, u8 value) {
    send_control(UIMSG_DISPLAY_CONTROL_REPLY, op, value, UiLinkAddress::OWN, 0);
}
void uimsg_send_display_op8(u8 value) { uimsg_send_display_control(8, value); }

void uisvc_on_display_control(const TaskMessage *msg) {
    const u32 op = uimsg_u32(msg, 12);
    const u8 value = uimsg_u8(msg, 16);
    switch (op) {
    case 0:
        switch (value) {
        case 0: uisvc_apply_display_level(); break;
        case 1:
            uisvc_set_backlight(0);
            uisvc_display_detach();
            break;
        case 2: uisvc_display_output_resume(); break;
        case 3: uisvc_display_output_suspend(); break;
        default: break;
        }
        break;
    case 1: uisvc_set_backlight(value); break;
    case 2:
        if (value <= 3 && g_ui_display.local_present) {
            hal_display_step(value);
        }
        break;
    case 3:
        // Only a unit with its own display has a contrast register; a unit without one (a board
        // without the display link) records the request and ignores it.
        if (g_ui_display.local_present && display_started()) {
            hal_display_set_contrast_raw(static_cast<s8>(value));
        } else {
            evlog_record_input(UISVC_DISPLAY_EVLOG_NO_LOCAL, __builtin_return_address(0), value, 0);
        }
        break;
    case 4: uisvc_display_flush(); break;
    case 5: uimsg_send_display_control_reply(1, static_cast<u8>(hal_board_status_byte())); break;
    case 6: hal_aux_output(value != 0 ? 1 : 0); break;
    default: break;
    }
}

void uisvc_on_display_control_reply(const TaskMessage *msg) { (void)msg; }

void uisvc_on_panel_request(const TaskMessage *msg) {
    const u32 op = uimsg_u32(msg, 12);
    const u8 value = uimsg_u8(msg, 16);
    switch (op) {
    case 0: uimsg_send_panel_reply(uimsg_dest_node(msg), uimsg_u8(msg, 9), 0, 0); break;
    case 1: hal_aux_output(value); break;
    case 2: hal_nop_panel(value, 0); break;
    case 3: hal_nop_panel(value, 1); break;
    default: break;
    }
}

void uimsg_send_panel_reply(u8 node, u8 sub, u32 value, u8 reading) {
    TaskMessage *m = uisvc_link_alloc(UIMSG_PANEL_REPLY, UISVC_DISPLAY_CONTROL_BYTES);
    u8 *b = reinterpret_cast<u8 *>(m);
    uisvc_link_address(b, UiLinkAddress::TO_NODE, node, nullptr);
    b[9] = sub;
    be32_put(b + 12, value);
    b[16] = reading;
    uisvc_link_send(m);
}

void uisvc_backlight_remote_hook(u32) {}  // nothing to tell a remote backlight in this build
