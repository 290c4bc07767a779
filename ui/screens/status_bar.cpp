// ui/screens/status_bar.cpp: the status bar.
#include "ui/screens/status_bar.h"

#include <cstring>
#include <initializer_list>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "ui/engine/ui_params.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/uisvc_colour.h"
#include "ui/engine/uisvc_draw_mirror.h"
#include "ui/engine/uisvc_font.h"
#include "ui/engine/uisvc_geometry.h"
#include "ui/engine/uisvc_layout.h"
#include "ui/screens/scr_creators.h"
#include "ui/screens/scr_radio_info.h"
#include "ui/screens/scr_draw.h"
#include "ui/engine/ui_head.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_title_bar.h"
#include "ui/screens/status_ind.h"

#define CALLER __builtin_return_address(0)

const u32 scr_status_bar_order[SCR_STATUS_ORDER] = {13, 23, 3, 21, 14, 26, 8, 2, 25, 22};

namespace {

constexpr u32 RIGHT_ID = 22;  // the last of the bar order, right-aligned

PwWindow *g_bar;
u8 g_blink_phase = 1;
Timer *g_blink_timer;
Timer *g_refresh_timer;
u8 g_register_enabled = 1;
u32 g_width[SCR_STATUS_IDS];
StatusPosition g_position[SCR_STATUS_IDS];

// What the bar's last paint drew: its colours and the tally of its indicators' drawing.
struct Painted {
    bool valid;
    u32 background;
    u32 foreground;
    u32 fold;
};
Painted g_painted;

StatusBar *record(void) {
    return g_bar != nullptr ? reinterpret_cast<StatusBar *>(scr_head(g_bar)) : nullptr;
}

void load_colours(StatusBar *r) {
    r->head.background_colour = scr_pen_role(0, uisvc_layout_entry(24));
    r->head.foreground_colour = scr_pen_role(1, uisvc_layout_entry(25));
}

const PwColour *colour_of(u32 role) { return role == 1 ? &uisvc_ink : &uisvc_paper; }

void destroy_slot(StatusSlot *s) {
    if (s->ops != nullptr && s->object != nullptr) {
        s->ops->destroy(s->object);
    }
    *s = StatusSlot{};
}

void apply_positions(StatusBar *r) {
    for (StatusSlot &s : r->slots) {
        if (s.id != 0 && s.id < SCR_STATUS_IDS && s.ops != nullptr) {
            s.ops->set_position(s.object, g_position[s.id].x, g_position[s.id].y, g_width[s.id]);
        }
    }
}

// Ids drawn while the current head dials: the rest of the bar stays empty.
bool drawn_while_dialling(u32 id) {
    switch (id) {
    case 2: case 5: case 6: case 7: case 13: case 16: case 17: case 18: case 23: return true;
    case 24: case 25: case 26: case 27: case 28: return scr_status_pair_hidden(id) == 0;
    default: return false;
    }
}

void refresh_soon_expired(void) { scr_status_bar_request_refresh(14); }

// The indicators' part of the paint (what they draw, or with draw false only its tally).
u32 draw_indicators(StatusBar *r, PwGC *gc, bool draw) {
    StatusDrawTally tally{2166136261u, draw};
    scr_status_ind_set_tally(&tally);
    const u8 dialling = ui_hs_dial_state(ui_current_head()) != 255;
    const u32 step = scr_info409_counter();
    for (StatusSlot &s : r->slots) {
        if (s.id == 0 || (dialling && !drawn_while_dialling(s.id))) {
            continue;
        }
        gc->pen = colour_of(r->head.foreground_colour);
        if (s.ops != nullptr) {
            s.ops->draw(s.object, gc, step);
        }
    }
    scr_status_ind_set_tally(nullptr);
    return tally.fold;
}

s32 proc(PwEvent *e) {
    if (e == nullptr || e->type != PW_EV_UNLINKED) {
        return 1;
    }
    StatusBar *r = reinterpret_cast<StatusBar *>(scr_head(e->window));
    if (r == nullptr) {
        evlog_record(SCR_STATUS_EVLOG_DESTROY_NO_RECORD, CALLER, 0, 0);
    } else {
        for (StatusSlot &s : r->slots) {
            if (s.id != 0) {
                destroy_slot(&s);
            }
        }
    }
    scr_window_free(e->window);
    if (e->window == g_bar) {
        g_bar = nullptr;
    }
    return 1;
}

}  // namespace

PwWindow *scr_status_bar_create(PwWindow *parent, u32 screen_id, u32, u32) {
    if (g_bar != nullptr) {
        return g_bar;
    }
    if (parent == nullptr) {
        evlog_record(SCR_STATUS_EVLOG_NO_WINDOW, CALLER, screen_id, 0);
        return nullptr;
    }
    UiScreenHead head{};
    head.screen_id = screen_id;
    head.screen_kind = SCR_STATUS_BAR_KIND;
    head.left_key_target = SCR_TARGET_NONE;
    head.right_key_target = SCR_TARGET_NONE;
    const UiStatusBarMetrics m = uisvc_status_bar_metrics(parent);
    const s16 height = static_cast<s16>(uisvc_font_height(parent, SCR_STATUS_FONT) + m.pad_top +
                                        m.pad_bottom);
    PwWindow *w = scr_window_create(parent, 0, 0, parent->width, height, &head, sizeof(StatusBar));
    if (w == nullptr) {
        evlog_record(SCR_STATUS_EVLOG_NO_WINDOW, CALLER, screen_id, 0);
        return nullptr;
    }
    g_bar = w;
    StatusBar *r = record();
    std::memset(r->slots, 0, sizeof r->slots);
    load_colours(r);
    scr_signal_load_numeric();
    scr_status_bar_blink_start();
    std::memset(g_width, 0, sizeof g_width);
    scr_status_bar_layout(w, 0, 0);
    scr_install_handlers(w, scr_status_bar_paint, proc);
    return w;
}

PwWindow *scr_status_bar_window(void) { return g_bar; }
StatusBar *scr_status_bar_record(void) { return record(); }

u8 scr_status_bar_register(u32 id, void *object, const StatusIndicatorOps *ops) {
    StatusBar *r = record();
    if (r == nullptr || g_register_enabled == 0) {
        return 0;
    }
    for (const StatusSlot &s : r->slots) {
        if (s.id == id) {
            return 0;
        }
    }
    for (StatusSlot &s : r->slots) {
        if (s.id == 0) {
            s.id = id;
            s.object = object;
            s.ops = ops;
            return 1;
        }
    }
    fatal(0, 0, CALLER);
}

void scr_status_bar_remove(u32 id) {
    StatusBar *r = record();
    if (r == nullptr) {
        evlog_record(SCR_STATUS_EVLOG_REMOVE_NO_BAR, CALLER, id, 0);
        return;
    }
    for (StatusSlot &s : r->slots) {
        if (s.id == id) {
            destroy_slot(&s);
        }
    }
}

void scr_status_bar_layout(PwWindow *bar, u8 keep, u8 test) {
    if (bar == nullptr) {
        return;
    }
    u32 old[SCR_STATUS_IDS] = {};
    if (keep == 1) {
        std::memcpy(old, g_width, sizeof old);
    }
    std::memset(g_width, 0, sizeof g_width);
    for (u32 id : scr_status_bar_order) {
        g_width[id] = scr_status_ind_width(bar, id);
    }
    if (test != 1) {
        scr_ind9_load_config();
        scr_ind16_load_config();
        scr_ind17_load_config();
        if (scr_ind25_configured() == 0) {
            g_width[25] = 0;
        }
    }
    scr_signal_update_enabled(ui_param_radio_kind_get());
    for (u32 id = 0; id < SCR_STATUS_IDS; ++id) {
        if (g_width[id] == 0 && old[id] != 0) {
            scr_status_ind_remove(id);
        }
    }
    for (u32 id = 0; id < SCR_STATUS_IDS; ++id) {
        if (g_width[id] != 0 && old[id] == 0) {
            scr_status_ind_create(id);
        }
    }
    const s16 below = bar->display != nullptr ? bar->display->height : bar->height;
    const s16 y = static_cast<s16>(uisvc_font_ascent(bar, SCR_STATUS_FONT) +
                                   uisvc_status_bar_metrics(bar).pad_top);
    scr_status_bar_place(g_width, g_position, uisvc_status_bar_metrics(bar).margin, bar->width, y,
                         below);
    StatusBar *r = reinterpret_cast<StatusBar *>(scr_head(bar));
    if (r != nullptr) {
        apply_positions(r);
    }
}

void scr_status_bar_place(u32 width[SCR_STATUS_IDS], StatusPosition position[SCR_STATUS_IDS],
                          s16 margin, s16 bar_width, s16 y, s16 below) {
    const s16 available = static_cast<s16>(bar_width - 2 * margin);
    u32 sum = 0;
    for (u32 id = 0; id < SCR_STATUS_IDS; ++id) {
        sum += width[id];
    }
    if (sum > static_cast<u32>(available)) {
        for (u32 id : {13u, 8u, 3u}) {
            if (width[id] != 0) {
                --width[id];
            }
        }
    }
    for (u32 id = 0; id < SCR_STATUS_IDS; ++id) {
        position[id].y = below;
    }
    s16 x = margin;
    u32 n = 0;
    for (u32 id : scr_status_bar_order) {
        if (width[id] != 0) {
            position[id] = {x, y};
            x = static_cast<s16>(x + static_cast<s16>(width[id]));
            ++n;
        }
    }
    // The spare width is shared between the gaps; with fewer than two indicators there is no
    // gap to share it.
    if (x < available && n >= 2) {
        const u32 spare = static_cast<u32>(available - x);
        u32 k = 0;
        for (u32 i = 0; i + 1 < SCR_STATUS_ORDER; ++i) {
            const u32 id = scr_status_bar_order[i];
            if (width[id] != 0) {
                const s32 shift = static_cast<s32>(spare * k) / static_cast<s32>(n - 1);
                position[id].x = static_cast<s16>(position[id].x + shift);
                ++k;
            }
        }
    }
    position[RIGHT_ID].x = static_cast<s16>(available - static_cast<s16>(width[RIGHT_ID]));
}

void scr_status_bar_relayout(u8 test) {
    if (g_bar != nullptr) {
        scr_status_bar_layout(g_bar, 1, test);
    }
}

void scr_status_bar_request_refresh(u32 id) {
    alignas(8) u8 bytes[SCR_STATUS_REFRESH_BYTES] = {};
    TaskMessage *m = reinterpret_cast<TaskMessage *>(bytes);
    m->length = SCR_STATUS_REFRESH_BYTES;
    m->id = SCR_MSG_STATUS_REFRESH;
    m->kind = 0;
    std::memcpy(msg_body(m), &id, sizeof id);
    msg_send_copy(TASK_UIMMI_ENGINE, m);
}

void scr_status_bar_refresh_indicator(const TaskMessage *message) {
    StatusBar *r = record();
    if (r == nullptr || message == nullptr || message->length < SCR_STATUS_REFRESH_BYTES) {
        return;
    }
    u32 id = 0;
    std::memcpy(&id, reinterpret_cast<const u8 *>(message) + sizeof(TaskMessage), sizeof id);
    for (StatusSlot &s : r->slots) {
        if (s.id == id && id != 0 && s.ops != nullptr) {
            s.ops->refresh(s.object);
        }
    }
}

void scr_status_bar_request_refresh_soon(void) {
    if (g_refresh_timer == nullptr || tmr_is_valid(g_refresh_timer) == 0) {
        g_refresh_timer = tmr_create_callback(refresh_soon_expired);
    }
    if (tmr_is_running(g_refresh_timer) != 0) {
        return;
    }
    scr_status_bar_request_refresh(14);
    tmr_start(g_refresh_timer, SCR_STATUS_REFRESH_SOON_MS);
}

void scr_status_bar_invalidate(void) {
    StatusBar *r = record();
    if (r != nullptr) {
        r->head.repaint_pending = 1;
        scr_request_redraw(g_bar->display, nullptr);
    }
}

void scr_status_bar_blink_repaint(void) {
    StatusBar *r = record();
    if (r == nullptr || g_bar->mapped == 0 || r->head.repaint_pending != 0) {
        return;  // a hidden bar is painted when it is shown again; a marked one is on its way
    }
    PwGC gc{};
    gc.window = g_bar;
    gc.pen = &pw_default_pen;
    if (!g_painted.valid || g_painted.background != r->head.background_colour ||
        g_painted.foreground != r->head.foreground_colour ||
        g_painted.fold != draw_indicators(r, &gc, false)) {
        scr_status_bar_invalidate();
    }
}

void scr_status_bar_repaint_if_dirty(void) {
    StatusBar *r = record();
    if (r != nullptr && r->head.repaint_pending != 0) {
        scr_request_redraw(g_bar->display, nullptr);
    }
}

void scr_status_bar_paint(PwGC *gc) {
    StatusBar *r = gc != nullptr ? reinterpret_cast<StatusBar *>(scr_head(gc->window)) : nullptr;
    if (r == nullptr) {
        return;
    }
    r->head.repaint_pending = 0;
    gc->pen = colour_of(r->head.background_colour);
    scr_clear_window(gc);
    scr_status_record_begin(gc);
    g_painted = Painted{true, r->head.background_colour, r->head.foreground_colour,
                        draw_indicators(r, gc, true)};
    // A mirrored display gets the bar's icons as one text list.
    if (uisvc_draw_mirror_active() != 0) {
        uisvc_text_list_send();
    }
}

// The title bar and the status bar share the top rows: the one shown hides the other.
void scr_status_bar_show(void) {
    scr_title_bar_hide();
    if (g_bar == nullptr) {
        return;
    }
    if (g_bar->mapped == 0) {
        pw_window_map(g_bar);
    }
    pw_window_raise(g_bar);
}

void scr_status_bar_hide(u32) {
    if (g_bar != nullptr && g_bar->mapped != 0) {
        Pw_WindowUnmap(g_bar);
    }
}

void scr_status_bar_destroy(void) {
    if (g_bar != nullptr) {
        pw_window_destroy(g_bar);
    }
}

void scr_status_bar_enable_indicators(void) { g_register_enabled = 1; }
void scr_status_bar_disable_indicators(void) { g_register_enabled = 0; }
u8 scr_status_bar_indicators_enabled(void) { return g_register_enabled; }

s16 scr_status_bar_width(void) { return g_bar != nullptr ? g_bar->width : 0; }
s16 scr_status_bar_height(const PwWindow *) { return g_bar != nullptr ? g_bar->height : 0; }
s16 scr_status_bar_icon_ascent(void) {
    return g_bar != nullptr ? uisvc_font_ascent(g_bar, SCR_STATUS_FONT) : 0;
}
s16 scr_status_bar_pad_top(void) {
    return g_bar != nullptr ? uisvc_status_bar_metrics(g_bar).pad_top : 0;
}
s16 scr_status_bar_margin(void) {
    return g_bar != nullptr ? uisvc_status_bar_metrics(g_bar).margin : 0;
}

void scr_status_bar_blink_start(void) {
    if (g_blink_timer == nullptr || tmr_is_valid(g_blink_timer) == 0) {
        g_blink_timer = tmr_create_callback(scr_status_bar_blink_tick);
    }
    tmr_start_periodic(g_blink_timer, SCR_STATUS_BLINK_MS);
}

void scr_status_bar_blink_stop(void) {
    if (g_blink_timer != nullptr && tmr_is_valid(g_blink_timer) != 0) {
        tmr_delete(&g_blink_timer);
    }
    g_blink_timer = nullptr;
}

void scr_status_bar_blink_tick(void) {
    g_blink_phase = static_cast<u8>(g_blink_phase ^ 1u);
    msg_send_byte(TASK_UIMMI_ENGINE, SCR_MSG_STATUS_BLINK, 0);
}

u8 scr_status_bar_blink_phase(void) { return g_blink_phase; }
u32 scr_status_bar_width_of(u32 id) { return id < SCR_STATUS_IDS ? g_width[id] : 0; }
StatusPosition scr_status_bar_position_of(u32 id) {
    return id < SCR_STATUS_IDS ? g_position[id] : StatusPosition{};
}
