// ui/engine/ui_selectors.cpp
#include "ui/engine/ui_selectors.h"

#include <cstring>

#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "ui/engine/ui_call_status.h"
#include "ui/engine/ui_config.h"
#include "ui/engine/ui_data_state.h"
#include "ui/engine/ui_emerg.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_key_lock.h"
#include "ui/engine/ui_params.h"
#include "ui/engine/ui_util.h"
#include "ui/engine/uimsg_send.h"
#include "ui/engine/uisvc.h"
#include "ui/engine/uisvc_selector.h"
#include "ui/engine/uisvc_vann.h"

namespace {

constexpr u32 SELECTOR_DB = 1;
constexpr u32 FIELD_KIND_0 = 0x1DC01;
constexpr u32 FIELD_KIND_1 = 0x1DC02;
constexpr u32 FIELD_LIST_3 = 0x1DC04;
constexpr u32 FIELD_FUNCTION_1 = 0x1DC05;
constexpr u32 FIELD_FUNCTION_0 = 0x1DC06;
constexpr u32 FIELD_LIST_11 = 0x1DC07;
constexpr u32 FIELD_SELECTION = 0x1DC08;
constexpr u32 FIELD_WITH_HOOKS = 0x2261B;
// The radio side's head-state message 0x1C7E carries the selectors' start (kind 3: selector 0
// acts on change, with hooks) and selector 0's requests (kind 2: position, list value).
constexpr u32 HEAD_STATE_SELECTOR_REQUEST = 2;
constexpr u32 HEAD_STATE_SELECTORS_START = 3;
// The user functions that selector 1 sends (0x1C5B; its word 16: 0 pressed, 1 released).
constexpr u32 USER_FUNCTION_3 = 3;
constexpr u32 USER_FUNCTION_14 = 14;
constexpr u32 FIELD_SELECTION_A = 0x11002;  // by instance: 0 for a usable selection
constexpr u32 FIELD_SELECTION_B = 0x11006;  // by instance: not 0 for a usable selection
constexpr u8 INHIBIT_BIT = 2;

SelectorState g_sel[2];

struct Engine {
    u8 enabled = 0;
    u8 request_pending = 0;
    u8 list_value_valid = 0;
    u8 busy0 = 0;
    u8 busy1 = 0;
    u8 link_state = 2;
    u32 pending_event = 4;
    u16 list3[3] = {1, 1, 1};
    u16 list11[3] = {1, 1, 1};
    u16 selection = 0;
};
Engine g;

// A radio without its programming still reaches operation: the selectors then have no
// function (recorded, at most once a minute).
bool db_ready(u32 id) {
    if (db_is_open(SELECTOR_DB)) {
        return true;
    }
    evlog_record_input(UI_SELECTOR_EVLOG_NO_CONFIG, SYS_HERE(), id, 0);
    return false;
}

u32 field(u32 id, u16 element = 0) {
    return db_ready(id) ? db_read_field(nullptr, id, 0, element, 16, false, false) : 0;
}

void read_list(u32 id, u16 out[3]) {
    const u8 n = db_ready(id) ? db_field_element_count(nullptr, id, 0) : 0;
    for (u16 i = 0; i < 3; ++i) {
        out[i] = i < n ? static_cast<u16>(db_read_field(nullptr, id, 0, i, 16, false, false)) : 1;
    }
}

u32 function_of(u32 index, u32 code) {
    static constexpr u8 S0[] = {0, 7, 1, 4, 2, 3, 6};
    static constexpr u8 S1[] = {0, 9, 8, 12, 3, 11, 10, 5, 2, 2};
    if (index == 0) {
        return code < sizeof S0 ? S0[code] : 0;
    }
    return code < sizeof S1 ? S1[code] : 0;
}

u32 kind_of(u32 index, u32 value, u32 function) {
    if (value == 2 || (value == 3 && function != 0)) {
        evlog_record_input(UI_SELECTOR_EVLOG_KIND, SYS_HERE(), index, value);
    }
    return value == 1 ? 1 : value == 4 ? 3 : 2;
}

u32 busy0_query(SelectorState *) { return g.busy0 == 0 ? 1 : 0; }
u32 busy1_query(SelectorState *) { return g.busy1 == 0 ? 1 : 0; }

u32 general_gate(SelectorState *) {
    if (ui_emerg_active() != 0) {
        return 2;
    }
    if (ui_busy_any() != 0) {
        return 1;
    }
    return ui_param_display_mode_is_2() != 0 ? 2 : 0;
}

u32 refusal_gate(SelectorState *) { return ui_param_display_mode_is_2() != 0 ? 2 : 0; }

u16 list3_at(u8 position) { return position >= 1 && position <= 3 ? g.list3[position - 1] : 1; }

void send_request(u8 position, u16 list_value) {
    g.request_pending = 1;
    msg_send_byte(TASK_UIMMI_ENGINE, UI_SELECTOR_MSG_REQUEST, 0);
    uimsg_send_1c7e_to(board_local_platform(), position, list_value, HEAD_STATE_SELECTOR_REQUEST);
    if (g.link_state == 0) {
        g.link_state = 1;
    }
}

u32 selector0_request(SelectorState *s) {
    if (g.request_pending != 0) {
        return 0;
    }
    if (ui_inhibit_a_allows(INHIBIT_BIT) == 0 || ui_inhibit_b_allows(INHIBIT_BIT) == 0) {
        return 0;
    }
    uisvc_vann_forget_channel();  // the channel it brings counts as changed
    const u16 list_value = g.list_value_valid != 0 ? list3_at(g_sel[1].position) : 0;
    send_request(s->position, list_value);
    return 1;
}

u32 selector1_list_value(SelectorState *s) {
    uisvc_vann_forget_channel();  // the channel it brings counts as changed
    if (s->value == 0) {
        g.pending_event = 4;
    }
    g.list_value_valid = 1;
    if (ui_selector0_is_function7() != 0) {
        ui_selector_event(0, g.pending_event, 0);
    } else {
        send_request(0, list3_at(s->position));
    }
    g.pending_event = 4;
    return 1;
}

u32 selector1_fn12(SelectorState *s) {
    ui_key_lock_user_set(s->position == 3 ? 1 : 0, 1);
    if (g.link_state == 2) {
        uimsg_send_1c5b(USER_FUNCTION_3, s->position != 1 ? 1 : 0, 0);
    }
    return 1;
}

u32 selector1_fn9(SelectorState *s) {
    uimsg_send_1c5b(USER_FUNCTION_14, s->position == 3 ? 1 : 0, 0);
    if (s->announce != 0) {
        UiPostEvent(s->position == 3 ? 0 : 1, 37, 0);
    }
    return 1;
}

u32 selector1_fn8(SelectorState *s) {
    ui_key_lock_user_set(s->position == 2 ? 0 : 1, 1);
    return 1;
}

u32 selector1_fn10(SelectorState *s) {
    switch (s->position) {
    case 1:
        ui_key_lock_user_set(1, 0);
        ui_data_state_set(0);
        break;
    case 2:
        ui_key_lock_user_set(0, 0);
        ui_data_state_set(2);
        break;
    default:
        ui_key_lock_user_set(1, 0);
        ui_data_state_set(1);
        break;
    }
    return 1;
}

void announce_step(SelectorState *s) {
    if (s->position != s->acked_position) {
        uisvc_vann_forget_channel();
    }
    if (ui_param_radio_kind_not_1() != 0 || s->announce != 0) {
        uisvc_vann_channel_if_changed(1);
    }
}

u32 selector1_fn11(SelectorState *s) {
    const u16 v = s->position >= 1 && s->position <= 3 ? g.list11[s->position - 1] : 1;
    announce_step(s);
    uimsg_send_1c5b(v != 0 ? 1 : 0, s->announce, static_cast<u8>(g.selection));
    if (v != 0 && !ui_selection_usable(g.selection)) {
        ui_inhibit_a_set(INHIBIT_BIT);
        ui_inhibit_b_set(INHIBIT_BIT);
    } else {
        ui_inhibit_a_clear(INHIBIT_BIT);
        ui_inhibit_b_clear(INHIBIT_BIT);
    }
    return 1;
}

void start_selector0(SelectorState *s, u32 with_hooks) {
    s->positions = 16;
    s->function = function_of(0, field(FIELD_FUNCTION_0));
    s->kind = kind_of(0, field(FIELD_KIND_0), s->function);
    s->acts_on_change = s->kind == 1 && s->function != 0 ? 1 : 0;
    if (with_hooks != 0 && s->function == 7) {
        s->action = selector0_request;
        s->busy = busy1_query;
        s->gate = general_gate;
        s->with_hooks = 1;
    }
    // The input service: positions come to the engine; an endless selector 0 for kind 3; a
    // selector without a function reports nothing.
    uisvc_selector_set_mode(0, 0);
    uisvc_selector_set_relative(s->kind == 3 ? 1 : 0);
    uisvc_selector_set_disabled(0, s->function == 0 ? 1 : 0);
}

void start_selector1(SelectorState *s, u32 with_hooks) {
    s->positions = 3;
    if (uisvc_selector_fitted(1) != 0) {
        s->function = function_of(1, field(FIELD_FUNCTION_1));
        s->kind = kind_of(1, field(FIELD_KIND_1), s->function);
    }
    if (with_hooks != 0) {
        s->busy = busy1_query;
        s->gate = general_gate;
        s->acts_on_change = 1;
        switch (s->function) {
        case 0:
            s->kind = 0;
            s->acts_on_change = 0;
            s->busy = nullptr;
            break;
        case 3:
            s->action = selector1_list_value;
            s->acts_on_change = s->kind == 1 ? 1 : 0;
            s->busy = busy0_query;
            s->with_hooks = 1;
            break;
        case 8:
            s->action = selector1_fn8;
            s->gate = refusal_gate;
            s->busy = nullptr;
            break;
        case 9: s->action = selector1_fn9; break;
        case 10: s->action = selector1_fn10; break;
        case 11:
            read_list(FIELD_LIST_11, g.list11);
            g.selection = static_cast<u16>(field(FIELD_SELECTION) - 1);
            s->action = selector1_fn11;
            s->list_function = 1;
            break;
        case 12: s->action = selector1_fn12; break;
        default:
            s->acts_on_change = 0;
            s->busy = nullptr;
            break;
        }
    }
    uisvc_selector_set_mode(1, 0);
    uisvc_selector_set_disabled(1, s->function == 0 ? 1 : 0);
}

bool index_ok(u32 index) {
    if (index < 2) {
        return true;
    }
    evlog_record(UI_SELECTOR_EVLOG_INDEX, SYS_HERE(), index, 0);
    return false;
}

void timer_expired_0(void) {
    msg_post_call(TASK_UIMMI_ENGINE, [](void *) { ui_selector_event(0, 5, 0); });
}
void timer_expired_1(void) {
    msg_post_call(TASK_UIMMI_ENGINE, [](void *) { ui_selector_event(1, 5, 0); });
}

}  // namespace

void ui_selector_start(u32 index, u8 value, u32 with_hooks) {
    if (!index_ok(index)) {
        return;
    }
    SelectorState *s = &g_sel[index];
    Timer *timer = s->timer;
    *s = SelectorState{};
    s->timer = timer;
    s->index = index;
    s->value = value;
    if (index == 0) {
        start_selector0(s, with_hooks);
    } else {
        start_selector1(s, with_hooks);
    }
    if (s->acts_on_change != 0) {
        s->value = 1;
    }
}

void ui_selectors_link(void) {
    SelectorState &s0 = g_sel[0];
    SelectorState &s1 = g_sel[1];
    if (s0.busy == busy1_query && s1.busy == busy0_query) {
        s0.busy = s1.busy;
    }
    if (s1.function == 3) {
        read_list(FIELD_LIST_3, g.list3);
        if (s1.value != 0 && s0.function == 7) {
            s0.value = 0;
        }
    }
    g.link_state = s0.function == 7 && s0.value != 0 ? 0 : 2;
}

void ui_selectors_start(u32 with_hooks) {
    u8 value = 0;
    if (with_hooks != 0 && ui_param_op_value_test() == 0) {
        value = ui_config_field(FIELD_WITH_HOOKS, 1, 0) != 0 ? 1 : 0;
    }
    ui_selector_start(1, value, with_hooks);
    ui_selector_start(0, value, with_hooks);
    ui_selectors_link();
    if (g_sel[0].function == 7 && g_sel[0].acts_on_change != 0) {
        ui_inhibit_a_set(INHIBIT_BIT);
    } else {
        ui_inhibit_a_clear(INHIBIT_BIT);
    }
    if (g_sel[1].function == 3 && g_sel[1].acts_on_change != 0) {
        ui_inhibit_b_set(INHIBIT_BIT);
    } else {
        ui_inhibit_b_clear(INHIBIT_BIT);
    }
    uimsg_send_1c7e_to(board_local_platform(), g_sel[0].acts_on_change, static_cast<u16>(with_hooks),
                       HEAD_STATE_SELECTORS_START);
    g.enabled = 1;
    uisvc_selector_refresh(0, UISVC_SELECTOR_KIND_FIRST);
    uisvc_selector_refresh(1, UISVC_SELECTOR_KIND_FIRST);
}

void ui_selector_event(u32 index, u32 kind, u32 position) {
    if (g.enabled == 0) {
        return;
    }
    if (!index_ok(index)) {
        return;
    }
    SelectorState *s = &g_sel[index];
    if (index == 0 ? !(kind == 4 || uisvc_selector_available(0) != 0)
                   : uisvc_selector_available(1) == 0) {
        return;
    }
    u32 p = position > s->positions ? 1 : position;
    if (p == 0) {
        p = s->position;
        if (p == 0) {
            if (kind == 3 || kind == 4) {
                s->deferred = 1;
                return;
            }
            p = 1;
        }
    }
    s->position = static_cast<u8>(p);
    s->last_event = kind;
    if (kind == 2) {
        s->announce = 1;
        s->changed = 1;
    }
    if ((s->acts_on_change != 0 && s->acked_position != 0 && s->acked_position != s->position) ||
        kind == 3 || kind == 4 || kind == 5 || s->list_function != 0) {
        s->changed = 1;
    }
    if (s->deferred != 0) {
        s->deferred = 0;
        s->changed = 1;
    }
    if (s->started == 0) {
        if (s->busy != nullptr && s->busy(s) != 0) {
            return;
        }
        s->started = 1;
        if (s->value != 0) {
            s->changed = 1;
        }
    }
    if (s->gate != nullptr && s->gate(s) != 0) {
        return;  // the change stays pending
    }
    if (s->changed != 0 && s->action != nullptr) {
        if (s->action(s) != 0) {
            s->changed = 0;
            s->announce = 0;
            s->acked_position = s->position;
        }
    }
}

u8 ui_selector_position(u32 index) { return index_ok(index) ? g_sel[index].position : 1; }
SelectorState *ui_selector_state(u32 index) { return index_ok(index) ? &g_sel[index] : nullptr; }

void ui_selectors_reevaluate(u32 kind) {
    // The kind rides in the payload of the deferred call.
    void *p = msg_alloc_call(
        TASK_UIMMI_ENGINE,
        [](void *payload) {
            u32 k = 0;
            std::memcpy(&k, payload, sizeof k);
            ui_selector_event(0, k, 0);
            ui_selector_event(1, k, 0);
        },
        sizeof kind);
    std::memcpy(p, &kind, sizeof kind);
    msg_post(TASK_UIMMI_ENGINE);
}

void ui_selectors_reevaluate_1(void) { ui_selectors_reevaluate(1); }

void ui_selector_timer_start(u32 index) {
    if (!index_ok(index)) {
        return;
    }
    SelectorState &s = g_sel[index];
    if (s.timer == nullptr || tmr_is_valid(s.timer) == 0) {
        s.timer = tmr_create_callback(index == 0 ? timer_expired_0 : timer_expired_1);
    }
    tmr_start(s.timer, UI_SELECTOR_TIMER_MS);
}

void ui_selector_answer(u8 done) {
    if (done != 0) {
        g.request_pending = 0;
        g.list_value_valid = 0;
        g.busy0 = 1;
        if (g.link_state == 1) {
            g.link_state = 2;
            ui_selector_timer_start(1);
        }
        ui_selectors_reevaluate(1);
        return;
    }
    if (g.request_pending != 0) {
        g.request_pending = 0;
        ui_selector_timer_start(ui_selector0_is_function7() != 0 ? 0 : 1);
    }
}

void ui_selector1_ready(void) {
    g.busy1 = 1;
    ui_selectors_reevaluate(1);
}

u8 ui_selector0_is_function7(void) { return g_sel[0].function == 7 && g_sel[0].kind != 3 ? 1 : 0; }
u8 ui_selector1_is_8_10_12(void) {
    const u32 f = g_sel[1].function;
    return f == 8 || f == 10 || f == 12 ? 1 : 0;
}
u8 ui_selector1_is_10(void) { return g_sel[1].function == 10 ? 1 : 0; }
u8 ui_selector1_none(void) { return g_sel[1].function == 0 ? 1 : 0; }
u8 ui_selector1_is_11(void) { return g_sel[1].function == 11 ? 1 : 0; }
void ui_selector1_is_12_replay(void) {
    if (g_sel[1].function == 12) {
        ui_selector_event(1, 4, 0);
    }
}
u8 ui_selector_link_done(void) { return g.link_state == 2 ? 1 : 0; }

u32 ui_selector0_lamp_function(void) {
    switch (g_sel[0].function) {
    case 1: return 14;
    case 2: return 46;
    case 3: return 45;
    case 6: return 57;
    case 7: return 1;
    default: return 255;
    }
}

u16 ui_selection_value(void) { return g.selection; }

bool ui_selection_usable(u16 v) {
    if (!db_is_open(SELECTOR_DB)) {
        return false;
    }
    return db_read_field(nullptr, FIELD_SELECTION_A, v, 0, 8, false, false) == 0 &&
           db_read_field(nullptr, FIELD_SELECTION_B, v, 0, 8, false, false) != 0;
}

u8 ui_selection_active(void) {
    return ui_selector1_is_11() != 0 && ui_selection_usable(g.selection) ? 1 : 0;
}

u8 ui_alt_selection_settled(void) {
    if (ui_selection_active() == 0) {
        return 0;
    }
    Timer *t = g_sel[1].timer;
    return t != nullptr && tmr_is_valid(t) != 0 && tmr_is_running(t) != 0 ? 0 : 1;
}

void ui_selection_set(u16 value) {
    if (ui_selection_active() == 0) {
        return;
    }
    g.selection = value;
    if (ui_current_call_active() == 0) {
        ui_selector_timer_start(1);
    }
}

// When the engine's holders let go (ui_hold_word_set), the selection is given again: while it is
// active and no call is in progress, selector 1's timer starts.
void ui_selectors_selection_step(void) {
    if (ui_selection_active() != 0 && ui_current_call_active() == 0) {
        ui_selector_timer_start(1);
    }
}

bool ui_selection_key(u32 key) {
    if (ui_selection_active() != 0 && (key == 13 || key == 2)) {
        ui_selector_timer_start(1);
        return true;
    }
    return false;
}

void ui_selectors_reset_for_tests(void) {
    for (SelectorState &s : g_sel) {
        if (s.timer != nullptr && tmr_is_valid(s.timer) != 0) {
            tmr_delete(&s.timer);
        }
        s = SelectorState{};
    }
    g = Engine{};
}
