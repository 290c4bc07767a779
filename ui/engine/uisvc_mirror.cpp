// ui/engine/uisvc_mirror.cpp
#include "ui/engine/uisvc_mirror.h"

#include <algorithm>
#include <cstring>

#include "BaseLibrary/rle.h"
#include "hooks/evlog.h"
#include "hooks/heap.h"
#include "platform/byteorder.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/uisvc_display.h"
#include "ui/engine/uisvc_link.h"
#include "ui/screens/scr_display.h"

namespace {

struct Mirror {
    u8 allocated = 0;
    u8 first_frame = 0;
    u8 refresh_due = 0;
    u16 received = 0;
    u8 complete = 0;
    u16 width = 0;
    u16 pages = 0;
    u32 size = 0;        // S
    u32 work = 0;        // W
    u8 *current = nullptr;
    u8 **rows = nullptr;
    u8 *previous = nullptr;
    u8 *a = nullptr;
    u8 *b = nullptr;
    Timer *timer = nullptr;
};
Mirror g_mirror;

bool remote_mirroring() { return ui_is_main_unit() == 0 && ui_frame_mirroring_enabled() != 0; }

void tick_post(void *) { uisvc_mirror_tick(); }

}  // namespace

void uisvc_mirror_alloc(void) {
    Mirror &m = g_mirror;
    if (m.allocated != 0) {
        return;
    }
    u16 width = 0;
    u16 pages = 0;
    uisvc_display_geometry(nullptr, &width, nullptr, &pages, nullptr);
    const u16 size = static_cast<u16>(pages * width);
    if (size == 0) {
        return;
    }
    m.width = width;
    m.pages = pages;
    m.size = size;
    m.work = (static_cast<u32>(size) * 257) / 256 + 1;
    m.current = static_cast<u8 *>(mem_calloc(1, m.size));
    m.rows = static_cast<u8 **>(mem_calloc(pages, sizeof(u8 *)));
    m.previous = static_cast<u8 *>(mem_calloc(1, m.size));
    m.a = static_cast<u8 *>(mem_calloc(1, m.work));
    m.b = static_cast<u8 *>(mem_calloc(1, m.work));
    for (u32 p = 0; p < pages; ++p) {
        m.rows[p] = m.current + p * width;
    }
    m.allocated = 1;
    if (m.timer == nullptr) {
        m.timer = tmr_create_callback(uisvc_mirror_timer_expired);
        uisvc_mirror_timer_restart();
    }
}

u32 uisvc_mirror_allocated(void) { return g_mirror.allocated; }
u32 uisvc_mirror_frame_size(void) { return g_mirror.allocated != 0 ? g_mirror.size : 0; }
const u8 *uisvc_mirror_current(void) { return g_mirror.allocated != 0 ? g_mirror.current : nullptr; }
u32 uisvc_mirror_first_frame_received(void) { return g_mirror.first_frame; }
u32 uisvc_mirror_refresh_due(void) { return g_mirror.refresh_due; }

void ui_install_mirror_hook(void) {
    scr_display_set_update_cb([](const DisplayGeometry *screen, u32, u32) {
        uisvc_mirror_capture(screen);
    });
}

void uisvc_mirror_capture(const DisplayGeometry *screen) {
    Mirror &m = g_mirror;
    if (m.allocated == 0 || screen == nullptr || screen->framebuffer == nullptr) {
        return;
    }
    // The frame keeps its own size: a screen of other dimensions fills what overlaps.
    const u32 pages = std::min<u32>(screen->pages, m.pages);
    const u32 width = std::min<u32>(screen->width, m.width);
    for (u32 p = 0; p < pages; ++p) {
        std::memcpy(m.rows[p], screen->framebuffer + p * screen->width, width);
    }
    uisvc_mirror_send_frame();
}

TaskMessage *uisvc_mirror_build_frame(void) {
    Mirror &m = g_mirror;
    if (m.allocated == 0) {
        return nullptr;
    }
    u8 full = 0;
    if (ui_get_mode() == UISVC_UI_MODE_HALT || m.refresh_due != 0) {
        m.refresh_due = 0;
        std::memset(m.previous, 0, m.size);
        full = 1;
    }
    bool changed = false;
    for (u32 i = 0; i < m.size; ++i) {
        m.a[i] = static_cast<u8>(m.current[i] ^ m.previous[i]);
        m.previous[i] = m.current[i];
        changed = changed || m.a[i] != 0;
    }
    if (!changed) {
        return nullptr;
    }
    const u32 n = rle_encode(m.a, m.b, m.size);
    if (n > UISVC_MIRROR_DATA_MAX) {
        // The remote head keeps its picture until a frame fits; the next one starts afresh.
        evlog_record(UISVC_MIRROR_EVLOG_NO_FIT, __builtin_return_address(0), n, 0);
        m.refresh_due = 1;
        return nullptr;
    }
    TaskMessage *msg = uisvc_link_alloc(UIMSG_MIRROR_FRAME, UISVC_MIRROR_FRAME_BYTES);
    u8 *bytes = reinterpret_cast<u8 *>(msg);
    uisvc_link_address(bytes, UiLinkAddress::OWN_SUB, 0, nullptr);
    bytes[12] = full;
    bytes[13] = 1;
    bytes[14] = 1;
    be16_put(bytes + 16, static_cast<u16>(n));
    std::memcpy(bytes + UISVC_MIRROR_DATA_AT, m.b, n);
    return msg;
}

void uisvc_mirror_send_frame(void) {
    if (ui_frame_mirroring_enabled() == 0 || ui_is_main_unit() == 0) {
        return;
    }
    if (TaskMessage *msg = uisvc_mirror_build_frame()) {
        uisvc_link_send(msg);
    }
}

void uisvc_mirror_on_frame(const TaskMessage *msg) {
    Mirror &m = g_mirror;
    if (m.allocated == 0 || msg == nullptr || msg->length < UISVC_MIRROR_DATA_AT) {
        return;
    }
    const u8 *bytes = reinterpret_cast<const u8 *>(msg);
    if (bytes[14] != 1) {
        // Frames are never split by this system's sources.
        evlog_record_input(UISVC_MIRROR_EVLOG_SPLIT, __builtin_return_address(0), bytes[13],
                           bytes[14]);
        return;
    }
    // The data is bounded by the message, by what a frame message carries and by buffer A.
    const u32 claimed = be16_get(bytes + 16);
    const u32 n = std::min({claimed, static_cast<u32>(msg->length) - UISVC_MIRROR_DATA_AT,
                            UISVC_MIRROR_DATA_MAX, m.work});
    if (n != claimed) {
        evlog_record_input(UISVC_MIRROR_EVLOG_TOO_LONG, __builtin_return_address(0), claimed, n);
    }
    std::memcpy(m.a, bytes + UISVC_MIRROR_DATA_AT, n);
    m.received = static_cast<u16>(n);
    m.complete = 1;

    u32 produced = m.size;
    std::memset(m.b, 0, m.size);
    const u32 consumed = rle_decode(m.a, m.b, m.received, &produced);
    if (consumed != m.received) {
        evlog_record_input(UISVC_MIRROR_EVLOG_CONSUMED, __builtin_return_address(0), consumed,
                           m.received);
    }
    if (produced != m.size) {
        evlog_record_input(UISVC_MIRROR_EVLOG_PRODUCED, __builtin_return_address(0), produced,
                           m.size);
    }
    if (bytes[12] != 0) {
        std::memset(m.previous, 0, m.size);
    }
    for (u32 i = 0; i < m.size; ++i) {
        m.b[i] = static_cast<u8>(m.b[i] ^ m.previous[i]);
        m.rows[i / m.width][i % m.width] = m.b[i];
        m.previous[i] = m.b[i];
    }
    uisvc_display_blit_pages(m.rows, m.pages, m.width);
    if (m.refresh_due != 0) {
        m.refresh_due = 0;
        uisvc_mirror_timer_restart();
    }
    m.received = 0;
    m.first_frame = 1;
}

void uisvc_mirror_reset_view(void) {
    Mirror &m = g_mirror;
    if (m.allocated == 0) {
        return;
    }
    std::memset(m.previous, 0, m.size);
    uisvc_display_blit_pages(m.rows, m.pages, m.width);
}

void uisvc_mirror_timer_restart(void) {
    Mirror &m = g_mirror;
    if (m.timer == nullptr || tmr_is_valid(m.timer) == 0) {
        return;
    }
    tmr_stop(m.timer);
    tmr_start(m.timer, remote_mirroring() ? UISVC_MIRROR_REMOTE_PERIOD_MS : UISVC_MIRROR_PERIOD_MS);
}

void uisvc_mirror_timer_expired(void) { msg_post_call(TASK_UIMMI_ENGINE, tick_post); }

void uisvc_mirror_tick(void) {
    Mirror &m = g_mirror;
    if (remote_mirroring() && m.refresh_due != 0) {
        uisvc_display_flush();  // no frame came during the period
    }
    m.refresh_due = 1;
    uisvc_mirror_timer_restart();
}

void uisvc_mirror_stop_timer(void) {
    if (g_mirror.timer != nullptr) {
        tmr_delete(&g_mirror.timer);
    }
}
