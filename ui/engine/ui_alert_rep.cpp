// ui/engine/ui_alert_rep.cpp: the repeating alert machine (see ui_alert_rep.h).
#include "ui/engine/ui_alert_rep.h"

#include <algorithm>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "ui/engine/ui_event.h"

namespace {

enum : u32 {
    ST_IDLE = 0,
    ST_COUNTED_FIRST = 1,
    ST_PLAYING = 2,
    ST_TIMED_START = 3,
    ST_COUNTED_NEXT = 4,
    ST_STOPPING = 5,
    ST_SUSPENDED = 6,
    ST_RESUMING = 7,
};
enum : u32 {
    EV_START_COUNTED = 0,
    EV_START_CONTINUOUS = 1,
    EV_START_TIMED = 2,
    EV_DONE = 3,
    EV_TIMER = 4,
    EV_STOP = 5,
    EV_SUSPEND = 6,
    EV_RESUME = 7,
    EV_REPEAT = 8,
    EV_NONE = 10,
};
constexpr u32 STATES = 8;
constexpr u32 EVENTS = 9;
constexpr u32 A_IGNORE = 9;
constexpr u32 A_INVALID = 10;
constexpr u32 I = A_IGNORE;
constexpr u32 X = A_INVALID;

// Action by state x 9 + event: the next state 0..7, ignore or invalid.
constexpr u32 kActions[STATES * EVENTS] = {
    1, 2, 3, I, I, 5, 6, I, X,  // 0 idle
    5, 5, 5, 0, I, 5, 5, I, 4,  // 1 counted first
    5, 5, 5, I, 5, 5, 5, I, X,  // 2 playing
    X, X, X, 2, X, X, X, X, X,  // 3 timed start
    5, 5, 5, 0, I, 5, 5, X, 4,  // 4 counted next
    X, X, X, 0, X, X, X, X, X,  // 5 stopping
    I, I, I, X, I, I, I, 7, X,  // 6 suspended
    I, I, I, X, 0, I, 6, I, X,  // 7 resuming
};
static_assert(sizeof kActions / sizeof kActions[0] == 72);

struct Machine {
    UiAlertRecord current{};
    UiAlertRecord pending{};
    UiAlertRecord queued{};
    u32 state = ST_IDLE;
    u32 previous = ST_IDLE;
    u32 event = EV_NONE;
    u32 last_index = 0;
    u8 suspended = 0;
    u8 initialised = 0;
    Timer *timer = nullptr;
};
Machine g;

bool empty(const UiAlertRecord &r) { return r.kind == UI_ALERT_NONE; }
void clear(UiAlertRecord *r) { *r = UiAlertRecord{}; }

void ensure_timer(void) {
    if (g.timer == nullptr) {
        g.timer = tmr_create_callback2(ui_alert_timer_expired);
    }
}
void stop_timer(void) {
    if (g.timer != nullptr) {
        (void)tmr_stop(g.timer);
    }
}
void start_timer(u32 ms) {
    ensure_timer();
    if (g.timer != nullptr) {
        tmr_start(g.timer, ms);
    }
}

void play_current(void) { ui_alert_play(1, g.current.index, 0); }

void promote(void) {
    if (empty(g.current)) {
        if (!empty(g.pending)) {
            g.current = g.pending;
            clear(&g.pending);
        } else if (!empty(g.queued)) {
            g.current = g.queued;
            clear(&g.queued);
        }
    }
    g.last_index = g.current.index;
}

void start_kind(u32 kind) {
    switch (kind) {
    case UI_ALERT_CONTINUOUS: ui_alert_event(EV_START_CONTINUOUS); break;
    case UI_ALERT_COUNTED: ui_alert_event(EV_START_COUNTED); break;
    case UI_ALERT_TIMED: ui_alert_event(EV_START_TIMED); break;
    default: break;
    }
}

void enter_idle(void) {
    stop_timer();
    clear(&g.current);
    if (g.suspended != 0) {
        ui_alert_event(EV_SUSPEND);
        return;
    }
    if (!empty(g.pending) && !empty(g.queued)) {
        if (g.pending.interruptible != 0) {
            clear(&g.pending);
            start_kind(g.queued.kind);
        } else {
            start_kind(g.pending.kind);
        }
    } else if (!empty(g.pending)) {
        start_kind(g.pending.kind);
    } else if (!empty(g.queued)) {
        start_kind(g.queued.kind);
    }
}

void play_counted_once(void) {
    if (g.current.plays_left != 0) {
        play_current();
        --g.current.plays_left;
    }
}

void enter(u32 state) {
    switch (state) {
    case ST_IDLE: enter_idle(); break;
    case ST_COUNTED_FIRST:
        promote();
        if (g.current.kind != UI_ALERT_COUNTED) {
            evlog_record(UI_ALERT_EVLOG_NOT_COUNTED, SYS_HERE(), g.current.index, g.current.kind);
            ui_alert_event(EV_DONE);
            break;
        }
        play_counted_once();
        if (g.current.plays_left != 0) {
            ui_alert_event(EV_REPEAT);
        }
        break;
    case ST_PLAYING:
        promote();
        if (g.current.kind == UI_ALERT_CONTINUOUS || g.current.kind == UI_ALERT_TIMED) {
            play_current();
        } else {
            evlog_record(UI_ALERT_EVLOG_NOT_PLAYING, SYS_HERE(), g.current.index, g.current.kind);
            ui_alert_event(EV_STOP);
        }
        break;
    case ST_TIMED_START:
        promote();
        ensure_timer();
        if (g.current.kind == UI_ALERT_TIMED) {
            g.current.start_ms = sys_time_ms();
            start_timer(u32{g.current.count} * 1000u);
            ui_alert_event(EV_DONE);
        } else {
            evlog_record(UI_ALERT_EVLOG_NOT_TIMED, SYS_HERE(), g.current.index, g.current.kind);
            ui_alert_event(EV_STOP);
        }
        break;
    case ST_COUNTED_NEXT:
        if (g.current.kind == UI_ALERT_COUNTED) {
            play_counted_once();
        } else {
            evlog_record(UI_ALERT_EVLOG_NEXT_NOT_COUNTED, SYS_HERE(), g.current.index,
                         g.current.kind);
            ui_alert_event(EV_STOP);
        }
        break;
    case ST_STOPPING:
        ui_alert_play(0, g.last_index, 1);
        ui_alert_event(EV_DONE);
        break;
    case ST_SUSPENDED: stop_timer(); break;
    case ST_RESUMING: start_timer(UI_ALERT_RESUME_MS); break;
    default: break;
    }
}

}  // namespace

void ui_alert_event(u32 event) {
    if (g.initialised == 0 || event >= EVENTS) {
        return;
    }
    g.event = event;
    const u32 action = kActions[g.state * EVENTS + event];
    if (action < STATES) {
        g.previous = g.state;
        g.state = action;
        enter(action);
    } else if (action == A_INVALID) {
        evlog_record(UI_ALERT_EVLOG_INVALID, SYS_HERE(), g.state, event);
    }
    g.event = EV_NONE;
}

void ui_alert_init(void) {
    if (g.initialised != 0) {
        return;
    }
    clear(&g.current);
    clear(&g.pending);
    g.state = ST_IDLE;
    g.previous = ST_IDLE;
    g.event = EV_NONE;
    g.initialised = 1;  // set first, so that a start the idle entry raises is handled
    enter_idle();
}

void ui_alert_load(u32 index, UiAlertRecord *out) {
    *out = UiAlertRecord{};
    out->index = index;
    if (!db_is_open(1)) {
        // An unprogrammed radio has no alerts to sound: the request is dropped, not fatal.
        evlog_record_input(UI_ALERT_EVLOG_NO_DATABASE, SYS_HERE(), index, 0);
        return;
    }
    const u16 instance = static_cast<u16>(index);
    const u32 continuous = db_read_field(nullptr, UI_ALERT_FIELD_CONTINUOUS, instance, 0, 1,
                                         false, false);
    const u32 repeat = db_read_field(nullptr, UI_ALERT_FIELD_REPEAT, instance, 0, 16, false, false);
    const u32 duration =
        db_read_field(nullptr, UI_ALERT_FIELD_DURATION, instance, 0, 16, false, false);
    const u32 hold = db_read_field(nullptr, UI_ALERT_FIELD_HOLD, instance, 0, 16, false, false);
    const u8 interruptible = hold == 0 ? 1 : 0;
    // The alert keeps the low byte of the count or the duration: a value such as 256 would make
    // a counted alert that never plays (and blocks every later alert) or a timed one of 0 ms.
    const u32 kept = repeat != 0 ? repeat : duration;
    if (kept != 0 && (kept & 0xFF) == 0) {
        evlog_record_input(UI_ALERT_EVLOG_ZERO_LOW_BYTE, SYS_HERE(), index, kept);
        return;
    }
    if (repeat != 0) {
        out->kind = UI_ALERT_COUNTED;
        out->count = static_cast<u8>(repeat & 0xFF);
        out->plays_left = out->count;
        out->interruptible = interruptible;
        if (duration != 0 || continuous != 0) {
            evlog_record(UI_ALERT_EVLOG_COUNTED_AND_MORE, SYS_HERE(), index, 0);
        }
    } else if (duration != 0) {
        out->kind = UI_ALERT_TIMED;
        out->count = static_cast<u8>(duration & 0xFF);
        out->interruptible = interruptible;
        if (continuous != 0) {
            evlog_record(UI_ALERT_EVLOG_TIMED_AND_CONTINUOUS, SYS_HERE(), index, 0);
        }
    } else if (continuous != 0) {
        out->kind = UI_ALERT_CONTINUOUS;
        out->interruptible = interruptible;
    } else {
        evlog_record(UI_ALERT_EVLOG_NOTHING_CONFIGURED, SYS_HERE(), index, 0);
    }
}

void ui_alert_start(u32 index) {
    ui_alert_init();
    UiAlertRecord loaded{};
    ui_alert_load(index, &loaded);
    if (loaded.kind == UI_ALERT_NONE) {
        return;
    }
    g.last_index = g.current.index;
    g.queued = loaded;
    if (empty(g.current) || g.current.interruptible != 0) {
        start_kind(loaded.kind);
    }
}

void ui_alert_stop(u32 index) {
    ui_alert_init();
    if (g.suspended != 0) {
        if (!empty(g.pending) && g.pending.index == index) {
            clear(&g.pending);
        }
        return;
    }
    if (!empty(g.current) && g.current.index == index) {
        ui_alert_event(EV_STOP);
    } else if (!empty(g.queued) && g.queued.index == index) {
        clear(&g.queued);
    }
}

void ui_alert_stop_all(void) {
    ui_alert_init();
    clear(&g.pending);
    clear(&g.queued);
    ui_alert_event(EV_STOP);
}

void ui_alert_played(u32 index) {
    ui_alert_init();
    if (index >= UI_ALERT_COUNT || g.current.kind != UI_ALERT_COUNTED ||
        g.current.index != index) {
        return;
    }
    ++g.current.played;
    ui_alert_event(g.current.played < g.current.count ? EV_REPEAT : EV_DONE);
}

void ui_alert_suspend(void) {
    ui_alert_init();
    g.suspended = 1;
    const UiAlertRecord &c = g.current;
    switch (c.kind) {
    case UI_ALERT_COUNTED:
        if (c.count > c.played) {
            g.pending = c;
            g.pending.count = static_cast<u8>(c.count - c.played);
            g.pending.plays_left = g.pending.count;
            g.pending.played = 0;
        }
        break;
    case UI_ALERT_TIMED: {
        const u32 elapsed = static_cast<u32>(sys_time_ms()) - static_cast<u32>(c.start_ms);
        const u32 total = u32{c.count} * 1000u;
        // A duration already run out (its expiry not yet handled) leaves nothing to resume.
        const u32 rest = elapsed < total ? total - elapsed : 0;
        if (rest != 0) {
            g.pending = c;
            // Whole seconds plus one, kept inside the u8 count (255 s suspended at once is 256).
            g.pending.count = static_cast<u8>(std::min(rest / 1000u + 1u, u32{0xFF}));
            g.pending.start_ms = 0;
        }
        break;
    }
    case UI_ALERT_CONTINUOUS: g.pending = c; break;
    default: break;
    }
    ui_alert_event(EV_SUSPEND);
}

void ui_alert_resume(void) {
    ui_alert_init();
    g.suspended = 0;
    ui_alert_event(EV_RESUME);
}

void ui_alert_play(u8 play, u32 index, u32 cancel) {
    UiEvent e{};
    e.kind = UI_EVENT_KIND_TONE;
    e.subtype = UI_ALERT_TONE_TYPE;
    e.word3 = index & 0xFFFFu;
    e.start = play;
    e.value = cancel;
    ui_post_event_record(&e);
}

void ui_alert_timer_expired(void) { msg_post_call(TASK_UIMMI_ENGINE, ui_alert_on_timer); }
void ui_alert_on_timer(void *) { ui_alert_event(EV_TIMER); }

u32 ui_alert_state(void) { return g.state; }
const UiAlertRecord &ui_alert_current(void) { return g.current; }
const UiAlertRecord &ui_alert_pending(void) { return g.pending; }
const UiAlertRecord &ui_alert_queued(void) { return g.queued; }
u8 ui_alert_suspended(void) { return g.suspended; }

void ui_alert_reset_for_tests(void) { g = Machine{}; }
