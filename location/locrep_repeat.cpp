// location/locrep_repeat.cpp
#include "location/locrep_repeat.h"

#include "features/feat_emerg.h"
#include "location/gps_fix.h"
#include "location/locrep.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

constexpr u32 kDefaultReports = 10;
constexpr u32 kPeriodUnitMs = 5000;

struct State {
    u32 state;
    u32 count;
    u32 reports;
    u32 period_ms;
    Timer *timer;
    bool fixed_for_tests;
    LocrepRepeatSender sender;
};
State g{};

u32 read_or(u32 id, u32 fallback) {
    if (!db_is_open(1) || !db_has_instance(nullptr, id, 0) || db_field_element_count(nullptr, id, 0) == 0) {
        return fallback;
    }
    return db_read_field(nullptr, id, 0, 0, 32, false, false);
}

void on_timer(void *);
void done(u32 success);

void send_report(void) {
    g.state = LOCREP_REPEAT_SENDING;
    tmr_start(g.timer, g.period_ms);
    if (g.sender != nullptr) {
        (void)g.sender(done);
        return;
    }
    (void)locrep_request_report(done, LOCREP_REPEAT_KIND, locrep_option_enabled(), 0, nullptr);
}

void done(u32 success) {
    switch (g.state) {
    case LOCREP_REPEAT_SENDING:
        if (success == 0) {
            g.state = LOCREP_REPEAT_WAITING;
            return;
        }
        ++g.count;
        g.state = g.count == g.reports ? LOCREP_REPEAT_FINISHED : LOCREP_REPEAT_WAITING;
        return;
    case LOCREP_REPEAT_FINISHED:
        return;
    default:
        g.state = LOCREP_REPEAT_IDLE;
        locrep_repeat_init();
        return;
    }
}

void on_timer(void *) {
    switch (g.state) {
    case 1:
    case 2:
        g.state = 2;
        locrep_repeat_init();
        if (g.state == 2) {
            send_report();
        }
        return;
    case LOCREP_REPEAT_WAITING:
        send_report();
        return;
    case LOCREP_REPEAT_FINISHED:
        return;
    default:  // 0, 3 and 5
        g.state = LOCREP_REPEAT_IDLE;
        locrep_repeat_init();
        return;
    }
}

}  // namespace

void locrep_repeat_init(void) {
    if (g.state > LOCREP_REPEAT_FINISHED) {
        return;
    }
    g.count = 0;
    if (g.timer != nullptr) {
        (void)tmr_stop(g.timer);
        return;
    }
    g.timer = tmr_create_callback([] { msg_post_call(TASK_PERS, on_timer); });
    if (!g.fixed_for_tests) {
        g.reports = read_or(LOCREP_FIELD_REPEAT_COUNT, kDefaultReports);
        g.period_ms = read_or(LOCREP_FIELD_REPEAT_PERIOD, 0) * kPeriodUnitMs;
    }
}

void locrep_repeat_start(void) {
    if (g.period_ms == 0 || gps_is_enabled() == 0) {
        return;
    }
    if (feat_emerg_is_active() != 0 || g.reports == 0) {
        g.state = LOCREP_REPEAT_FINISHED;
        return;
    }
    if (g.state == LOCREP_REPEAT_IDLE) {
        send_report();
    }
}

void locrep_repeat_reset(void) {
    if (g.period_ms != 0 && gps_is_enabled() != 0 && g.state <= LOCREP_REPEAT_FINISHED) {
        g.state = LOCREP_REPEAT_IDLE;
        locrep_repeat_init();
    }
}

u8 locrep_repeat_active(void) { return g.state != LOCREP_REPEAT_IDLE ? 1 : 0; }

LocrepRepeatView locrep_repeat_view(void) { return {g.state, g.count, g.reports, g.period_ms}; }

void locrep_repeat_set_for_tests(u32 reports, u32 period_ms, LocrepRepeatSender sender) {
    locrep_repeat_reset_for_tests();
    g.fixed_for_tests = true;
    g.sender = sender;
    g.reports = reports;
    g.period_ms = period_ms;
    locrep_repeat_init();
}

void locrep_repeat_reset_for_tests(void) {
    if (g.timer != nullptr) {
        tmr_delete(&g.timer);
    }
    g = State{};
}
