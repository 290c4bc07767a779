// ui/engine/uisvc_selector.cpp: the rotary selectors: HAL changes into selector events, the remote
// head's inventory and position requests, and a main unit's handling of the events.
#include "ui/engine/uisvc_selector.h"

#include "board/hal.h"
#include "board/platform_table.h"
#include "runtime/task.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_engine_ops.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_light.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uisvc_link.h"
#include "ui/screens/scr_messages.h"

namespace {

constexpr u32 SELECTORS = 2;
constexpr u8 FITTED_HERE = 0x1;
constexpr u8 FITTED_REMOTE = 0x2;
constexpr u32 SELECTOR0_POSITIONS = 16;
constexpr u8 CHANGED_NODE = 3;  // 0x1C5D's destination node

struct SelectorEntry {
    u8 flags;
    u8 positions;
    u8 option;
};

struct SelectorState {
    u8 reported;
    u8 stored;
    u8 override_on;
    u8 mode;
    u8 configured;
    u8 disabled;
};

SelectorEntry g_entry[SELECTORS];
SelectorState g_sel[SELECTORS];
u8 g_relative;

void send_changed(void) {
    alignas(8) u8 b[16] = {};
    const u8 own = board_local_platform();
    uimsg_set_head(b, UIMSG_SELECTOR_CHANGED, sizeof b, UIMSG_KIND_STACK, CHANGED_NODE, 0, own, 0);
    be32_put(b + 12, 2);
    msg_send_copy(TASK_PERS, reinterpret_cast<TaskMessage *>(b));
}

void send_steps(s16 steps) {
    alignas(8) u8 b[20] = {};
    const u8 own = board_local_platform();
    uimsg_set_head(b, UIENG_MSG_SELECTOR_STEPS, sizeof b, UIMSG_KIND_STACK, own, 0, own, 0);
    be32_put(b + 12, ui_selector_step_value());
    be16_put(b + 16, static_cast<u16>(steps));
    msg_send_copy(TASK_UIMMI_ENGINE, reinterpret_cast<TaskMessage *>(b));
}

// The event's position ((stored - 1 + steps) mod 16) + 1 for a relative kind-6 event.
u8 wrapped(u8 stored, s32 steps) {
    s32 p = (static_cast<s32>(stored) - 1 + steps) % static_cast<s32>(SELECTOR0_POSITIONS);
    if (p < 0) {
        p += static_cast<s32>(SELECTOR0_POSITIONS);
    }
    return static_cast<u8>(p + 1);
}

}  // namespace

void uisvc_selectors_init(void) {
    for (u32 i = 0; i < SELECTORS; ++i) {
        g_entry[i] = SelectorEntry{};
        g_sel[i] = SelectorState{};
        g_sel[i].stored = 1;
    }
    g_relative = 0;
    u8 option = 0;
    const u32 p0 = hal_selector_info(0, &option);
    if (p0 != 0) {
        g_entry[0] = SelectorEntry{FITTED_HERE, static_cast<u8>(p0), option};
    }
    const u32 p1 = hal_selector_info(1, nullptr);
    if (p1 != 0) {
        g_entry[1] = SelectorEntry{FITTED_HERE, static_cast<u8>(p1), 0};
    }
    if (uisvc_selector_fitted(0) != 0 || uisvc_selector_fitted(1) != 0) {
        hal_set_selector_callback(uisvc_on_selector_change);
    }
}

u8 uisvc_selector_fitted(u32 index) {
    return index < SELECTORS && (g_entry[index].flags & FITTED_HERE) != 0 ? 1 : 0;
}
u8 uisvc_selector_available(u32 index) {
    return index < SELECTORS && (g_entry[index].flags & (FITTED_HERE | FITTED_REMOTE)) != 0 ? 1 : 0;
}
u8 uisvc_selector_positions(u32 index) { return index < SELECTORS ? g_entry[index].positions : 0; }

void uisvc_selector_set_mode(u32 index, u8 mode) {
    if (index >= SELECTORS) {
        return;
    }
    SelectorState &s = g_sel[index];
    if (s.configured == 0 || (s.mode == 1 && mode == 0)) {
        uisvc_selector_refresh(index, UISVC_SELECTOR_KIND_FIRST);
    }
    s.mode = mode;
    s.configured = 1;
}
u8 uisvc_selector_mode(u32 index) { return index < SELECTORS ? g_sel[index].mode : 0; }
void uisvc_selector_set_disabled(u32 index, u8 disabled) {
    if (index < SELECTORS) {
        g_sel[index].disabled = disabled != 0 ? 1 : 0;
    }
}
void uisvc_selector_set_relative(u8 on) { g_relative = on != 0 && g_entry[0].option != 0 ? 1 : 0; }
u8 uisvc_selector_relative(u32 index) { return index == 0 ? g_relative : 0; }
u8 uisvc_selector_stored(u32 index) { return index < SELECTORS ? g_sel[index].stored : 0; }

void uisvc_selector_refresh(u32 index, u32 kind) {
    if (uisvc_selector_fitted(index) != 0 && uisvc_selector_relative(index) == 0) {
        uimsg_send_selector_event(index, kind, 0, static_cast<u8>(hal_selector_position(index)), 0);
    } else if (index < SELECTORS && (g_entry[index].flags & FITTED_REMOTE) != 0) {
        uimsg_send_selector_request(index, 0, 0, kind);
    }
}

void uisvc_on_selector_change(u32 index, u32 position, u32 direction, u32 steps) {
    if (index >= SELECTORS || uisvc_selector_fitted(index) == 0) {
        return;
    }
    if (position == 0 || position > g_entry[index].positions) {
        return;  // not read yet (the knobs start after the engine): no position to report
    }
    if (uisvc_selector_relative(index) != 0) {
        s32 n = static_cast<s32>(steps & 0x7FFF);
        if (direction == 2) {
            n = -n;
        }
        uimsg_send_selector_event(index, UISVC_SELECTOR_KIND_CHANGE, 1, static_cast<u8>(position),
                                  static_cast<s16>(n));
        return;
    }
    const u32 kind = g_sel[index].reported == 0 ? UISVC_SELECTOR_KIND_FIRST : UISVC_SELECTOR_KIND_CHANGE;
    g_sel[index].reported = 1;
    uimsg_send_selector_event(index, kind, 0, static_cast<u8>(position), 0);
}

void uimsg_send_selector_event(u32 index, u32 kind, u32 relative, u8 position, s16 steps) {
    TaskMessage *m = uisvc_link_alloc(UIMSG_SELECTOR_EVENT, UISVC_SELECTOR_EVENT_BYTES);
    u8 *b = reinterpret_cast<u8 *>(m);
    uisvc_link_address(b, UiLinkAddress::OWN, 0, nullptr);
    be32_put(b + 12, index);
    be32_put(b + 16, kind);
    be32_put(b + 20, relative);
    b[24] = position;
    be16_put(b + 26, static_cast<u16>(steps));
    uisvc_link_send(m);
}

void uimsg_send_selector_request(u32 index, u32 zero, u8 action, u32 kind) {
    TaskMessage *m = uisvc_link_alloc(UIMSG_SELECTOR_REQUEST, UISVC_SELECTOR_REQUEST_BYTES);
    u8 *b = reinterpret_cast<u8 *>(m);
    uisvc_link_address(b, UiLinkAddress::OWN, 0, nullptr);
    be32_put(b + 12, index);
    be32_put(b + 16, zero);
    b[20] = action;
    be32_put(b + 24, kind);
    uisvc_link_send(m);
}

// The selector inventory request; the answers 0x1CB7 reach uisvc_on_selector_report.
void uimsg_send_selector_query(void) {
    TaskMessage *m = uisvc_link_alloc(UIMSG_SELECTOR_QUERY, UIMSG_HEAD_BYTES);
    uisvc_link_address(reinterpret_cast<u8 *>(m), UiLinkAddress::OWN, 0, nullptr);
    uisvc_link_send(m);
}

void uisvc_on_selector_query(const TaskMessage *msg) {
    for (u32 i = 0; i < SELECTORS; ++i) {
        if (uisvc_selector_fitted(i) == 0) {
            continue;
        }
        TaskMessage *m = uisvc_link_alloc(UIMSG_SELECTOR_REPORT, UISVC_SELECTOR_REPORT_BYTES);
        u8 *b = reinterpret_cast<u8 *>(m);
        uisvc_link_address(b, UiLinkAddress::ANSWER, 0, msg);
        be32_put(b + 12, i);
        b[16] = g_entry[i].positions;
        b[17] = g_entry[i].option;
        uisvc_link_send(m);
    }
}

void uisvc_on_selector_report(const TaskMessage *msg) {
    const u32 index = uimsg_u32(msg, 12);
    if (msg->length < UISVC_SELECTOR_REPORT_BYTES || index >= SELECTORS) {
        return;
    }
    g_entry[index].flags |= FITTED_REMOTE;
    g_entry[index].positions = uimsg_u8(msg, 16);
    g_entry[index].option = uimsg_u8(msg, 17);
}

void uisvc_on_selector_request(const TaskMessage *msg) {
    if (msg->length < UISVC_SELECTOR_REQUEST_BYTES || uimsg_u32(msg, 16) != 0) {
        return;
    }
    const u32 index = uimsg_u32(msg, 12);
    if (uimsg_u8(msg, 20) == 0) {
        uimsg_send_selector_event(index, uimsg_u32(msg, 24), 0,
                                  static_cast<u8>(hal_selector_position(index)), 0);
    } else if (uimsg_u8(msg, 20) == 1) {
        hal_selector_resync(index);
    }
}

void uisvc_on_selector_event(const TaskMessage *msg) {
    if (msg->length < UISVC_SELECTOR_EVENT_BYTES) {
        return;
    }
    const u32 index = uimsg_u32(msg, 12);
    const u32 kind = uimsg_u32(msg, 16);
    const u32 relative = uimsg_u32(msg, 20);
    u8 position = uimsg_u8(msg, 24);
    const s16 steps = static_cast<s16>(uimsg_u16(msg, 26));

    if (kind == UISVC_SELECTOR_KIND_SET) {
        if (index == 0) {
            if (relative == 0) {
                uimsg_send_selector_event(0, UISVC_SELECTOR_KIND_CHANGE, 0, position, 0);
            } else {
                position = wrapped(g_sel[0].stored, steps);
                uimsg_send_selector_event(0, UISVC_SELECTOR_KIND_CHANGE, relative, position, steps);
            }
        } else if (index == 1) {
            uimsg_send_selector_event(1, UISVC_SELECTOR_KIND_CHANGE, relative, position, 0);
        } else {
            return;
        }
        g_sel[index].stored = position;
        g_sel[index].override_on = 1;
        return;
    }
    if (kind == UISVC_SELECTOR_KIND_RELEASE) {
        g_sel[0].override_on = 0;
        g_sel[1].override_on = 0;
        uisvc_selector_refresh(1, UISVC_SELECTOR_KIND_CHANGE);
        uisvc_selector_refresh(0, UISVC_SELECTOR_KIND_CHANGE);
        return;
    }
    if (kind == UISVC_SELECTOR_KIND_CHANGE) {
        if (index < SELECTORS && g_sel[index].override_on == 0) {
            g_sel[index].stored = position;
        }
        send_changed();
    }
    if (ui_get_mode() == UI_MODE_UNLOCK || index >= SELECTORS) {
        return;
    }
    SelectorState &s = g_sel[index];
    if (s.override_on != 0) {
        position = s.stored;
    }
    if (s.disabled != 0) {
        return;
    }
    if (kind == UISVC_SELECTOR_KIND_CHANGE) {
        ui_light_restart(1);
    }
    if (s.configured == 0 && !(index == 1 && ui_selector1_configured() != 0)) {
        return;
    }
    if (s.mode == 0) {
        if (relative == 0) {
            ui_selector_event(index, kind, position);
        } else if (ui_get_mode() == UI_MODE_NORMAL) {
            send_steps(steps);
        }
    } else if (kind == UISVC_SELECTOR_KIND_CHANGE) {
        if (scr_selector_notice_enabled() != 0) {
            ShowTimedNotice(UISVC_SELECTOR_NOTICE);
        } else {
            ui_post_event_code6();
        }
    }
}
