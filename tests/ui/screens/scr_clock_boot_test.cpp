// tests/ui/screens/scr_clock_boot_test.cpp: the clock of a radio booted with the default
// configuration on a fresh board (its clock chip has never run), in virtual time, through the
// panel's keys and the radio's clock and time-zone service:
// - the UI asks for clock information: the clock (0x1D07) and the time-zone entry (0x1D47) come
//   back, the invalid time (0x1D03) is signalled and the home screen opens the time-zone list;
// - a chosen zone is kept (NV item 63) and the list opens on it;
// - the set-time screen steps its fields with the keys, the unset clock goes on to the date, a
//   30 February is refused, 29 February 2024 is taken, and one 0x1D04 {2, time, date} moved back
//   by the zone's offset sets the chip (notice 913); periodic reports then show the local time;
// - the display screen (283) is drawn to a PNG with the time and the date line, and the year 2038
//   shows "38"; the date and time texts of reported times follow the head's zone;
// - with the clock set, set time sends the time alone (0x1D04 kind 0) and the answer closes it;
// - on the radio side, a date-only set at 23:59:59 keeps the time of day and a refused set keeps
//   the clock's time source.
#include <gtest/gtest.h>

#include "tests/ui/screens/screen_boot.h"

#include <cstring>
#include <string>

#include "board/rtc.h"
#include "features/feat_time.h"
#include "hooks/heap.h"
#include "location/gps_assist.h"
#include "platform/hw/lcd_model.h"
#include "sim/codeplug/program.h"
#include "ui/pw/pw_window.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/ui_keys.h"
#include "ui/engine/uimsg_clock_bt.h"
#include "ui/engine/uisvc_clock.h"
#include "ui/screens/counted_list.h"
#include "ui/screens/scr_clock.h"
#include "ui/screens/scr_clock_text.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_keys.h"
#include "ui/screens/scr_manager.h"

namespace {

struct Shared {
    u32 pair_a, zone_count, zone_valid_before;
    u32 list_opened;
    u32 zone_valid, zone_offset;
    char zone_name[33];
    u32 list_cursor;
    u32 set_opened, seconds_zero;
    char hour_after_up[4];
    u32 mode_after_time;
    u32 date_refused_mode;
    u32 sets;
    u8 set_bytes[uimsg_1d04::BYTES];       // the first
    u8 last_set_bytes[uimsg_1d04::BYTES];  // the later ones
    u32 closed_after_answer, notice_after_answer;
    u32 rtc_utc_day, rtc_utc_month, rtc_utc_year, rtc_utc_hour, rtc_utc_minute;
    u32 valid_after, shown_day, shown_month, shown_year, shown_hour, shown_minute;
    u32 display_opened, png_written;
    char view_hour[4], view_day[4], view_year[3], view_weekday[4];
    char year_2038[3];
    char date_line[48], date_line_carried[48], date_line_no_weekday[48];
    char time_long[24], time_short[24];
    u32 today, not_today;
    u32 time_only_kind, time_only_closed, source_dialog;
    u32 date_only_hour, date_only_minute, date_only_second, date_only_day, date_only_month;
    u32 source_before_refusal, refused_result, source_after_refusal;
    u32 results, last_result;
    u32 unknown_kind_results, unknown_kind_result, unknown_kind_kept;
    u32 hook_calls, hook_day, hook_hour, hook_second;  // the time hook on the radio side
    u32 colours_reloaded;
};
Shared *const g_shared_at_start = shared_page<Shared>();
Shared &shared() { return *shared_page<Shared>(); }

void delay_ms(u32 ms) { kthread_delay((ms + KCLOCK_TICK_MS - 1) / KCLOCK_TICK_MS); }

u32 active_screen() {
    return in_task(TASK_UIMMI_ENGINE, [] { return scr_active_screen_id(); });
}

void press(std::initializer_list<u32> keys) {
    for (u32 k : keys) {
        static u32 key;
        key = k;
        in_task(TASK_UIMMI_ENGINE, [] {
            const KeyEventBody body{key, KEY_EVENT_PRESS, 0, 0, {0, 0}, 0};
            scr_key_event(&body);
        });
        delay_ms(50);
    }
}

// The open clock screen (a notice may stand over it).
ClockScreen *clock_screen() {
    for (u32 id : {SCR_CLOCK_SET_TIME, SCR_CLOCK_DISPLAY}) {
        if (PwWindow *w = scr_find_screen_window(id); w != nullptr) {
            return scr_clock_of(w);
        }
    }
    return nullptr;
}

}  // namespace

// The set requests the UI sends, and the set results the radio answers.
extern "C" void __real__Z19pers_handle_messageP11TaskMessage(TaskMessage *message);
extern "C" void __wrap__Z19pers_handle_messageP11TaskMessage(TaskMessage *message) {
    Shared &s = shared();
    if (message->id == uimsg_1d04::ID && message->length == uimsg_1d04::BYTES) {
        std::memcpy(s.sets == 0 ? s.set_bytes : s.last_set_bytes, message, uimsg_1d04::BYTES);
        ++s.sets;
    } else if (message->id == uimsg_1d05::ID && message->length == uimsg_1d05::BYTES) {
        ++s.results;
        s.last_result = uimsg_u8(message, uimsg_1d05::RESULT);
    }
    __real__Z19pers_handle_messageP11TaskMessage(message);
}

namespace {

int scenario() {
    Shared &s = shared();
    if (!settle_in_normal_mode()) {
        return 1;
    }
    // Clock information: the clock, the zone entry (two configured, none chosen), then the
    // invalid time, on which the home screen asks for the zone.
    in_task(TASK_UIMMI_ENGINE, [] { uisvc_clock_request_info(); });
    wait_for([] { return active_screen() == SCR_CLOCK_ZONE_LIST; }, 3'000);
    in_task(TASK_UIMMI_ENGINE, [] {
        Shared &t = shared();
        t.pair_a = ui_hs_current_pair_a();
        t.zone_count = ui_hs_current_alias_kind();
        t.zone_valid_before = ui_hs_current_alias_present();
        t.list_opened = scr_active_screen_id() == SCR_CLOCK_ZONE_LIST ? 1 : 0;
        scr_window_destroy(scr_active_window());
    });
    // Zone 1 ("Night", +120 minutes) is chosen; the list opens on it.
    in_task(TASK_PERS, [] { tod_set_selection(1); });
    wait_for([] { return in_task(TASK_UIMMI_ENGINE, [] { return ui_hs_current_alias_present(); }) != 0; },
             2'000);
    in_task(TASK_UIMMI_ENGINE, [] {
        Shared &t = shared();
        t.zone_valid = ui_hs_current_alias_present();
        t.zone_offset = ui_hs_current_alias_value();
        ui_hs_current_alias_text(t.zone_name, sizeof t.zone_name);
    });
    in_task(TASK_PERS, [] {
        CountedList *l = tod_list_create();
        shared().list_cursor = l->cursor;
        mem_free(l);
    });

    // Set time on an unset clock: 12:00 PM shown (twelve-hour form by field 0x2261D = 0).
    in_task(TASK_UIMMI_ENGINE, [] { scr_open_local(nullptr, SCR_CLOCK_SET_TIME, 0); });
    delay_ms(300);
    in_task(TASK_UIMMI_ENGINE, [] {
        Shared &t = shared();
        ClockScreen *r = clock_screen();
        t.set_opened = r != nullptr && r->mode == 1 ? 1 : 0;
        t.seconds_zero = r != nullptr && r->time.second == 0 ? 1 : 0;
    });
    press({15});  // hour 12 -> 1
    in_task(TASK_UIMMI_ENGINE, [] {
        ClockScreen *r = clock_screen();
        if (r != nullptr) {
            std::snprintf(shared().hour_after_up, 4, "%u", r->time.hour);
        }
    });
    press({14, 16, 14, 15, 14});  // minute 0 -> 59, PM -> AM, commit: 01:59 AM
    in_task(TASK_UIMMI_ENGINE, [] {
        ClockScreen *r = clock_screen();
        shared().mode_after_time = r != nullptr ? r->mode : 99;
    });
    // Date: day 1 -> 30, month 1 -> 2, year 2023 -> 2024: 30 February is refused.
    press({16, 16, 14, 15, 14, 15, 14});
    in_task(TASK_UIMMI_ENGINE, [] {
        ClockScreen *r = clock_screen();
        shared().date_refused_mode = r != nullptr && r->date.day == 30 ? r->mode : 99;
    });
    // The refusal's notice goes; back to the day, one down to 29, and the commit is taken.
    delay_ms(2'500);
    press({13, 13, 16, 14, 14, 14});
    wait_for([] { return shared().sets != 0; }, 2'000);
    delay_ms(500);
    // The combined set's answer refreshes the panel (back to the home screen) under notice 913.
    s.closed_after_answer = in_task(TASK_UIMMI_ENGINE, [] {
        return scr_find_screen_window(SCR_CLOCK_SET_TIME) == nullptr ? 1u : 0u;
    });
    s.notice_after_answer = active_screen();
    in_task(TASK_PERS, [] {
        struct tm tm {};
        if (rtc_get_time(&tm) != -1) {
            Shared &t = shared();
            t.rtc_utc_day = static_cast<u32>(tm.tm_mday);
            t.rtc_utc_month = static_cast<u32>(tm.tm_mon + 1);
            t.rtc_utc_year = static_cast<u32>(tm.tm_year + 1900);
            t.rtc_utc_hour = static_cast<u32>(tm.tm_hour);
            t.rtc_utc_minute = static_cast<u32>(tm.tm_min);
        }
    });
    wait_for([] { return in_task(TASK_UIMMI_ENGINE, [] { return uisvc_clock_is_valid(); }) != 0; },
             3'000);
    in_task(TASK_UIMMI_ENGINE, [] {
        Shared &t = shared();
        t.valid_after = uisvc_clock_is_valid();
        const UiDate d = uisvc_clock_date();
        const UiDisplayTime tm = uisvc_clock_display_time();
        t.shown_day = d.day;
        t.shown_month = d.month;
        t.shown_year = d.year;
        t.shown_hour = tm.hour;
        t.shown_minute = tm.minute;
    });
    delay_ms(2'500);  // the notice goes

    // The display screen, drawn.
    in_task(TASK_UIMMI_ENGINE, [] { scr_open_local(nullptr, SCR_CLOCK_DISPLAY, 0); });
    delay_ms(500);
    in_task(TASK_UIMMI_ENGINE, [] {
        Shared &t = shared();
        ClockScreen *r = clock_screen();
        t.display_opened = r != nullptr && r->mode == 0 ? 1 : 0;
        const ClockView *v =
            r != nullptr ? reinterpret_cast<const ClockView *>(scr_head(r->view)) : nullptr;
        if (v != nullptr) {
            std::memcpy(t.view_hour, v->hour, 4);
            std::memcpy(t.view_day, v->day, 4);
            std::memcpy(t.view_year, v->year, 3);
            std::memcpy(t.view_weekday, v->weekday, 4);
            ClockView probe = *v;
            const UiDate in_2038{1, 1, 2038, 5};
            scr_clock_view_set(&probe, 0, v->time, 0, in_2038, 0, v->order, 0, 0);
            std::memcpy(t.year_2038, probe.year, 3);
        }
    });
    s.png_written =
        lcd_model_write_png(std::string(RENDER_OUT_DIR) + "/clock_283.png", 4) ? 1 : 0;
    // The destroy notice: the screen takes its colours from the layout again, the view from the
    // screen and the layout's highlight entries.
    in_task(TASK_UIMMI_ENGINE, [] {
        ClockScreen *r = clock_screen();
        ClockView *v = r != nullptr ? reinterpret_cast<ClockView *>(scr_head(r->view)) : nullptr;
        if (v == nullptr) {
            return;
        }
        const ClockScreen screen_before = *r;
        const ClockView view_before = *v;
        r->head.background_colour = r->head.foreground_colour = 0xDEAD;
        v->head.background_colour = v->head.foreground_colour = 0xBEEF;
        v->highlight_colour = v->highlight_text_colour = 0xBEEF;
        pw_window_destroy_notify_tree(scr_find_screen_window(SCR_CLOCK_DISPLAY));
        shared().colours_reloaded =
            r->head.background_colour == screen_before.head.background_colour &&
                    r->head.foreground_colour == screen_before.head.foreground_colour &&
                    v->head.background_colour == r->head.background_colour &&
                    v->head.foreground_colour == r->head.foreground_colour &&
                    v->highlight_colour == view_before.highlight_colour &&
                    v->highlight_text_colour == view_before.highlight_text_colour
                ? 1
                : 0;
    });

    // The date and time texts of reported (UTC) times, moved by the head's +120 minutes.
    in_task(TASK_UIMMI_ENGINE, [] {
        Shared &t = shared();
        const UiDate march5{5, 3, 2024, 2};
        const UiTimeOfDay ten{10, 0, 0};
        scr_date_text(&march5, &ten, t.date_line, sizeof t.date_line);
        const UiDate jan31{31, 1, 2024, 3};
        const UiTimeOfDay eleven_pm{23, 0, 0};
        scr_date_text(&jan31, &eleven_pm, t.date_line_carried, sizeof t.date_line_carried);
        const UiTimeOfDay late{22, 7, 9};
        scr_time_text(&jan31, &late, t.time_long, sizeof t.time_long, 0);
        scr_time_text(&jan31, &late, t.time_short, sizeof t.time_short, 1);
        const UiDate no_weekday{5, 3, 2024, 7};
        scr_date_text(&no_weekday, &ten, t.date_line_no_weekday, sizeof t.date_line_no_weekday);
        const UiDate reported{28, 2, 24, 3};  // a message's date: the year less 2000
        const UiTimeOfDay before_midnight{23, 30, 0};
        t.today = scr_date_is_today(&reported, &before_midnight);
        t.not_today = scr_date_is_today(&reported, &ten);
    });

    // A set clock: set time steps hour, minute and mark and sends the time alone.
    in_task(TASK_UIMMI_ENGINE, [] {
        scr_window_destroy(scr_find_screen_window(SCR_CLOCK_DISPLAY));
        scr_open_local(nullptr, SCR_CLOCK_SET_TIME, 0);
    });
    // The clock has a time source now (set by hand): dialog 286 comes first, for its 2.1 s.
    delay_ms(300);
    s.source_dialog = active_screen();
    delay_ms(2'500);
    // A key that only lights the panel again is not the screen's: step until the mark is
    // selected, then commit.
    for (int i = 0; i < 5 && in_task(TASK_UIMMI_ENGINE, [] {
                             const ClockScreen *r = clock_screen();
                             return r != nullptr ? r->time_field : 2u;
                         }) != 2; ++i) {
        press({14});
    }
    press({14});
    wait_for([] { return shared().sets >= 2; }, 2'000);
    s.time_only_kind = be32_get(s.last_set_bytes + uimsg_1d04::KIND);
    delay_ms(500);
    s.time_only_closed = in_task(TASK_UIMMI_ENGINE, [] {
        return scr_find_screen_window(SCR_CLOCK_SET_TIME) == nullptr ? 1u : 0u;
    });

    // Radio side: a date-only set at 23:59:59 keeps the time of day.
    in_task(TASK_PERS, [] {
        struct tm tm {};
        tm.tm_year = 124;
        tm.tm_mon = 2;
        tm.tm_mday = 10;
        tm.tm_hour = 23;
        tm.tm_min = 59;
        tm.tm_sec = 59;
        rtc_set_time(&tm);
        // The time hook sees each time the clock took, and only those (the wiring's hook, the
        // location side's, took the panel's sets above).
        feat_time_set_hook([](const struct tm *set) {
            Shared &h = shared();
            ++h.hook_calls;
            h.hook_day = static_cast<u32>(set->tm_mday);
            h.hook_hour = static_cast<u32>(set->tm_hour);
            h.hook_second = static_cast<u32>(set->tm_sec);
        });
        UiMessageBuf<uimsg_1d04::BYTES> m(uimsg_1d04::ID);
        m.put32(uimsg_1d04::KIND, uimsg_1d04::KIND_DATE);
        m.put8(uimsg_1d04::DATE, 4);
        m.put8(uimsg_1d04::DATE + 1, 7);
        m.put16(uimsg_1d04::DATE + 2, 24);
        feat_time_set(m.msg());
        struct tm now {};
        rtc_get_time(&now);
        Shared &t = shared();
        t.date_only_hour = static_cast<u32>(now.tm_hour);
        t.date_only_minute = static_cast<u32>(now.tm_min);
        t.date_only_second = static_cast<u32>(now.tm_sec);
        t.date_only_day = static_cast<u32>(now.tm_mday);
        t.date_only_month = static_cast<u32>(now.tm_mon + 1);
        // A refused set (day 0 of month 0 of 2000 is in 1999) keeps the source.
        rtc_set_time_source(1);
        t.source_before_refusal = rtc_time_source();
        UiMessageBuf<uimsg_1d04::BYTES> bad(uimsg_1d04::ID);
        bad.put32(uimsg_1d04::KIND, uimsg_1d04::KIND_BOTH);
        feat_time_set(bad.msg());
        t.source_after_refusal = rtc_time_source();
    });
    delay_ms(100);
    s.refused_result = s.results != 0 && s.last_result == 0 ? 1 : 0;
    // A set of an unknown kind sets nothing and is answered as refused.
    const u32 results_before = s.results;
    in_task(TASK_PERS, [] {
        const time_t before = rtc_get_time(nullptr);
        UiMessageBuf<uimsg_1d04::BYTES> m(uimsg_1d04::ID);
        m.put32(uimsg_1d04::KIND, 9);
        m.put8(uimsg_1d04::DATE, 1);
        m.put8(uimsg_1d04::DATE + 1, 1);
        m.put16(uimsg_1d04::DATE + 2, 30);
        feat_time_set(m.msg());
        shared().unknown_kind_kept = rtc_get_time(nullptr) - before <= 1 ? 1 : 0;
        feat_time_set_hook(loc_time_changed_post);
    });
    delay_ms(100);
    s.unknown_kind_results = s.results - results_before;
    s.unknown_kind_result = s.last_result;
    return 0;
}

TEST(ClockBoot, TimeOfDayZoneAndClockScreens) {
    std::system((std::string("mkdir -p ") + RENDER_OUT_DIR).c_str());
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    std::memset(&shared(), 0, sizeof(Shared));
    const sim::Boot r = board.boot(scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = shared();
    EXPECT_EQ(s.pair_a, 1u) << "0x1D07 reports the clock";
    EXPECT_EQ(s.zone_count, 1u) << "entries configured";
    EXPECT_EQ(s.zone_valid_before, 0u) << "none chosen yet";
    EXPECT_EQ(s.list_opened, 1u) << "the invalid clock opens the time-zone list";
    EXPECT_EQ(s.zone_valid, 1u);
    EXPECT_EQ(s.zone_offset, 120u);
    EXPECT_STREQ(s.zone_name, "Night");
    EXPECT_EQ(s.list_cursor, 2u) << "the list opens on the stored entry (row 2)";

    EXPECT_EQ(s.set_opened, 1u);
    EXPECT_EQ(s.seconds_zero, 1u);
    EXPECT_STREQ(s.hour_after_up, "1") << "12-hour form: 12 steps up to 1";
    EXPECT_EQ(s.mode_after_time, 2u) << "an unset clock goes on to the date";
    EXPECT_EQ(s.date_refused_mode, 2u) << "30 February stays on the screen";
    ASSERT_GE(s.sets, 1u);
    // Local 01:59 on 29 February 2024 at +120 minutes is 23:59 on 28 February in UTC.
    EXPECT_EQ(be32_get(s.set_bytes + uimsg_1d04::KIND), 2u);
    EXPECT_EQ(s.set_bytes[uimsg_1d04::TIME], 23);
    EXPECT_EQ(s.set_bytes[uimsg_1d04::TIME + 1], 59);
    EXPECT_EQ(s.set_bytes[uimsg_1d04::TIME + 2], 0);
    EXPECT_EQ(s.set_bytes[uimsg_1d04::DATE], 28);
    EXPECT_EQ(s.set_bytes[uimsg_1d04::DATE + 1], 2);
    EXPECT_EQ(be16_get(s.set_bytes + uimsg_1d04::DATE + 2), 24);
    EXPECT_EQ(s.closed_after_answer, 1u) << "the combined set's answer refreshes the panel";
    EXPECT_EQ(s.notice_after_answer, SCR_NOTICE) << "notice 913 over it";
    EXPECT_EQ(s.rtc_utc_year, 2024u);
    EXPECT_EQ(s.rtc_utc_month, 2u);
    EXPECT_EQ(s.rtc_utc_day, 28u);
    EXPECT_EQ(s.rtc_utc_hour, 23u);
    EXPECT_EQ(s.valid_after, 1u);
    EXPECT_EQ(s.shown_day, 29u);
    EXPECT_EQ(s.shown_month, 2u);
    EXPECT_EQ(s.shown_year, 2024u);
    EXPECT_EQ(s.shown_hour, 1u);

    EXPECT_EQ(s.display_opened, 1u);
    EXPECT_EQ(s.png_written, 1u);
    EXPECT_EQ(s.colours_reloaded, 1u) << "the destroy notice reloads the layout's colours";
    EXPECT_STREQ(s.view_hour, "1") << "display mode: no leading zero in the 12-hour form";
    EXPECT_STREQ(s.view_day, "29");
    EXPECT_STREQ(s.view_year, "24");
    EXPECT_STREQ(s.year_2038, "38");
    EXPECT_STREQ(s.date_line, "Tue 05/03/2024");
    EXPECT_STREQ(s.date_line_carried, "Thu 01/02/2024") << "+120 minutes past the month's end";
    EXPECT_STREQ(s.time_long, "12:07:09 AM");
    EXPECT_STREQ(s.time_short, "12:07 AM");
    EXPECT_STREQ(s.date_line_no_weekday, " 05/03/2024");
    EXPECT_EQ(s.today, 1u) << "28/2/24 23:30 UTC is 29 February at +120";
    EXPECT_EQ(s.not_today, 0u);

    EXPECT_EQ(s.source_dialog, 286u) << "a clock with a time source shows dialog 286 first";
    EXPECT_EQ(s.sets, 2u);
    EXPECT_EQ(s.time_only_kind, 0u) << "a set clock's set-time sends the time alone";
    EXPECT_EQ(s.time_only_closed, 1u) << "the answer closes the screen (notice 478)";
    EXPECT_EQ(s.date_only_hour, 23u);
    EXPECT_EQ(s.date_only_minute, 59u);
    EXPECT_EQ(s.date_only_second, 59u);
    EXPECT_EQ(s.date_only_day, 4u);
    EXPECT_EQ(s.date_only_month, 7u);
    EXPECT_EQ(s.source_before_refusal, 2u);
    EXPECT_EQ(s.source_after_refusal, 2u) << "a refused set keeps the source";
    EXPECT_EQ(s.refused_result, 1u) << "0x1D05 carries 0";
    EXPECT_EQ(s.unknown_kind_results, 1u);
    EXPECT_EQ(s.unknown_kind_result, 0u);
    EXPECT_EQ(s.unknown_kind_kept, 1u);
    EXPECT_EQ(s.hook_calls, 1u) << "only the accepted date-only set reaches the time hook";
    EXPECT_EQ(s.hook_day, 4u);
    EXPECT_EQ(s.hook_hour, 23u);
    EXPECT_EQ(s.hook_second, 59u);
}

}  // namespace
