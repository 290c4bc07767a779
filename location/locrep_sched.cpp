// location/locrep_sched.cpp
#include "location/locrep_sched.h"

#include <cstring>

#include "BaseLibrary/civil_time.h"
#include "BaseLibrary/numeric.h"
#include "BaseLibrary/random.h"
#include "features/feat_persinit.h"
#include "features/feat_power.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "location/gps_port.h"
#include "location/loc_input.h"
#include "instrumentation/smlog.h"
#include "location/loc_trigger.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "location/locrep.h"
#include "location/locrep_repeat.h"

namespace {

constexpr u32 kEmergencyOrExtras = LOCREP_REASON_EMERGENCY | LOCREP_REASON_REGISTRATION |
                                   LOCREP_REASON_NETWORK | LOCREP_REASON_POWER_DOWN;
constexpr u32 kMinInterval = 5;
constexpr u32 kContextNone = 8;
constexpr u64 kLongestTimerMs = 0xFFFFFFFFu - 1000;

struct Service {
    u8 enabled;
    u8 profile_active;
    u8 first_done;
    u8 ready_a;
    u8 ready_b;
    u8 emergency_declared;
    u8 emergency_hold;
    u8 alt_mode;
    u8 second_attempt;
    u8 retry_once;
    LocationReportProfile profile;
    const LocationReportClient *client;
    u32 pending;
    u32 in_progress;
    u32 context;
    u32 main_events;
    u16 main_trigger;
    u16 speed_trigger;
    u64 last_report_ms;
    GpsFix emergency_fix;
    void (*emergency_done)(void);
    FeatShutdownDone shutdown_done;
    Timer *periodic;
    Timer *report;
    Timer *progress;
    u32 distance_count;
    PwlEntry table[LOCREP_PAIRS];
    u32 reports;
    // The input reports: two slots, the spacing's last report and its timer.
    struct InputSlot {
        u8 in_use;
        LocationInputReport report;
    } inputs[2];
    u8 input_sent;
    u64 last_input_ms;
    Timer *input_timer;
    u8 input_subscribed;
};

Service g{.context = kContextNone, .main_events = LOC_EVT_USABLE_CHANGE};

bool usable(const GpsFix &fix) { return fix.receiver_error == 0 && fix.status == GPS_STATUS_VALID; }

void evaluate(void);
void refresh_main(void);
void send_result(u32 result);

void post_call(MsgCallFn fn) { msg_post_call(TASK_PERS, fn); }

// Programmed seconds as timer milliseconds, at most the timer's longest time.
u64 seconds_to_ms(u32 seconds) {
    const u64 ms = u64{seconds} * 1000;
    return ms < kLongestTimerMs ? ms : kLongestTimerMs;
}

u32 speed_knots(const GpsFix &fix) { return fix.speed.whole > 0 ? static_cast<u32>(fix.speed.whole) : 0; }

void drop_timer(Timer **timer) {
    if (*timer != nullptr) {
        tmr_delete(timer);
    }
}

void on_periodic(void *) {
    if (g.periodic == nullptr) {
        return;
    }
    if (g.profile.interval_s != 0 || g.alt_mode != 0) {
        g.pending |= LOCREP_REASON_PERIODIC;
        evaluate();
    } else {
        refresh_main();
    }
}
void on_report_timer(void *) {
    g.second_attempt = 0;
    evaluate();
}
// A report the client never ended: given up as failed, so the reasons that waited behind it go.
void on_progress_timer(void *) {
    if (g.in_progress == 0) {
        return;
    }
    evlog_record(LOCREP_EVLOG_REPORT_TIMEOUT, SYS_HERE(), g.in_progress, 0);
    send_result(LOCREP_RESULT_FAILED);
}

Timer *make_timer(TmrFn fn) { return tmr_create_callback(fn); }
void ensure_report_timer(void) {
    if (g.report == nullptr) {
        g.report = make_timer([] { post_call(on_report_timer); });
    }
}
void start_report_timer_unless_running(u32 ms) {
    ensure_report_timer();
    if (tmr_remaining_ms(g.report) == 0) {
        tmr_start(g.report, ms);
    }
}

void restart_periodic(void) {
    if (g.periodic == nullptr) {
        return;
    }
    (void)tmr_stop(g.periodic);
    const LocationReportProfile &p = g.profile;
    u32 period = p.interval_s != 0 ? p.interval_s : p.alt_interval_s;
    if (p.interval_s != 0 && p.alt_interval_s != 0 && g.alt_mode != 0) {
        period = p.alt_interval_s < p.interval_s ? p.alt_interval_s : p.interval_s;
    }
    if (period == 0) {
        return;
    }
    u64 ms = seconds_to_ms(period);
    if (p.jitter != 0) {
        ms = ms + sys_random_below(1000) - 500;  // the period is at least 5 s
    }
    tmr_start(g.periodic, static_cast<u32>(ms));
}

void refresh_main(void) {
    // Distance, stationary and change events measure from the position of the last report. The
    // report-input records are not kept here, so the reference is always taken again.
    if (g.main_trigger != 0 &&
        loc_trigger_set_flags(g.main_trigger, LOC_EVT_REFERENCE | g.main_events) == 0) {
        evlog_record(LOCREP_EVLOG_REFRESH, SYS_HERE(), g.main_trigger, 0);
    }
    restart_periodic();
}

void close_triggers(void) {
    if (g.main_trigger != 0) {
        loc_trigger_close(g.main_trigger);
        g.main_trigger = 0;
    }
    if (g.speed_trigger != 0) {
        loc_trigger_close(g.speed_trigger);
        g.speed_trigger = 0;
    }
}

u32 allowed_mask(const GpsFix &fix) {
    const LocationReportProfile &p = g.profile;
    u32 drop = 0;
    drop |= p.on_network_change == 0 ? LOCREP_REASON_NETWORK : 0;
    drop |= p.on_registration == 0 ? LOCREP_REASON_REGISTRATION : 0;
    drop |= p.on_power_down == 0 ? LOCREP_REASON_POWER_DOWN : 0;
    drop |= p.on_emergency == 0 ? LOCREP_REASON_EMERGENCY : 0;
    drop |= p.on_fix_lost == 0 || usable(fix) ? LOCREP_REASON_FIX_LOST : 0;
    drop |= p.interval_s == 0 && p.alt_interval_s == 0 ? LOCREP_REASON_PERIODIC : 0;
    drop |= p.stationary_s == 0 ? LOCREP_REASON_STATIONARY : 0;
    drop |= locrep_distance_for_speed(0) == 0 ? LOCREP_REASON_DISTANCE : 0;
    return ~drop;
}

bool reportable(const GpsFix &fix) {
    const LocationReportProfile &p = g.profile;
    if (g.pending == 0) {
        return false;
    }
    const u32 extras = LOCREP_REASON_REGISTRATION | LOCREP_REASON_NETWORK | LOCREP_REASON_POWER_DOWN;
    if ((g.pending & extras) != 0 && p.extras_without_fix != 0) {
        return true;
    }
    if (p.without_fix != 0 || usable(fix)) {
        return true;
    }
    return (g.pending & (LOCREP_REASON_EMERGENCY | LOCREP_REASON_FIX_LOST)) != 0;
}

void send_report(const GpsFix &fix) {
    auto *m = static_cast<u8 *>(mem_calloc(1, 12));
    auto *head = reinterpret_cast<TaskMessage *>(m);
    head->length = 12;
    head->kind = MSG_KIND_BUILT;
    std::memcpy(m + 8, &g.pending, 4);  // stays in the process: host order
    msg_send(TASK_PERS, LOCREP_MSG_REPORT_SENT, head);

    g.in_progress = g.pending;
    g.pending = 0;
    g.last_report_ms = sys_time_ms();
    refresh_main();
    if (g.progress == nullptr) {
        g.progress = make_timer([] { post_call(on_progress_timer); });
    }
    tmr_start(g.progress, LOCREP_REPORT_TIMEOUT_MS);
    ++g.reports;
    const LocationReportRequest request{g.in_progress, g.context};
    const GpsFix *which = (g.in_progress & LOCREP_REASON_EMERGENCY) != 0 ? &g.emergency_fix : &fix;
    g.client->report(&request, which);
}

void evaluate(void) {
    GpsFix fix;
    (void)gps_get_current_fix(&fix);
    g.pending &= allowed_mask(fix);
    if (locrep_report_allowed() == 0 || g.client->report == nullptr || !reportable(fix)) {
        if (g.emergency_declared != 0 && (g.pending & LOCREP_REASON_EMERGENCY) != 0 &&
            g.emergency_done != nullptr) {
            g.emergency_done();
        }
    } else if (g.profile.min_spacing_s != 0 && g.last_report_ms != 0 &&
               static_cast<u32>(sys_time_ms()) - static_cast<u32>(g.last_report_ms) <
                   seconds_to_ms(g.profile.min_spacing_s) &&
               (g.pending & kEmergencyOrExtras) == 0) {
        const u32 passed = static_cast<u32>(sys_time_ms()) - static_cast<u32>(g.last_report_ms);
        ensure_report_timer();
        tmr_start(g.report, static_cast<u32>(seconds_to_ms(g.profile.min_spacing_s) - passed));
    } else if (g.in_progress == 0) {
        send_report(fix);
        return;
    }
    if ((g.pending & LOCREP_REASON_PERIODIC) != 0) {
        restart_periodic();
    }
}

// "Run" of the activity listener: the decision when a client with a report callback is there.
void run(void);

void send_result(u32 result) {
    if (g.enabled == 0 || g.client == nullptr) {
        return;
    }
    if (g.emergency_declared != 0 && (g.in_progress & LOCREP_REASON_EMERGENCY) != 0) {
        g.in_progress &= ~LOCREP_REASON_EMERGENCY;
        if (g.emergency_done != nullptr) {
            g.emergency_done();
        }
    }
    if (result == LOCREP_RESULT_PENDING) {
        return;
    }
    if (g.progress != nullptr) {
        (void)tmr_stop(g.progress);
    }
    switch (result) {
    case LOCREP_RESULT_SENT:
        g.retry_once = 0;
        g.first_done = 1;
        if ((g.in_progress & LOCREP_REASON_NETWORK) != 0) {
            g.context = 0;
        }
        g.in_progress = 0;
        if (g.pending != 0) {
            evaluate();
        }
        return;
    case LOCREP_RESULT_BUSY:
        g.pending |= g.in_progress;
        g.in_progress = 0;
        start_report_timer_unless_running(LOCREP_RETRY_SHORT_MS);
        return;
    case LOCREP_RESULT_REFUSED:
        g.pending |= g.in_progress;
        g.in_progress = 0;
        if (g.retry_once != 0) {
            g.retry_once = 0;
        } else {
            g.retry_once = 1;
            start_report_timer_unless_running(LOCREP_RETRY_LONG_MS);
        }
        return;
    default:
        break;
    }
    if (g.second_attempt != 0) {
        g.retry_once = 0;
    }
    const u32 e = (g.in_progress & LOCREP_REASON_EMERGENCY) != 0 && g.emergency_declared == 0
                      ? LOCREP_REASON_EMERGENCY
                      : 0;
    const bool r = (g.in_progress & LOCREP_REASON_REGISTRATION) != 0 && g.retry_once == 0;
    g.in_progress = 0;
    if (g.pending != 0) {
        g.pending |= e;
        evaluate();
    } else if (e != 0) {
        g.pending = LOCREP_REASON_EMERGENCY;
        start_report_timer_unless_running(LOCREP_RETRY_SHORT_MS);
    } else if (r) {
        g.pending = LOCREP_REASON_REGISTRATION;
        g.second_attempt = 1;
        g.retry_once = 1;
        start_report_timer_unless_running(LOCREP_RETRY_SHORT_MS);
    }
}

// Trigger events, copied into call messages of the PERS task.
// ---- input reports ----------------------------------------------------------------------------

void clear_inputs(void) {
    g.inputs[0] = Service::InputSlot{};
    g.inputs[1] = Service::InputSlot{};
    g.input_sent = 0;
}

bool client_takes_inputs(void) { return g.client != nullptr && g.client->input_report != nullptr; }

// The sender: slot 0 goes to the client once the spacing since the last input report has passed;
// a report held by the spacing goes when the input timer runs out. The slot sent is released and
// slot 1 moves up, so each change reaches the client once and later ones wait only for the spacing.
void send_inputs(void) {
    if (!client_takes_inputs()) {
        return;
    }
    const u64 now = sys_time_ms();
    const u32 spacing = g.profile.input_spacing_ms;
    const bool held = spacing != 0 && g.input_sent != 0 && now - g.last_input_ms < spacing;
    const bool allowed = locrep_report_allowed() != 0;
    if (!held && allowed && g.inputs[0].in_use != 0) {
        g.input_sent = 1;
        g.last_input_ms = now;
        const LocationInputReport report = g.inputs[0].report;
        g.inputs[0] = g.inputs[1];
        g.inputs[1] = Service::InputSlot{};
        g.client->input_report(&report);
        if (g.inputs[0].in_use != 0 && spacing != 0 && g.input_timer != nullptr) {
            tmr_start(g.input_timer, spacing);  // the report that moved up waits for the spacing
        }
        return;
    }
    if ((g.inputs[0].in_use != 0 || g.inputs[1].in_use != 0) && held && allowed &&
        g.input_timer != nullptr && tmr_is_running(g.input_timer) == 0) {
        tmr_start(g.input_timer, static_cast<u32>(spacing - (now - g.last_input_ms)));
    }
}

void open_input(Service::InputSlot &slot, u16 lines) {
    slot = Service::InputSlot{};
    slot.in_use = 1;
    (void)gps_get_current_fix(&slot.report.fix);
    slot.report.time_valid = gps_get_utc_time(&slot.report.utc) != 0 ? 1 : 0;
    if (slot.report.time_valid != 0) {
        struct tm t = slot.report.utc;
        s64 seconds = 0;
        if (civil_time_to_seconds(&t, &seconds) && seconds > 0 && seconds <= 0xFFFFFFFF) {
            slot.report.seconds = static_cast<u32>(seconds);
        }
    }
    slot.report.lines = lines;
}

void on_input_event(void *payload) {
    ReportInputEvent e;
    std::memcpy(&e, payload, sizeof e);
    if (g.enabled == 0 || !client_takes_inputs() || e.line < 1 || e.line > 8) {
        return;
    }
    const u32 index = e.line - 1u;
    Service::InputSlot *slot = nullptr;
    if ((g.profile.input_lines & (1u << index)) != 0) {
        Service::InputSlot &s = g.inputs[0].in_use == 0 ? g.inputs[0] : g.inputs[1];
        if (s.in_use == 0) {
            open_input(s, e.lines);
        }
        slot = &s;
    } else if (g.inputs[1].in_use != 0) {
        slot = &g.inputs[1];
    } else if (g.inputs[0].in_use != 0) {
        slot = &g.inputs[0];
    }
    if (slot != nullptr) {
        LocationInputReport &r = slot->report;
        const u8 code = e.active != 0 ? g.profile.codes_active[index] : g.profile.codes_inactive[index];
        for (u32 i = 0; i < r.count; ++i) {
            if (r.entries[i].line == index) {
                for (u32 j = i; j + 1 < r.count; ++j) {
                    r.entries[j] = r.entries[j + 1];
                }
                --r.count;
                break;
            }
        }
        if (r.count < LOCREP_INPUT_ENTRIES) {
            r.entries[r.count].line = static_cast<u8>(index);
            r.entries[r.count].code = code;
            ++r.count;
        }
    }
    send_inputs();
}

// Runs in the input monitor's task with its subscriber lock held: only posts to the PERS task.
void input_callback(const ReportInputEvent *event) {
    void *p = msg_alloc_call(TASK_PERS, on_input_event, sizeof *event);
    std::memcpy(p, event, sizeof *event);
    msg_post(TASK_PERS);
}

void input_unsubscribe(void) {
    if (g.input_subscribed != 0) {
        loc_input_unsubscribe(input_callback);
        g.input_subscribed = 0;
    }
}

// "Run" of the activity listener: the decision when a client with a report callback is there,
// then the input reports.
void run(void) {
    if (g.client != nullptr && g.client->report != nullptr) {
        evaluate();
    }
    send_inputs();
}

void post_event(const LocTriggerEvent *event, MsgCallFn fn) {
    void *p = msg_alloc_call(TASK_PERS, fn, sizeof *event);
    std::memcpy(p, event, sizeof *event);
    msg_post(TASK_PERS);
}

void on_speed_event(void *payload) {
    if (g.enabled == 0 || g.main_trigger == 0) {
        return;
    }
    LocTriggerEvent e;
    std::memcpy(&e, payload, sizeof e);
    const u32 d = locrep_distance_for_speed(speed_knots(e.fix));
    if (d == 0) {
        evlog_record(LOCREP_EVLOG_NO_DISTANCE, SYS_HERE(), speed_knots(e.fix), 0);
        return;
    }
    if ((g.main_events & LOC_EVT_DISTANCE) == 0) {
        const u32 old = g.main_events;
        g.main_events |= LOC_EVT_DISTANCE | LOC_REARM_DISTANCE;
        if (loc_trigger_set_flags(g.main_trigger, old | LOC_EVT_DISTANCE | LOC_EVT_REFERENCE |
                                                      LOC_REARM_DISTANCE) == 0) {
            evlog_record(LOCREP_EVLOG_DISTANCE_FLAGS, SYS_HERE(), g.main_trigger, 0);
        }
    }
    if (loc_trigger_set_distance(g.main_trigger, d) == 0) {
        evlog_record(LOCREP_EVLOG_DISTANCE_SET, SYS_HERE(), d, 0);
    }
}

void on_main_event(void *payload) {
    if (g.enabled == 0) {
        return;
    }
    LocTriggerEvent e;
    std::memcpy(&e, payload, sizeof e);
    if (e.events == LOC_EVT_REFERENCE) {
        return;
    }
    if ((e.events & LOC_EVT_USABLE_CHANGE) != 0 && g.profile.on_fix_lost != 0 && !usable(e.fix)) {
        g.pending |= LOCREP_REASON_FIX_LOST;
    }
    g.pending |= (e.events & LOC_EVT_STATIONARY) != 0 ? LOCREP_REASON_STATIONARY : 0;
    g.pending |= (e.events & LOC_EVT_ALTITUDE) != 0 ? LOCREP_REASON_ALTITUDE : 0;
    g.pending |= (e.events & LOC_EVT_HEADING) != 0 ? LOCREP_REASON_HEADING : 0;
    g.pending |= (e.events & LOC_EVT_DISTANCE) != 0 ? LOCREP_REASON_DISTANCE : 0;
    run();
}

void speed_callback(const LocTriggerEvent *event) { post_event(event, on_speed_event); }
void main_callback(const LocTriggerEvent *event) { post_event(event, on_main_event); }

void build_table(const LocationReportProfile &p) {
    g.distance_count = 0;
    std::memset(g.table, 0, sizeof g.table);
    u32 speeds[LOCREP_PAIRS];
    u32 distances[LOCREP_PAIRS];
    u32 n = 0;
    for (; n < LOCREP_PAIRS; ++n) {
        if (p.pairs[n][1] == 0 || (n > 0 && p.pairs[n][0] == 0)) {
            break;
        }
        speeds[n] = p.pairs[n][0];
        distances[n] = p.pairs[n][1];
    }
    if (n == 1) {
        g.table[0].x = speeds[0];
        g.table[0].y = distances[0];
        g.distance_count = 1;
    } else if (n >= 2) {
        if (sys_pwl_build(n, speeds, distances, g.table) != 0) {
            g.distance_count = n;
        } else {
            std::memset(g.table, 0, sizeof g.table);
            evlog_record(LOCREP_EVLOG_PWL, SYS_HERE(), n, 0);
        }
    }
}

// A failed trigger operation: recorded, and the application ends there.
u8 failed(s32 line, u32 aux) {
    evlog_record(line, SYS_HERE(), aux, 0);
    return 0;
}

u32 raised(u32 seconds, s32 line) {
    if (seconds >= 1 && seconds < kMinInterval) {
        evlog_record(line, SYS_HERE(), seconds, kMinInterval);
        return kMinInterval;
    }
    return seconds;
}

void shutdown_hook_posted(void *payload) {
    FeatShutdownDone done;
    std::memcpy(&done, payload, sizeof done);
    g.shutdown_done = done;
    if (g.client == nullptr || g.profile.on_power_down == 0) {
        locrep_shutdown();
        return;
    }
    feat_persinit_remove_listener(locrep_activity);
    g.pending |= LOCREP_REASON_POWER_DOWN;
    evaluate();
}
void shutdown_hook(FeatShutdownDone done) {
    void *p = msg_alloc_call(TASK_PERS, shutdown_hook_posted, sizeof done);
    std::memcpy(p, &done, sizeof done);
    msg_post(TASK_PERS);
}

void report_request_posted(void *payload) {
    u32 reasons;
    std::memcpy(&reasons, payload, sizeof reasons);
    if (g.enabled == 0) {
        return;
    }
    g.pending |= reasons;
    run();
}
void report_result_posted(void *payload) {
    u32 result;
    std::memcpy(&result, payload, sizeof result);
    send_result(result);
}
void post_word(MsgCallFn fn, u32 word) {
    void *p = msg_alloc_call(TASK_PERS, fn, sizeof word);
    std::memcpy(p, &word, sizeof word);
    msg_post(TASK_PERS);
}

u16 g_loclog_trigger;

void loclog_event(void *payload) {
    LocTriggerEvent e;
    std::memcpy(&e, payload, sizeof e);
    if (g_loclog_trigger == 0 || e.events == LOC_EVT_REFERENCE) {
        return;
    }
    u8 *cursor = nullptr;
    SmLogRecord *r = smlog_alloc_record(SMLOG_CAT_LOCATION, &cursor);
    if (r == nullptr) {
        return;
    }
    smlog_put_u32(&cursor, static_cast<u32>(sys_time_ms()));
    smlog_put_position(&cursor);
    smlog_put_u8(&cursor, usable(e.fix) ? 1 : 0);
    smlog_put_u8(&cursor, e.fix.receiver_error == 0 ? 1 : 0);
    smlog_commit_record(r);
}
void loclog_callback(const LocTriggerEvent *event) { post_event(event, loclog_event); }

}  // namespace

void locrep_loclog_start(void) {
    locrep_loclog_stop();
    g_loclog_trigger = loc_trigger_open(
        loclog_callback, LOC_EVT_USABLE_CHANGE | LOC_EVT_RECEIVER_LOST | LOC_EVT_RECEIVER_BACK,
        LOC_NEED_RMC);
    if (g_loclog_trigger == 0) {
        evlog_record(LOCREP_EVLOG_LOCLOG_OPEN, SYS_HERE(), 0, 0);
    }
}

void locrep_loclog_stop(void) {
    if (g_loclog_trigger != 0) {
        loc_trigger_close(g_loclog_trigger);
        g_loclog_trigger = 0;
    }
}

u32 locrep_distance_for_speed(u32 knots) {
    const u32 n = g.distance_count;
    if (n == 0) {
        return 0;
    }
    if (knots <= g.table[0].x) {
        return g.table[0].y;
    }
    if (knots >= g.table[n - 1].x) {
        return g.table[n - 1].y;
    }
    return sys_pwl_eval(knots, n, g.table);
}

u8 locrep_apply_profile(const LocationReportProfile *profile) {
    if (g.enabled == 0) {
        return feat_shutdown_started() != 0 ? 1 : 0;
    }
    if (profile == nullptr) {
        g.profile = LocationReportProfile{};
        g.pending = 0;
        g.in_progress = 0;
        g.main_events = 0;
        g.last_report_ms = 0;
        g.distance_count = 0;
        close_triggers();
        drop_timer(&g.periodic);
        drop_timer(&g.report);
        drop_timer(&g.progress);
        clear_inputs();
        input_unsubscribe();
        g.context = kContextNone;
        g.profile_active = 0;
        ensure_report_timer();
        return 1;
    }
    g.profile = *profile;
    LocationReportProfile &p = g.profile;
    // The receiver knows two talker modes (1 and 2); another programmed value keeps its mode.
    if (p.talker <= 1) {
        gps_apply_talker_mode(p.talker + 1);
    } else {
        evlog_record(LOCREP_EVLOG_TALKER, SYS_HERE(), p.talker, 0);
    }
    g.main_events = LOC_EVT_USABLE_CHANGE;
    if (p.stationary_s != 0) {
        g.main_events |= LOC_EVT_STATIONARY;
    }
    if (p.altitude_change_m != 0) {
        g.main_events |= LOC_EVT_ALTITUDE | LOC_EVT_REFERENCE;
    }
    if (p.heading_change_deg != 0) {
        g.main_events |= LOC_EVT_HEADING | LOC_EVT_REFERENCE;
    }
    build_table(p);
    if (locrep_distance_for_speed(0) != 0) {
        const u32 events = LOC_EVT_REFERENCE | LOC_EVT_SPEED | LOC_REARM_SPEED;
        if (g.speed_trigger != 0) {
            if (loc_trigger_set_flags(g.speed_trigger, events) == 0) {
                return failed(LOCREP_EVLOG_SPEED_FLAGS, g.speed_trigger);
            }
        } else {
            g.speed_trigger = loc_trigger_open(speed_callback, events, LOC_NEED_RMC);
            if (g.speed_trigger == 0) {
                return failed(LOCREP_EVLOG_SPEED_OPEN, 0);
            }
        }
        if (loc_trigger_set_speed_change(g.speed_trigger, 1) == 0) {
            return failed(LOCREP_EVLOG_SPEED_CHANGE, g.speed_trigger);
        }
        if (loc_trigger_set_interval(g.speed_trigger, 5000, LOC_EVT_SPEED) == 0) {
            return failed(LOCREP_EVLOG_SPEED_INTERVAL, g.speed_trigger);
        }
    } else if (g.speed_trigger != 0) {
        loc_trigger_close(g.speed_trigger);
        g.speed_trigger = 0;
    }
    if (g.main_trigger != 0) {
        if (loc_trigger_set_flags(g.main_trigger, g.main_events) == 0) {
            return failed(LOCREP_EVLOG_MAIN_FLAGS, g.main_trigger);
        }
    } else {
        g.main_trigger = loc_trigger_open(main_callback, g.main_events, LOC_NEED_RMC);
        if (g.main_trigger == 0) {
            return failed(LOCREP_EVLOG_MAIN_OPEN, 0);
        }
    }
    if (loc_trigger_set_stationary_time(g.main_trigger, p.stationary_s & 0xFFFF) == 0) {
        return failed(LOCREP_EVLOG_MAIN_STATIONARY, g.main_trigger);
    }
    if (loc_trigger_set_altitude_change(g.main_trigger, p.altitude_change_m) == 0) {
        return failed(LOCREP_EVLOG_MAIN_ALTITUDE, g.main_trigger);
    }
    if (loc_trigger_set_heading_change(g.main_trigger, p.heading_change_deg) == 0) {
        return failed(LOCREP_EVLOG_MAIN_HEADING, g.main_trigger);
    }
    if (p.interval_s == 0 && p.alt_interval_s == 0) {
        drop_timer(&g.periodic);
    } else {
        p.interval_s = raised(p.interval_s, LOCREP_EVLOG_INTERVAL_RAISED);
        p.alt_interval_s = raised(p.alt_interval_s, LOCREP_EVLOG_ALT_INTERVAL_RAISED);
        if (g.periodic == nullptr) {
            g.periodic = make_timer([] { post_call(on_periodic); });
        }
        refresh_main();
    }
    if (p.input_lines != 0) {
        if (g.input_subscribed == 0 && loc_input_subscribe(input_callback) == 0) {
            evlog_record(LOCREP_EVLOG_INPUT_SUBSCRIBE, SYS_HERE(), p.input_lines, 0);
            p.input_lines = 0;
        } else {
            g.input_subscribed = 1;
            if (g.input_timer == nullptr) {
                g.input_timer = make_timer([] { post_call([](void *) { send_inputs(); }); });
            }
        }
    }
    g.context = kContextNone;
    g.profile_active = 1;
    ensure_report_timer();
    return 1;
}

void locrep_init(void) {
    if (g.enabled != 0) {
        return;
    }
    g.profile = LocationReportProfile{};
    g.client = nullptr;
    g.pending = 0;
    g.ready_a = 0;
    g.ready_b = 0;
    g.emergency_hold = 0;
    g.first_done = 0;
    g.main_trigger = 0;
    g.speed_trigger = 0;
    g.shutdown_done = nullptr;
    g.context = kContextNone;
    g.enabled = feat_add_shutdown_hook(shutdown_hook) != 0 ? 1 : 0;
    feat_persinit_add_listener(locrep_activity);
}

u8 locrep_register_client(const LocationReportClient *client) {
    if (g.enabled == 0) {
        return 0;
    }
    if (g.client == client) {
        return 1;
    }
    if (g.client != nullptr) {
        return 0;
    }
    g.client = client;
    if (client->input_report == nullptr) {
        clear_inputs();
    }
    post_word(report_request_posted, 0);
    return g.enabled;
}

void locrep_unregister_client(void) {
    if (g.enabled == 0) {
        return;
    }
    g.client = nullptr;
    g.pending |= g.in_progress;
    g.in_progress = 0;
    g.last_report_ms = 0;
    g.last_input_ms = 0;
    clear_inputs();
    if (g.progress != nullptr) {
        (void)tmr_stop(g.progress);
    }
    if (g.shutdown_done != nullptr) {
        locrep_shutdown();
    }
}

void locrep_post_report_request(u32 reasons) { post_word(report_request_posted, reasons); }
void locrep_post_report_result(u32 result) { post_word(report_result_posted, result); }

u8 locrep_report_allowed(void) {
    return g.client != nullptr && (g.ready_a != 0 || g.ready_b != 0) && g.emergency_hold == 0 ? 1
                                                                                               : 0;
}

void locrep_set_emergency_done(void (*callback)(void)) {
    g.emergency_done = callback;
    if ((g.client == nullptr || g.client->report == nullptr || g.enabled == 0 ||
         g.profile_active == 0) &&
        callback != nullptr) {
        callback();
    }
}

void locrep_activity(u32 value) {
    if (value == 10) {
        if (g.alt_mode == 0) {
            g.alt_mode = 1;
            if (g.client != nullptr) {
                g.in_progress &= ~LOCREP_REASON_PERIODIC;
                post_call(on_periodic);
            }
        }
        return;
    }
    if (value == 11) {
        if (g.alt_mode != 0) {
            g.alt_mode = 0;
            if (g.client != nullptr) {
                g.in_progress &= ~LOCREP_REASON_PERIODIC;
                refresh_main();
            }
        }
        return;
    }
    if (g.enabled == 0) {
        return;
    }
    static constexpr u8 kContexts[] = {1, 2, 3, 7, 4, 5, 5, 6, 6, 7};  // values 13 to 22
    switch (value) {
    case 0:
        if (g.profile.on_network_change != 0) {
            g.pending |= LOCREP_REASON_NETWORK;
        }
        if (g.profile.on_registration != 0 && g.first_done == 0) {
            g.pending |= LOCREP_REASON_REGISTRATION;
        }
        run();
        break;
    case 2:
        g.ready_a = 1;
        run();
        break;
    case 3:
        g.ready_a = 0;
        break;
    case 4:
        g.ready_b = 1;
        run();
        break;
    case 5:
        g.ready_b = 0;
        break;
    case 6:
        g.emergency_declared = 1;
        g.pending |= LOCREP_REASON_EMERGENCY;
        (void)gps_get_current_fix(&g.emergency_fix);
        run();
        break;
    case 7:
        g.emergency_hold = 1;
        (void)gps_get_current_fix(&g.emergency_fix);
        break;
    case 8:
    case 9:
        if (g.emergency_hold != 0) {
            if (g.profile.on_emergency != 0 && g.emergency_declared == 0) {
                g.pending |= LOCREP_REASON_EMERGENCY;
            }
            g.emergency_hold = 0;
            g.emergency_declared = 0;
            run();
        }
        break;
    case 12:
        if (g.context == kContextNone) {
            g.context = 0;
        }
        break;
    default:
        if (value >= 13 && value <= 22) {
            g.context = kContexts[value - 13];
        }
        break;
    }
}

void locrep_shutdown(void) {
    if (g.enabled == 0) {
        return;
    }
    g.profile = LocationReportProfile{};
    g.client = nullptr;
    g.first_done = 0;
    g.pending = 0;
    g.in_progress = 0;
    g.main_events = 0;
    g.ready_a = 0;
    g.ready_b = 0;
    g.emergency_hold = 0;
    g.last_report_ms = 0;
    g.context = kContextNone;
    g.distance_count = 0;
    close_triggers();
    drop_timer(&g.periodic);
    drop_timer(&g.report);
    drop_timer(&g.progress);
    drop_timer(&g.input_timer);
    clear_inputs();
    input_unsubscribe();
    g.enabled = 0;
    g.profile_active = 0;
    if (g.shutdown_done != nullptr) {
        const FeatShutdownDone done = g.shutdown_done;
        g.shutdown_done = nullptr;
        done(0);
    }
}

LocrepServiceView locrep_service_view(void) {
    return {g.enabled,
            g.profile_active,
            g.pending,
            g.in_progress,
            g.context,
            g.main_events,
            g.main_trigger,
            g.speed_trigger,
            g.distance_count,
            g.periodic != nullptr ? tmr_remaining_ms(g.periodic) : 0,
            g.report != nullptr ? tmr_remaining_ms(g.report) : 0,
            g.reports};
}

const LocationReportProfile &locrep_active_profile(void) { return g.profile; }

const LocationInputReport *locrep_input_slot(u32 slot) {
    return slot < 2 && g.inputs[slot].in_use != 0 ? &g.inputs[slot].report : nullptr;
}

void locrep_service_reset_for_tests(void) {
    input_unsubscribe();
    drop_timer(&g.input_timer);
    drop_timer(&g.periodic);
    drop_timer(&g.report);
    drop_timer(&g.progress);
    g_loclog_trigger = 0;
    g = Service{};
    g.context = kContextNone;
    g.main_events = LOC_EVT_USABLE_CHANGE;
}

void locrep_start_location(void) {
    loc_input_init();
    locrep_jobs_init();
    locrep_init();
    locrep_repeat_init();
    locrep_loclog_start();
}
