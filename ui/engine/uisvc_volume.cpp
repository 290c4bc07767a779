// ui/engine/uisvc_volume.cpp: the volume level (see uisvc_volume.h).
#include "ui/engine/uisvc_volume.h"

#include "ui/engine/ui_params.h"

#include "board/hal.h"
#include "board/platform.h"
#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "runtime/task.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "storage/nv_store.h"
#include "storage/nvdefer.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/uisvc.h"
#include "ui/engine/uisvc_link.h"

namespace {

struct Volume {
    u8 level = 0;
    u8 minimum = 0;
    u8 knob_base = 0;
    u8 mark = 0;
};
Volume g;

u8 g_nv_held[1];
NvSpacedItem g_nv{UISVC_VOLUME_NV_ITEM, 1, g_nv_held, TASK_UIMMI_ENGINE};
bool g_nv_registered;

void nv_flush(void) { nvdefer_spaced_flush(&g_nv); }

void nv_store_level(u8 level) {
    if (!g_nv_registered) {
        g_nv_registered = true;
        nvdefer_register(nv_flush);
    }
    nvdefer_spaced_write(&g_nv, &level);
}

u32 db2_field(u32 id, u8 bits, u32 fallback) {
    return db_is_open(2) ? db_read_field(nullptr, id, 0, 0, bits, false, false) : fallback;
}

}  // namespace

u8 uisvc_volume_scale(u32 step) {
    if (step > 20) {
        evlog_record(UISVC_EVLOG_VOLUME_SCALE, SYS_HERE(), step, 0);
    }
    // step x 12.75 to the nearest integer, halves away from zero: (step x 51 + 2) / 4.
    const u32 level = (step * 51u + 2u) / 4u;
    return static_cast<u8>(level > 255 ? 255 : level);
}

void uisvc_volume_init(void) {
    if (board_cap_query_b() != 0) {
        return;  // the board controls its level itself
    }
    g.minimum = static_cast<u8>(db2_field(UISVC_VOLUME_FIELD_MINIMUM, 8, 0));
    g.knob_base = uisvc_volume_scale(
        db2_field(UISVC_VOLUME_FIELD_KNOB_BASE, 16, UISVC_VOLUME_KNOB_BASE_DEFAULT));
    // A head redraw loads the settings again: a level step still held for the flash (the
    // minute between writes) is the stored level, not the older one NV holds.
    u8 stored = 0;
    (void)nvdefer_spaced_read(&g_nv, &stored);
    g.level = stored < g.minimum ? g.minimum : stored;
    (void)uisvc_volume_maybe_send(0, ui_is_main_unit());
    uisvc_volume_knob_start(g.minimum, g.knob_base);
}

u8 uisvc_volume_step(u8 up) {
    u8 next = 0;
    if (up != 0) {
        next = 255 - g.level <= 19 ? 255 : static_cast<u8>(g.level + UISVC_VOLUME_STEP);
    } else {
        next = g.level <= g.minimum || g.level - g.minimum <= 19
                   ? g.minimum
                   : static_cast<u8>(g.level - UISVC_VOLUME_STEP);
    }
    if (next == g.level) {
        return next;
    }
    g.level = next;
    nv_store_level(next);
    (void)uisvc_volume_maybe_send(1, ui_is_main_unit());
    return next;
}

void uisvc_volume_send(u8 level) {
    u8 node = UISVC_VOLUME_NO_HEAD;
    if (board_cap_query_b() != 0 || ui_is_main_unit() == 0 || ui_level_head_node(&node) == 0) {
        return;
    }
    const u8 own = board_local_platform();
    TaskMessage *m = uimsg_heap_new(uimsg_1cbf::ID, uimsg_1cbf::BYTES, own, 0, own,
                                    board_local_sub_id());
    u8 *b = reinterpret_cast<u8 *>(m);
    b[uimsg_1cbf::HEAD] = node;
    b[uimsg_1cbf::LEVEL] = level;
    msg_send(TASK_PERS, uimsg_1cbf::ID, m);
}

void uisvc_volume_send_current(void) { uisvc_volume_send(g.level); }

u32 uisvc_volume_maybe_send(u32 value, u32 send) {
    const u32 state = ui_param_radio_kind_get();  // the start-up report's operating state
    if ((state <= 2 || state == 5) && send != 0 && ui_is_main_unit() != 0) {
        uisvc_volume_send_current();
    }
    return value;
}

void uisvc_volume_on_report(const TaskMessage *msg) {
    g.level = uimsg_u8(msg, uimsg_1d12::LEVEL);
    (void)uisvc_volume_maybe_send(uimsg_u32(msg, uimsg_1d12::SOURCE),
                                  uimsg_src_node(msg) == board_local_platform() ? 1 : 0);
}

void uisvc_volume_knob_start(u8 minimum, u8 base) {
    hal_request_volume(minimum, base, uisvc_volume_knob_report);
}

void uisvc_volume_knob_report(u32 level, u32 kind) {
    if (kind > 1) {
        return;
    }
    const u8 own = board_local_platform();
    const u8 sub = board_local_sub_id();
    TaskMessage *m = uimsg_heap_new(uimsg_1d12::ID, uimsg_1d12::BYTES, own, sub, own, sub);
    u8 *b = reinterpret_cast<u8 *>(m);
    b[uimsg_1d12::LEVEL] = static_cast<u8>(level);
    uimsg_put32(b + uimsg_1d12::SOURCE, kind);
    msg_send(TASK_PERS, uimsg_1d12::ID, m);
}

void uisvc_mark_set(void) { g.mark = 1; }
u8 uisvc_mark(void) { return g.mark; }

u8 ui_level_head_node(u8 *node) {
    // The current head, else the registered head of the lowest slot.
    if (ui_current_head_node(node) != 0 || ui_head_count_get() != 0) {
        return 1;
    }
    *node = UISVC_VOLUME_NO_HEAD;
    return 0;
}


u8 uisvc_volume_level(void) { return g.level; }
u8 uisvc_volume_minimum(void) { return g.minimum; }
void uisvc_volume_reset_for_tests(void) {
    g = Volume{};
    g_nv = NvSpacedItem{UISVC_VOLUME_NV_ITEM, 1, g_nv_held, TASK_UIMMI_ENGINE};
    g_nv_registered = false;
}
