// tests/ui/screens/status_bar_boot_test.cpp: the status bar in a radio booted with the default
// configuration, in virtual time: one bar, made once, holding the bar order's indicators with id
// 22 at the right margin; refused registrations (a present id, registration switched off) that
// keep nothing on the bar and leave no block behind; three quick refresh requests of indicator
// 14 giving exactly two refresh messages; the blink phase turning every second with a blink
// message each time; flag indicators appearing in the bar's rows of the display (PNG); and the
// signal's numeric flag kept in NV item 102 on a change, at most once a minute, and at the flush.
// The radio-state alerts: a replayed state (reason 2) lights the feature's lamp without a notice,
// a switch asked for (reason 1) shows its timed notice (PNG), and the alert of message type 3
// shows nothing; the radio side's state command 0x1C5C switching feature 10 off shows notice 472.
// An idle bar pushes no picture: the blink tick repaints it only when what it shows changed
// (a state set without a request shows within the second, pushed once; a blinking icon turns).
// The signal bars follow the air: the channel's received strength reaches the
// "RSSI" status item (a tenth of the strength, cut towards zero) and the bars drawn from it.
#include <gtest/gtest.h>

#include "tests/ui/screens/screen_boot.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "board/platform_table.h"
#include "hooks/heap.h"
#include "storage/nv_store.h"
#include "storage/nvdefer.h"
#include "platform/hw/lcd_model.h"
#include "runtime/mailbox.h"
#include "sim/air/air.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "ui/engine/ui_alerts.h"
#include "ui/engine/ui_engine_ops.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uisvc_geometry.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/status_bar.h"
#include "ui/screens/status_ind.h"

u32 g_refresh14;  // refresh messages for indicator 14 the engine handled

extern "C" void __real__Z32scr_status_bar_refresh_indicatorPK11TaskMessage(const TaskMessage *m);
extern "C" void __wrap__Z32scr_status_bar_refresh_indicatorPK11TaskMessage(const TaskMessage *m) {
    u32 id = 0;
    if (m != nullptr && m->length >= SCR_STATUS_REFRESH_BYTES) {
        std::memcpy(&id, reinterpret_cast<const u8 *>(m) + sizeof(TaskMessage), sizeof id);
    }
    g_refresh14 += id == 14 ? 1 : 0;
    __real__Z32scr_status_bar_refresh_indicatorPK11TaskMessage(m);
}

namespace {

constexpr u32 W = LCD_MODEL_WIDTH;

struct Shared {
    u32 made, same_again, mapped;
    u32 slot_ids[SCR_STATUS_SLOTS];
    s32 right_gap;  // bar width - margin - (x + width) of id 22
    s16 first_x, margin;
    u32 present_refused, present_blocks_before, present_blocks_after;
    u32 pair_refused_blocks_before, pair_refused_blocks_after;
    u32 disabled_refused, enabled_again;
    u32 refresh_messages;
    u32 blink_messages;
    u8 phase0, phase1, phase2;
    u32 dark_bar_before, dark_bar_after;
    u32 bar_rows;
    u32 png_written;
    u8 nv102_first, nv102_within_minute, nv102_after_flush, nv102_after_minute;
    // The alerts.
    u32 lamp_after_replay, notice_after_replay;
    u32 notice_after_switch, lamp_after_switch;
    u32 notice_after_type3;
    u32 ind3_after_83;
    u32 notice_after_message, lamp_after_message, ind3_after_message;
    u32 alert_png_written;
    // The signal bars, per air step: the level the head holds, its validity, the bars' glyph.
    s16 level[3];
    u8 level_valid[3];
    u8 bars[3];
    u32 signal_png_written;
    // Pictures pushed to the display: idle for a minute, after a state change, then steady, then
    // while an indicator blinks.
    u32 idle_pictures, change_pictures, steady_pictures, blink_pictures;
    u32 quiet_bar_before, quiet_bar_after;
};
Shared *const g_shared_at_start = shared_page<Shared>();
Shared &shared() { return *shared_page<Shared>(); }

void delay_ms(u32 ms) { kthread_delay((ms + KCLOCK_TICK_MS - 1) / KCLOCK_TICK_MS); }

// Messages of an id the engine task handled, as far as the history reaches.
u32 engine_handled(MessageId id) {
    Mailbox *mb = task_mailbox(TASK_UIMMI_ENGINE);
    u32 n = 0;
    for (u32 i = 0; i < mbox_history_count(); ++i) {
        const MessageHistoryRecord *r = mbox_history_at(i);
        n += r->mailbox == mb && r->id == id ? 1 : 0;
    }
    return n;
}

u32 dark_in_bar_rows(u32 rows) {
    u32 n = 0;
    for (u32 y = 0; y < rows; ++y) {
        for (u32 x = 0; x < W; ++x) n += lcd_model_pixel(x, y) ? 1 : 0;
    }
    return n;
}

u32 live_blocks(void) {
    MemHeapStats st{};
    mem_heap_stats(&st);
    return st.live_blocks;
}

int scenario() {
    Shared &s = shared();
    if (!settle_in_normal_mode()) {
        return 1;
    }
    in_task(TASK_UIMMI_ENGINE, [] {
        Shared &t = shared();
        PwWindow *bar = scr_status_bar_window();
        t.made = bar != nullptr ? 1 : 0;
        if (bar == nullptr) return;
        t.same_again = scr_status_bar_create(scr_active_window(), 138, 0, 0) == bar ? 1 : 0;
        t.mapped = bar->mapped != 0 ? 1 : 0;
        t.bar_rows = static_cast<u32>(bar->height);
        const StatusBar *r = scr_status_bar_record();
        for (u32 i = 0; i < SCR_STATUS_SLOTS; ++i) t.slot_ids[i] = r->slots[i].id;
        t.margin = scr_status_bar_margin();
        t.right_gap = bar->width - t.margin -
                      (scr_status_bar_position_of(22).x + static_cast<s32>(scr_status_bar_width_of(22)));
        t.first_x = scr_status_bar_position_of(13).x;

        // A present id is refused and its new object freed, a pair's too.
        t.present_blocks_before = live_blocks();
        static u32 dummy;
        t.present_refused = scr_status_bar_register(13, &dummy, nullptr) == 0 ? 1 : 0;
        scr_status_ind_create(13);
        t.present_blocks_after = live_blocks();
        t.pair_refused_blocks_before = live_blocks();
        scr_status_ind_create(23);
        t.pair_refused_blocks_after = live_blocks();
        scr_status_bar_disable_indicators();
        t.disabled_refused = scr_status_bar_register(5, &dummy, nullptr) == 0 ? 1 : 0;
        scr_status_bar_enable_indicators();
        t.enabled_again = scr_status_bar_indicators_enabled();
    });

    // Three quick requests for indicator 14: one now, one when the 100 ms have passed.
    delay_ms(400);  // the start's own requests (a head's arrival asks for 14 too) are done
    const u32 refresh_before = in_task(TASK_UIMMI_ENGINE, [] { return g_refresh14; });
    in_task(TASK_UIMMI_ENGINE, [] {
        scr_status_bar_request_refresh_soon();
        scr_status_bar_request_refresh_soon();
    });
    delay_ms(30);
    in_task(TASK_UIMMI_ENGINE, [] { scr_status_bar_request_refresh_soon(); });
    delay_ms(400);
    s.refresh_messages = in_task(TASK_UIMMI_ENGINE, [] { return g_refresh14; }) - refresh_before;

    // The blink phase turns every second, each turn a blink message.
    const u32 blink_before = engine_handled(SCR_MSG_STATUS_BLINK);
    s.phase0 = in_task(TASK_UIMMI_ENGINE, [] { return scr_status_bar_blink_phase(); });
    delay_ms(1'000);
    s.phase1 = in_task(TASK_UIMMI_ENGINE, [] { return scr_status_bar_blink_phase(); });
    delay_ms(1'000);
    s.phase2 = in_task(TASK_UIMMI_ENGINE, [] { return scr_status_bar_blink_phase(); });
    s.blink_messages = engine_handled(SCR_MSG_STATUS_BLINK) - blink_before;

    // Indicator 3's flag and a steady kind 18 (pair 26) show at the next repaint.
    s.dark_bar_before = dark_in_bar_rows(s.bar_rows);
    in_task(TASK_UIMMI_ENGINE, [] {
        scr_ind3_set(1);
        scr_ind18_set_mode(2);
        scr_status_bar_invalidate();
    });
    delay_ms(300);
    s.dark_bar_after = dark_in_bar_rows(s.bar_rows);
    s.png_written = lcd_model_write_png(std::string(RENDER_OUT_DIR) + "/status_bar_flags.png", 4) ? 1 : 0;

    // The signal's numeric flag in NV item 102: the first change at once, a second within the
    // minute held until the power-down flush; after a minute a change is written at once.
    in_task(TASK_UIMMI_ENGINE, [] {
        Shared &t = shared();
        const u8 was = scr_signal_numeric();
        scr_signal_set_numeric(was != 0 ? 0 : 1);
        nv_read(102, &t.nv102_first, 1);
        scr_signal_set_numeric(was);
        nv_read(102, &t.nv102_within_minute, 1);
        nvdefer_flush_all();
        nv_read(102, &t.nv102_after_flush, 1);
        t.nv102_first = t.nv102_first != was ? 1 : 0;
        t.nv102_within_minute = t.nv102_within_minute != was ? 1 : 0;  // still the first change
        t.nv102_after_flush = t.nv102_after_flush == was ? 1 : 0;
    });
    delay_ms(61'000);
    in_task(TASK_UIMMI_ENGINE, [] {
        Shared &t = shared();
        const u8 was = scr_signal_numeric();
        scr_signal_set_numeric(was != 0 ? 0 : 1);
        u8 v = 0;
        nv_read(102, &v, 1);
        t.nv102_after_minute = v != was ? 1 : 0;
        scr_signal_set_numeric(was);
        nvdefer_flush_all();
    });
    return 0;
}

// The text id of the notice in front, or 0.
u32 notice_shown(void) {
    return in_task(TASK_UIMMI_ENGINE, [] {
        const UiDialogRecord *r = scr_dialog_of(scr_focus_window_get());
        return r != nullptr && r->head.screen_id == SCR_NOTICE ? r->text_id : 0u;
    });
}

void close_notices(void) {
    in_task(TASK_UIMMI_ENGINE, [] {
        for (u32 guard = 0; guard < 8 && scr_screen_kind_of(scr_focus_window_get()) == 7; ++guard) {
            scr_window_destroy(scr_focus_window_get());
        }
    });
    delay_ms(200);
}

int alerts_scenario() {
    Shared &s = shared();
    if (!settle_in_normal_mode()) {
        return 1;
    }
    close_notices();
    // A replayed state: the lamp of feature 5, no notice.
    in_task(TASK_UIMMI_ENGINE, [] {
        u8 node = 0;
        ui_current_head_node(&node);
        ui_alert_49_on(2, 1, node);
        shared().lamp_after_replay = ui_lamp_is_on(5, node);
    });
    delay_ms(300);
    s.notice_after_replay = notice_shown();
    // Asked for: notice 471, the lamp of feature 3 and indicator 3 on the bar.
    in_task(TASK_UIMMI_ENGINE, [] {
        u8 node = 0;
        ui_current_head_node(&node);
        ui_alert_83_on(1, 0, node);
        shared().lamp_after_switch = ui_lamp_is_on(3, node);
        shared().ind3_after_83 = scr_ind3_get();
    });
    delay_ms(300);
    s.notice_after_switch = notice_shown();
    s.alert_png_written =
        lcd_model_write_png(std::string(RENDER_OUT_DIR) + "/status_alert_notice.png", 4) ? 1 : 0;
    close_notices();
    in_task(TASK_UIMMI_ENGINE, [] { ui_alert_by_type(3, 0); });
    delay_ms(300);
    s.notice_after_type3 = notice_shown();
    // The radio side switches feature 10 off with its state command 0x1C5C, asking for the
    // notice (byte 21): no call goes on, so notice 472 shows, the lamp and the icon go dark.
    in_task(TASK_UIMMI_ENGINE, [] {
        u8 node = 0;
        ui_current_head_node(&node);
        UiMessageBuf<24> m(0x1C5C);
        m.address(board_local_platform(), 0, node, 0);
        m.put32(12, 10);
        m.put32(16, 1);
        m.put8(20, 0);
        m.put8(21, 1);
        msg_send_copy(TASK_UIMMI_ENGINE, m.msg());
    });
    delay_ms(300);
    s.notice_after_message = notice_shown();
    in_task(TASK_UIMMI_ENGINE, [] {
        u8 node = 0;
        ui_current_head_node(&node);
        shared().lamp_after_message = ui_lamp_is_on(3, node);
        shared().ind3_after_message = scr_ind3_get();
    });
    return 0;
}

// The signal level the panel's current head holds, and the bars drawn from it.
void read_signal(u32 step) {
    static u32 at;
    at = step;
    in_task(TASK_UIMMI_ENGINE, [] {
        Shared &t = shared();
        char label[8];
        u16 quality = 0;
        ui_hs_level(ui_current_head(), &t.level[at], label, sizeof label, &quality,
                    &t.level_valid[at]);
        t.bars[at] = scr_signal_glyph(t.level[at], quality, t.level_valid[at]);
    });
}

int signal_scenario() {
    Shared &s = shared();
    if (!settle_in_normal_mode()) {
        return 1;
    }
    // The default air: the radio's channel at -70.0 dBm, with a carrier on it (an empty channel
    // is heard at the noise floor, -130.0 dBm).
    std::string reply;
    sim::air::command("carrier 851.025 on", &reply);
    delay_ms(1'000);
    read_signal(0);
    // The strength falls; the next report (within 500 ms) carries it to the bars.
    sim::air::command("channel 851.025 rssi -1000", &reply);
    delay_ms(700);
    read_signal(1);
    s.signal_png_written =
        lcd_model_write_png(std::string(RENDER_OUT_DIR) + "/status_signal.png", 4) ? 1 : 0;
    sim::air::command("channel 851.025 rssi -1234", &reply);
    delay_ms(700);
    read_signal(2);
    return 0;
}

// Pictures the display received during ms of radio time.
u32 pictures_during(u32 ms) {
    const u32 before = lcd_model_pictures();
    delay_ms(ms);
    return lcd_model_pictures() - before;
}

int quiet_scenario() {
    Shared &s = shared();
    if (!settle_in_normal_mode()) {
        return 1;
    }
    const u32 rows = in_task(TASK_UIMMI_ENGINE, [] {
        PwWindow *bar = scr_status_bar_window();
        return bar != nullptr ? static_cast<u32>(bar->height) : 0u;
    });
    delay_ms(10'000);  // what the start changed is on the glass
    s.idle_pictures = pictures_during(60'000);
    // A state the bar shows, set without a request of its own: the next blink tick finds the
    // bar's picture changed and one pass pushes it once.
    s.quiet_bar_before = dark_in_bar_rows(rows);
    in_task(TASK_UIMMI_ENGINE, [] { scr_ind3_set(1); });
    s.change_pictures = pictures_during(1'100);
    s.quiet_bar_after = dark_in_bar_rows(rows);
    s.steady_pictures = pictures_during(5'000);
    // Kind 18 in its blinking mode turns with the phase: a picture at every tick.
    in_task(TASK_UIMMI_ENGINE, [] { scr_ind18_set_mode(1); });
    s.blink_pictures = pictures_during(4'000);
    return 0;
}

TEST(StatusBarBoot, AnIdleBarPushesNoPictureAndEachChangeShowsAtTheNextBlink) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    std::memset(&shared(), 0, sizeof(Shared));
    const sim::Boot r = board.boot(quiet_scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = shared();
    EXPECT_EQ(s.idle_pictures, 0u) << "nothing on the screen changed for a minute";
    EXPECT_EQ(s.change_pictures, 1u) << "the change, pushed once";
    EXPECT_GT(s.quiet_bar_after, s.quiet_bar_before) << "indicator 3's icon is on the glass";
    EXPECT_EQ(s.steady_pictures, 0u);
    EXPECT_GE(s.blink_pictures, 3u) << "a blinking icon is pushed at every turn";
    EXPECT_LE(s.blink_pictures, 5u);
}

TEST(StatusBarBoot, TheSignalBarsFollowTheReceivedStrengthOnTheAir) {
    std::memset(&shared(), 0, sizeof(Shared));
    std::system((std::string("mkdir -p ") + RENDER_OUT_DIR).c_str());
    sim::BoardOptions o;
    o.air_scenario = sim::air::default_scenario();  // the repeater's output at -70.0 dBm
    sim::Board board{o};
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot r = board.boot(signal_scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = shared();
    struct Step {
        s16 level;
        u8 bars;
    };
    const Step want[3] = {{-70, '8'}, {-100, '5'}, {-123, SCR_GLYPH_NONE}};
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(s.level[i], want[i].level) << "step " << i;
        EXPECT_EQ(s.bars[i], want[i].bars) << "step " << i;
    }
    EXPECT_EQ(s.signal_png_written, 1u);
}

TEST(StatusBarBoot, AlertsLightLampsAndShowNoticesOnlyWhenAsked) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    std::memset(&shared(), 0, sizeof(Shared));
    std::system((std::string("mkdir -p ") + RENDER_OUT_DIR).c_str());
    const sim::Boot r = board.boot(alerts_scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = shared();
    EXPECT_EQ(s.lamp_after_replay, 1u);
    EXPECT_EQ(s.notice_after_replay, 0u) << "a replayed state shows no notice";
    EXPECT_EQ(s.notice_after_switch, 471u);
    EXPECT_EQ(s.lamp_after_switch, 1u);
    EXPECT_EQ(s.ind3_after_83, 1u) << "the status icon is on";
    EXPECT_EQ(s.alert_png_written, 1u);
    EXPECT_EQ(s.notice_after_type3, 0u) << "type 3 shows nothing";
    EXPECT_EQ(s.notice_after_message, 472u) << "the state command's switch shows its notice";
    EXPECT_EQ(s.lamp_after_message, 0u);
    EXPECT_EQ(s.ind3_after_message, 0u);
}

TEST(StatusBarBoot, OneBarItsIndicatorsRefreshesBlinkAndTheNumericFlag) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    std::memset(&shared(), 0, sizeof(Shared));
    std::system((std::string("mkdir -p ") + RENDER_OUT_DIR).c_str());
    const sim::Boot r = board.boot(scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = shared();
    ASSERT_EQ(s.made, 1u) << "the screens make the bar at start";
    EXPECT_EQ(s.same_again, 1u) << "a second create answers the bar";
    EXPECT_EQ(s.mapped, 1u) << "shown over the home screen";

    // The bar order's ten ids, each once (id 25 is in: the letter indicator is configured).
    u32 seen[SCR_STATUS_IDS] = {};
    for (u32 id : s.slot_ids) seen[id < SCR_STATUS_IDS ? id : 0] += 1;
    for (u32 id : scr_status_bar_order) EXPECT_EQ(seen[id], 1u) << "id " << id;
    EXPECT_EQ(seen[0], SCR_STATUS_SLOTS - SCR_STATUS_ORDER) << "the other slots are free";
    EXPECT_EQ(s.first_x, s.margin) << "the first indicator at the margin";
    EXPECT_EQ(s.right_gap, s.margin) << "id 22 ends at the right margin";

    EXPECT_EQ(s.present_refused, 1u);
    EXPECT_EQ(s.present_blocks_after, s.present_blocks_before) << "the refused object is freed";
    EXPECT_EQ(s.pair_refused_blocks_after, s.pair_refused_blocks_before)
        << "a refused pair is freed and the live pair keeps its members";
    EXPECT_EQ(s.disabled_refused, 1u);
    EXPECT_EQ(s.enabled_again, 1u);

    EXPECT_EQ(s.refresh_messages, 2u) << "three requests within 100 ms: now and at the end";

    EXPECT_NE(s.phase0, s.phase1);
    EXPECT_EQ(s.phase0, s.phase2);
    EXPECT_EQ(s.blink_messages, 2u);

    EXPECT_GT(s.dark_bar_after, s.dark_bar_before) << "the flags' icons appear in the bar";
    EXPECT_EQ(s.png_written, 1u);

    EXPECT_EQ(s.nv102_first, 1u) << "the first change is written at once";
    EXPECT_EQ(s.nv102_within_minute, 1u) << "a change within the minute is held";
    EXPECT_EQ(s.nv102_after_flush, 1u) << "the power-down flush writes what is held";
    EXPECT_EQ(s.nv102_after_minute, 1u) << "a minute later a change is written at once";
}

}  // namespace
