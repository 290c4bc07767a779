// tests/ui/engine/ui_alert_timing_boot_test.cpp: the panel's timed alerts on a radio booted with
// the default configuration, fed by the radio side's messages through the traffic injector and
// read on the virtual clock:
// - a call status starts the call alert of its kind (event 62 and the kind's event A or B); a
//   timeout in the record ends it with event 82 that many seconds later; a kind outside the table
//   starts nothing and is recorded;
// - a call with the call flag and a reminder period (0x1C82) gives reminder events 140 and 141
//   after 7 s and 3 s, then once a period;
// - a head request from another unit (0x1CFB) starts event 188 and lasts the configured 30 s; a
//   call end while it is active stops event 188;
// - the configured timed alert (alert 1, 5 s) and continuous alert (alert 2) are suspended while
//   an activity of the radio side holds alerts and sound again 2000 ms after the hold ends, the timed one for
//   the rest of its time.
// The UI events and the announcement requests are wrapped (recorded with their radio time, then
// the real ones run).
#include <gtest/gtest.h>

#include "hooks/evlog.h"
#include "sim/codeplug/program.h"
#include "sim/inject.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "tests/support/evlog_seen.h"
#include "tests/ui/screens/screen_boot.h"
#include "ui/engine/ui_call_alert.h"
#include "ui/engine/ui_call_record.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_request.h"
#include "ui/engine/uimsg_alert.h"
#include "ui/engine/uimsg_api.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uimsg_panel.h"
#include "ui/engine/uisvc_vann.h"

namespace {

constexpr u32 MAX = 128;

struct Mark {
    u64 ms;
    u32 code;  // the UI event's code; for an alert sound the alert index
    u8 start;
};

struct Shared {
    u32 recording;
    u32 events;
    Mark event[MAX];
    u32 sounds;
    Mark sound[MAX];
    u64 t0;  // the radio time a scenario's step began
    u64 t1;
    u32 kind_recorded;
    u32 active_at_start;
    u32 active_before_end;
    u32 active_after_end;
};
Shared &shared() { return *shared_page<Shared>(); }
Shared *const g_at_start = &shared();

u64 now(void) { return sys_time_ms(); }

void post(TaskMessage *m) { sim::inject::post(m, sim::inject::FROM_CURRENT); }

// A call status of direction 1 whose record has the flags and the call type the call alert reads
// as its kind, and a timeout in seconds.
void call_status(u32 flags, u32 kind, u16 timeout_s) {
    UiMessageBuf<uimsg_1c13::BYTES> m(uimsg_1c13::ID);
    m.put32(ui_call_alert_record::FLAGS, flags);
    m.put32(ui_call_alert_record::KIND, kind);
    m.put32(uimsg_1c13::RECORD + UI_CALL_AT_INCOMING, 1);
    m.put16(ui_call_alert_record::TIMEOUT_S, timeout_s);
    m.put16(uimsg_1c13::RECORD + UI_CALL_AT_CHANNEL, 1);
    m.put8(uimsg_1c13::MARK, 1);
    post(m.msg());
}

bool started(u32 code, u64 after) {
    const Shared &s = shared();
    for (u32 i = 0; i < s.events && i < MAX; ++i) {
        if (s.event[i].code == code && s.event[i].start != 0 && s.event[i].ms >= after) {
            return true;
        }
    }
    return false;
}

int call_alert_scenario() {
    if (!settle_in_normal_mode()) {
        return 1;
    }
    Shared &s = shared();
    evlog_test_clear();
    s.recording = 1;
    s.t0 = now();
    call_status(0x10, 3, 0);  // kind 3, event A
    if (!wait_for([] { return started(69, shared().t0); }, 2000)) {
        return 2;
    }
    task_sleep_ms(1000);
    s.t1 = now();
    call_status(0x20, 5, 2);  // kind 5, event B, ends after 2 s
    if (!wait_for([] { return started(82, shared().t1); }, 5000)) {
        return 3;
    }
    task_sleep_ms(500);
    call_status(0x10, 7, 0);  // no such kind
    task_sleep_ms(500);
    s.kind_recorded = evlog_test_seen(UI_CALL_ALERT_EVLOG_KIND) ? 1 : 0;
    s.recording = 0;
    return 0;
}

int reminder_scenario() {
    if (!settle_in_normal_mode()) {
        return 1;
    }
    Shared &s = shared();
    // A call on the current head with its call flag.
    UiMessageBuf<602> start(0x1CAB);
    start.put8(597, 1);
    post(start.msg());
    task_sleep_ms(200);
    s.recording = 1;
    s.t0 = now();
    UiMessageBuf<uimsg_1c82::BYTES> entry(uimsg_1c82::ID);
    entry.put8(178, 1);
    entry.put16(232, 4000);  // the reminder period
    post(entry.msg());
    wait_for([] { return shared().events >= MAX || now() >= shared().t0 + 20'000; }, 21'000);
    s.recording = 0;
    return 0;
}

u32 any_request_active(void) {
    return in_task(TASK_UIMMI_ENGINE, [] { return ui_request_any_active() ? 1u : 0u; });
}

void head_request(u32 unit) {
    UiMessageBuf<uimsg_1cfb::BYTES> m(uimsg_1cfb::ID);
    m.put32(uimsg_1cfb::SUB, 0);
    m.put32(uimsg_1cfb::UNIT, unit);
    m.put8(uimsg_1cfb::ALIAS_LENGTH, 4);
    m.put_bytes(uimsg_1cfb::ALIAS, "Base", 4);
    post(m.msg());
}

int head_request_scenario() {
    if (!settle_in_normal_mode()) {
        return 1;
    }
    Shared &s = shared();
    s.recording = 1;
    s.t0 = now();
    head_request(1234);
    if (!wait_for([] { return started(188, shared().t0); }, 2000)) {
        return 2;
    }
    s.active_at_start = any_request_active();
    task_sleep_ms(29'000);
    s.active_before_end = any_request_active();
    wait_for([] { return any_request_active() == 0; }, 2000);
    s.t1 = now();
    s.active_after_end = any_request_active();
    // A new request, then the end of a call: event 188 stops while the request is active.
    head_request(1234);
    task_sleep_ms(500);
    UiMessageBuf<120> end(0x1C21);
    post(end.msg());
    task_sleep_ms(500);
    s.recording = 0;
    return 0;
}

// An activity of the radio side holds the alerts once the hold's mode word has left its start
// value: 0x1C72 sub-event 1 starts it, 0 ends it.
void activity_holds(u8 on) {
    UiMessageBuf<24> m(0x1C72);
    m.put32(uimsg_1c72_hold::VALUE, on != 0 ? 1 : 0);
    post(m.msg());
}

void alert_request(u32 code) {
    UiMessageBuf<uimsg_1d65::BYTES> m(uimsg_1d65::ID);
    m.put32(uimsg_1d65::CODE, code);
    post(m.msg());
}

int suspend_scenario() {
    if (!settle_in_normal_mode()) {
        return 1;
    }
    Shared &s = shared();
    UiMessageBuf<uimsg_1ccb::BYTES> mode(uimsg_1ccb::ID);
    mode.put32(uimsg_1ccb::MODE, 0);
    post(mode.msg());
    task_sleep_ms(200);
    s.recording = 1;
    s.t0 = now();
    alert_request(3);  // alert 1: five seconds
    task_sleep_ms(1200);
    activity_holds(1);
    task_sleep_ms(1000);
    activity_holds(0);
    task_sleep_ms(8000);  // 2 s to resume, then the 4 s left
    s.t1 = now();
    alert_request(4);  // alert 2: until stopped
    task_sleep_ms(1000);
    activity_holds(1);
    task_sleep_ms(1000);
    activity_holds(0);
    task_sleep_ms(3000);
    alert_request(10);  // stop alert 2
    task_sleep_ms(500);
    s.recording = 0;
    return 0;
}

}  // namespace

extern "C" {
void __real__Z11UiPostEventhjj(u8 start, u32 code, u32 value);
void __wrap__Z11UiPostEventhjj(u8 start, u32 code, u32 value) {
    Shared &s = shared();
    if (s.recording != 0 && s.events < MAX) {
        s.event[s.events++] = Mark{now(), code, start};
    }
    __real__Z11UiPostEventhjj(start, code, value);
}
// The start and stop of an event by code (called from other parts of the engine).
void __real__Z19ui_post_event_startj(u32 code);
void __wrap__Z19ui_post_event_startj(u32 code) {
    Shared &s = shared();
    if (s.recording != 0 && s.events < MAX) {
        s.event[s.events++] = Mark{now(), code, 1};
    }
    __real__Z19ui_post_event_startj(code);
}
void __real__Z18ui_post_event_stopj(u32 code);
void __wrap__Z18ui_post_event_stopj(u32 code) {
    Shared &s = shared();
    if (s.recording != 0 && s.events < MAX) {
        s.event[s.events++] = Mark{now(), code, 0};
    }
    __real__Z18ui_post_event_stopj(code);
}
void __real__Z20ui_post_event_recordPK7UiEvent(const UiEvent *e);
void __wrap__Z20ui_post_event_recordPK7UiEvent(const UiEvent *e) {
    Shared &s = shared();
    if (s.recording != 0 && e->kind == UI_EVENT_KIND_TONE && e->subtype == VANN_REQ_ALERT &&
        s.sounds < MAX) {
        s.sound[s.sounds++] = Mark{now(), ui_event_param1(*e), e->start};
    }
    __real__Z20ui_post_event_recordPK7UiEvent(e);
}
}

namespace {

sim::Boot boot(int (*scenario)()) {
    shared() = Shared{};
    sim::Board board;
    EXPECT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    return board.boot(scenario);
}

// The first mark of a code and start (or stop) at or after a time; nullptr when none.
const Mark *first(const Mark *marks, u32 n, u32 code, u8 start, u64 after) {
    for (u32 i = 0; i < n && i < MAX; ++i) {
        if (marks[i].code == code && marks[i].start == start && marks[i].ms >= after) {
            return &marks[i];
        }
    }
    return nullptr;
}
const Mark *event(u32 code, u8 start, u64 after) {
    return first(shared().event, shared().events, code, start, after);
}

TEST(UiAlertTimingBoot, CallAlertsStartTheirKindsEventsAndEndAfterTheirTimeout) {
    const sim::Boot b = boot(call_alert_scenario);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED) << boot_end_name(b.ended);
    ASSERT_EQ(b.code, 0u);
    const Shared &s = shared();
    EXPECT_NE(event(62, 1, s.t0), nullptr);
    ASSERT_NE(event(69, 1, s.t0), nullptr) << "kind 3 with bit 4: event A";
    EXPECT_EQ(event(63, 1, s.t0), nullptr);
    ASSERT_NE(event(64, 1, s.t1), nullptr) << "kind 5 with bit 5: event B";
    const Mark *end = event(82, 1, s.t1);
    ASSERT_NE(end, nullptr);
    EXPECT_GE(end->ms - event(64, 1, s.t1)->ms, 2000u) << "the record's 2 s";
    EXPECT_LE(end->ms - event(64, 1, s.t1)->ms, 2100u);
    EXPECT_NE(event(64, 0, s.t1), nullptr) << "the timeout stops event B";
    EXPECT_EQ(s.kind_recorded, 1u) << "kind 7 has no events: recorded";
    EXPECT_EQ(event(62, 1, end->ms + 1), nullptr) << "and starts nothing";
}

TEST(UiAlertTimingBoot, TheReminderWaitsSevenAndThreeSecondsThenRepeatsEveryPeriod) {
    const sim::Boot b = boot(reminder_scenario);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED) << boot_end_name(b.ended);
    ASSERT_EQ(b.code, 0u);
    const Shared &s = shared();
    const Mark *e140 = event(140, 1, s.t0);
    ASSERT_NE(e140, nullptr);
    EXPECT_GE(e140->ms - s.t0, 10'000u) << "7 s, then 3 s";
    EXPECT_LE(e140->ms - s.t0, 10'100u);
    const Mark *e141 = event(141, 1, s.t0);
    ASSERT_NE(e141, nullptr);
    EXPECT_GE(e141->ms - e140->ms, 4000u) << "then the period";
    EXPECT_LE(e141->ms - e140->ms, 4100u);
    const Mark *again = event(141, 1, e141->ms + 1);
    ASSERT_NE(again, nullptr) << "phase 3 repeats";
    EXPECT_GE(again->ms - e141->ms, 4000u);
    EXPECT_LE(again->ms - e141->ms, 4100u);
}

TEST(UiAlertTimingBoot, AHeadRequestAlertsAndLastsItsHoldTime) {
    const sim::Boot b = boot(head_request_scenario);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED) << boot_end_name(b.ended);
    ASSERT_EQ(b.code, 0u);
    const Shared &s = shared();
    EXPECT_EQ(s.active_at_start, 1u);
    EXPECT_EQ(s.active_before_end, 1u) << "held 30 s (field 0x22616)";
    EXPECT_EQ(s.active_after_end, 0u);
    EXPECT_LE(s.t1 - s.t0, 31'000u);
    EXPECT_NE(event(188, 0, s.t1), nullptr) << "a call end stops event 188 while a request is active";
}

TEST(UiAlertTimingBoot, TimedAndContinuousAlertsSuspendAndResumeAfterTwoSeconds) {
    const sim::Boot b = boot(suspend_scenario);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED) << boot_end_name(b.ended);
    ASSERT_EQ(b.code, 0u);
    const Shared &s = shared();
    const Mark *snd = s.sound;
    const u32 n = s.sounds;
    const Mark *play = first(snd, n, 1, 1, s.t0);
    ASSERT_NE(play, nullptr) << "alert 1 sounds";
    const Mark *held = first(snd, n, 1, 0, play->ms);
    ASSERT_NE(held, nullptr) << "the hold stops it";
    EXPECT_GE(held->ms - play->ms, 1200u);
    EXPECT_LE(held->ms - play->ms, 1300u);
    const Mark *again = first(snd, n, 1, 1, held->ms + 1);
    ASSERT_NE(again, nullptr) << "resumed";
    EXPECT_GE(again->ms - held->ms, 3000u) << "1 s held, then 2 s";
    EXPECT_LE(again->ms - held->ms, 3100u);
    const Mark *done = first(snd, n, 1, 0, again->ms);
    ASSERT_NE(done, nullptr);
    EXPECT_GE(done->ms - again->ms, 4000u) << "the rest: 3800 ms rounded to 4 s";
    EXPECT_LE(done->ms - again->ms, 4100u);
    const Mark *c = first(snd, n, 2, 1, s.t1);
    ASSERT_NE(c, nullptr) << "alert 2 sounds";
    const Mark *c_held = first(snd, n, 2, 0, c->ms);
    ASSERT_NE(c_held, nullptr);
    EXPECT_GE(c_held->ms - c->ms, 1000u);
    EXPECT_LE(c_held->ms - c->ms, 1100u);
    const Mark *c_again = first(snd, n, 2, 1, c_held->ms + 1);
    ASSERT_NE(c_again, nullptr) << "the continuous alert resumes";
    EXPECT_GE(c_again->ms - c_held->ms, 3000u);
    EXPECT_LE(c_again->ms - c_held->ms, 3100u);
}

}  // namespace
