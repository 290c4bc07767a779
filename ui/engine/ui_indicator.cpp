// ui/engine/ui_indicator.cpp: the indicator outputs of UI events.
#include "ui/engine/ui_indicator.h"

#include <cstring>

#include "board/hal.h"
#include "board/platform_table.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_event_table.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uisvc.h"

namespace {

constexpr u32 FIELD_PATTERN = 0x20300;
constexpr u32 FIELD_DURATION = 0x20301;
constexpr u32 FIELD_OUTPUT = 0x20302;
constexpr u32 PATTERNS = 4;
constexpr u32 CODE_RESTARTED_ON_STOP = 134;

// Output i drives the LED kOutputType[i] (LED 6 stands for 7 and 8 together).
constexpr u32 kOutputType[UI_IND_OUTPUTS] = {8, 7, 6, 0, 1, 2, 3};

struct Pattern {
    u32 period_ms, on_ms;
};
constexpr Pattern kPatterns[PATTERNS] = {{200, 200}, {4000, 100}, {1700, 100}, {600, 100}};

struct IndicatorClaim {
    IndicatorClaim *next;
    u32 code;
    u32 ticks;
    u16 duration_ms;
    u32 pattern;
};

struct IndicatorOutput {
    IndicatorClaim *head;
    u32 countdown;
    u8 armed;
    u32 current;
    u8 expired;
};

struct State {
    IndicatorOutput out[UI_IND_OUTPUTS];
    u8 start_pending[UI_IND_CODES];
    u8 stop_pending[UI_IND_CODES];
    bool any_pending;  // a start or stop pending flag may be set: the tick looks at the codes
    u32 suppress_mask;
    u8 reporting;
    Timer *timer;
};
State g;

IndicatorOutput &output(u32 i) {
    if (i >= UI_IND_OUTPUTS) {
        fatal(0, i, SYS_HERE());
    }
    return g.out[i];
}

void reload(IndicatorOutput &o) {
    if (o.head == nullptr) {
        o.countdown = 0;
        o.armed = 0;
        return;
    }
    o.countdown = o.head->ticks;
    o.armed = 1;
}

void list_insert(IndicatorOutput &o, u32 code, u32 v, u32 pattern) {
    IndicatorClaim **link = &o.head;
    while (*link != nullptr && (*link)->code < code) {
        link = &(*link)->next;
    }
    if (*link != nullptr && (*link)->code == code) {
        if (*link == o.head) {
            o.countdown = o.head->ticks;  // its time starts again
        }
        return;
    }
    auto *c = static_cast<IndicatorClaim *>(mem_alloc(sizeof(IndicatorClaim)));
    c->next = *link;
    c->code = code;
    c->ticks = 5 * v;
    c->duration_ms = static_cast<u16>(250 * v);
    c->pattern = pattern;
    *link = c;
    if (c == o.head) {
        reload(o);
    }
}

IndicatorClaim *list_find(const IndicatorOutput &o, u32 code) {
    for (IndicatorClaim *c = o.head; c != nullptr; c = c->next) {
        if (c->code == code) {
            return c;
        }
    }
    return nullptr;
}

void list_remove_range(IndicatorOutput &o, u32 lo, u32 hi) {
    IndicatorClaim *old_head = o.head;
    IndicatorClaim **link = &o.head;
    while (*link != nullptr) {
        IndicatorClaim *c = *link;
        if (c->code >= lo && c->code <= hi) {
            *link = c->next;
            mem_free(c);
        } else {
            link = &c->next;
        }
    }
    if (o.head != old_head) {
        reload(o);
    }
}

// The head's time: true when it ran out in this tick (the head is then gone).
bool list_tick(IndicatorOutput &o) {
    if (o.head == nullptr) {
        o.armed = 0;
        return false;
    }
    if (o.countdown == 0 || --o.countdown > 0) {
        return false;
    }
    IndicatorClaim *done = o.head;
    o.head = done->next;
    const u32 code = done->code;
    mem_free(done);
    reload(o);
    ui_event_finished(code);
    return true;
}

void output_off(u32 i) { uisvc_led_off(kOutputType[i]); }

void report(u32 i, u32 state) {
    if (g.reporting == 0) {
        return;
    }
    UiMessageBuf<UI_IND_REPORT_BYTES> m(UI_IND_MSG_REPORT);
    const u8 own = board_local_platform();
    m.address(own, 0, own, 0);
    m.put32(12, UI_IND_REPORT_KIND);
    m.put32(16, i);
    m.put32(20, state);
    msg_send_copy(TASK_PERS, m.msg());
}

u32 config(u32 field, u16 instance, u8 bits) {
    return db_read_field(nullptr, field, instance, 0, bits, false, false);
}

void timer_run(void *) {
    ui_ind_tick();
    if (hal_indicators_active() != 0 && g.timer != nullptr) {
        tmr_start(g.timer, UI_IND_TICK_MS);
    }
}

void timer_expired(void) { msg_post_call(TASK_UIMMI_ENGINE, timer_run); }

}  // namespace

void ui_ind_reset(void) {
    for (IndicatorOutput &o : g.out) {
        list_remove_range(o, 0, 0xFFFFFFFFu);
        o.countdown = 0;
        o.armed = 0;
        o.current = UI_IND_NONE;
        o.expired = 0;
    }
    std::memset(g.start_pending, 0, sizeof g.start_pending);
    std::memset(g.stop_pending, 0, sizeof g.stop_pending);
    g.any_pending = false;
    uisvc_led_init();
    for (u32 i = 0; i < UI_IND_OUTPUTS; ++i) {
        output_off(i);
    }
}

void ui_events_start(void) {
    ui_ind_reset();
    ui_events_disable();
    ui_events_group_open(1);
    if (g.timer == nullptr || tmr_is_valid(g.timer) == 0) {
        g.timer = tmr_create_callback(timer_expired);
    }
    tmr_start(g.timer, UI_IND_TICK_MS);
}

void ui_ind_start(u32 code) {
    if (code >= UI_IND_CODES) {
        return;
    }
    const u16 instance = key_map_char(code);
    if (instance == UI_EVENT_NO_INDICATOR || !db_is_open(2) ||
        !db_has_instance(nullptr, FIELD_OUTPUT, instance)) {
        return;
    }
    const u32 out = config(FIELD_OUTPUT, instance, 16);
    if (out >= UI_IND_OUTPUTS) {
        return;
    }
    if (code != 11 && code != 12 && code != 13 && uisvc_led_fitted(kOutputType[out]) == 0) {
        return;
    }
    const u32 pattern = config(FIELD_PATTERN, instance, 16);
    if (pattern >= PATTERNS) {
        return;
    }
    const u32 v = config(FIELD_DURATION, instance, 32);
    if (g.start_pending[code] == 0) {
        ui_ind_list_insert(out, code, v, pattern);
    }
    g.stop_pending[code] = 0;
}

void ui_ind_stop(u32 code) {
    if (code >= UI_IND_CODES) {
        return;
    }
    for (IndicatorOutput &o : g.out) {
        if (list_find(o, code) == nullptr) {
            continue;
        }
        if (o.head != nullptr && o.current == UI_IND_NONE) {
            // Not driven yet since it was last empty: the stop waits one tick, so that the
            // output is lit at least once.
            g.stop_pending[code] = 1;
            g.any_pending = true;
            continue;
        }
        list_remove_range(o, code, code);
        g.start_pending[code] = code == CODE_RESTARTED_ON_STOP ? 1 : 0;
        g.any_pending = g.any_pending || code == CODE_RESTARTED_ON_STOP;
    }
}

bool ui_ind_holds_event(u32 code) {
    for (const IndicatorOutput &o : g.out) {
        if (list_find(o, code) != nullptr) {
            return true;
        }
    }
    return false;
}

void ui_ind_all_off(void) {
    for (u32 i = 0; i < UI_IND_OUTPUTS; ++i) {
        output_off(i);
        list_remove_range(g.out[i], 0, UI_IND_CODES - 1);
    }
}

void ui_ind_clear_all(void) { ui_ind_all_off(); }

u8 ui_ind_suppress(u8 on, u32 bits) {
    if (on == 0) {
        g.suppress_mask &= ~bits;
        return on;
    }
    const bool all_before = (g.suppress_mask & ~UI_IND_SUPPRESS_OUTPUT2) != 0;
    if (!all_before && (bits & ~UI_IND_SUPPRESS_OUTPUT2) != 0) {
        ui_ind_all_off();
        ui_ind_tick();
    } else if (!ui_ind_suppressed(UI_IND_OUTPUT2)) {
        output_off(UI_IND_OUTPUT2);
    }
    g.suppress_mask |= bits;
    return on;
}

u8 ui_ind_suppressed(u32 i) {
    if ((g.suppress_mask & ~UI_IND_SUPPRESS_OUTPUT2) != 0) {
        return 1;
    }
    return (g.suppress_mask & UI_IND_SUPPRESS_OUTPUT2) != 0 && i == UI_IND_OUTPUT2 ? 1 : 0;
}

void ui_ind_report_all(void) {
    for (u32 i = 0; i < UI_IND_OUTPUTS; ++i) {
        const IndicatorClaim *h = g.out[i].head;
        report(i, h != nullptr ? h->pattern + 1 : 0);
    }
}

void ui_ind_set_reporting(u8 on) { g.reporting = on != 0 ? 1 : 0; }
u8 ui_ind_reporting(void) { return g.reporting; }

u32 ui_ind_current(u32 i) { return output(i).current; }

void ui_ind_list_insert(u32 out, u32 code, u32 v, u32 pattern) {
    if (code >= UI_IND_CODES || pattern >= PATTERNS) {
        fatal(0, code, SYS_HERE());
    }
    list_insert(output(out), code, v, pattern);
}

void ui_ind_tick(void) {
    for (IndicatorOutput &o : g.out) {
        o.expired = list_tick(o) ? 1 : 0;
    }
    for (u32 i = 0; i < UI_IND_OUTPUTS; ++i) {
        IndicatorOutput &o = g.out[i];
        if (o.head != nullptr && o.head->code != o.current) {
            o.current = o.head->code;
            if (ui_ind_suppressed(i) == 0) {
                const Pattern &p = kPatterns[o.head->pattern];
                uisvc_led_on(kOutputType[i], p.on_ms, p.period_ms - p.on_ms,
                             o.head->duration_ms);
                report(i, o.head->pattern + 1);
            }
        } else if (o.head == nullptr && o.current != UI_IND_NONE) {
            o.current = UI_IND_NONE;
            if (ui_ind_suppressed(i) == 0) {
                if (o.expired == 0) {
                    output_off(i);  // an expired pattern was ended by its duration already
                }
                o.expired = 0;
                report(i, 0);
            }
        }
    }
    if (!g.any_pending) {
        return;
    }
    g.any_pending = false;  // set again by a start or stop below that leaves a code pending
    for (u32 code = 0; code < UI_IND_CODES; ++code) {
        if (g.stop_pending[code] != 0) {
            g.stop_pending[code] = 0;
            ui_ind_stop(code);
        }
        if (g.start_pending[code] != 0) {
            g.start_pending[code] = 0;
            ui_ind_start(code);
        }
    }
}
