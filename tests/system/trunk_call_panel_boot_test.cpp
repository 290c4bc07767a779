// tests/system/trunk_call_panel_boot_test.cpp: a group call from the air on the panel of the
// booted radio, on the default configuration's trunked network among the air's trunked sites (the
// radio locks on site 2). The site grants the radio's talkgroup to another unit: the UI call state
// leaves 0 while the call is received and is 0 again after its end, and the call's record reaches
// the home screen with the caller's number. Every change of the call state and the home lines is
// traced with its time; display PNGs are taken before the call, 1 s into it and 3 s after its end
// (virtual time). The panel holds the call in state 4 from the start of the reception to its end,
// and shows the call's title and caller as soon as the record arrives and until 2.1 s after the
// call's end; a feature the radio side switches during the call lights its lamp without a notice.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "board/platform_table.h"
#include "callctl/chan_ctx.h"
#include "platform/hw/lcd_model.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "services/ids_group.h"
#include "services/ids_names.h"
#include "services/p25app_gcall.h"
#include "services/p25app_reg.h"
#include "services/p25app_slots.h"
#include "tests/system/trunk_call_fixture.h"
#include "ui/engine/ui_call.h"
#include "ui/engine/ui_engine_ops.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/uimsg_head.h"
#include "ui/screens/home/home_compose.h"
#include "ui/screens/home/home_screen.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_text.h"

namespace {

using namespace trunk_call;

constexpr u32 kSource = 0x7001;
constexpr u16 kCallTitleText = 210;  // the title of a received call

struct Lines {
    char upper[HOME_TEXT_BYTES];
    char lower[HOME_TEXT_BYTES];
    u32 png_written;
};

struct Shared {
    u32 step;
    u16 talkgroup;
    u32 receiving;
    u32 states[8];  // the UI call states in the order seen, each once
    u32 state_count;
    u32 state_after;
    u32 back;
    Lines before;
    Lines during;
    Lines after;
    char title[HOME_TEXT_BYTES];  // the configured title of a received call
    // Every change of the UI call state or the home lines: ms since the grant, state, lines.
    struct Change {
        u32 ms;
        u32 state;
        char upper[24];
        char lower[24];
    } changes[24];
    u32 change_count;
    u64 granted_ms;
    // Feature 10 switched on by the radio side during the call.
    u32 state_at_alert, alert_lamp, alert_notice;
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

std::string out_path(const char *name) { return std::string(RENDER_OUT_DIR) + "/" + name; }

void lines(Lines *l, const char *png) {
    in_task(TASK_UIMMI_ENGINE, [l] {
        const HomeRecord *r = home_record(home_window());
        if (r != nullptr) {
            std::memcpy(l->upper, r->upper_text, sizeof l->upper);
            std::memcpy(l->lower, r->lower_text, sizeof l->lower);
        }
    });
    l->png_written = lcd_model_write_png(out_path(png), 4) ? 1 : 0;
}

u32 call_state(void) { return in_task(TASK_UIMMI_ENGINE, [] { return ui_call_state(); }); }

void note_state(Shared &s) {
    const u32 now = call_state();
    Shared::Change c{};
    c.ms = static_cast<u32>(sys_time_ms() - s.granted_ms);
    c.state = now;
    in_task(TASK_UIMMI_ENGINE, [&c] {
        const HomeRecord *r = home_record(home_window());
        if (r != nullptr) {
            std::memcpy(c.upper, r->upper_text, sizeof c.upper - 1);
            std::memcpy(c.lower, r->lower_text, sizeof c.lower - 1);
        }
    });
    if (s.change_count < 24 &&
        (s.change_count == 0 || s.changes[s.change_count - 1].state != c.state ||
         std::strcmp(s.changes[s.change_count - 1].upper, c.upper) != 0 ||
         std::strcmp(s.changes[s.change_count - 1].lower, c.lower) != 0)) {
        s.changes[s.change_count++] = c;
    }
    if ((s.state_count == 0 || s.states[s.state_count - 1] != now) && s.state_count < 8) {
        s.states[s.state_count++] = now;
    }
}

// Registered and affiliated with the selected group, as the site would have it.
void open_services(Shared &s) {
    in_task(TASK_PERS, [&s] {
        if (ids_get_pending_talkgroup() == 0) {
            ids_select_group_now({1, 0x123, 0xBEE00});
        }
        s.talkgroup = ids_get_pending_talkgroup();
        const P25GroupAddress group = ids_get_pending_group();
        if (!p25app_registration_valid()) {
            const P25Address own = chan_get_own_address();
            RegistrationRecord r{};
            r.status = 0x101;
            r.registration_word = 1;
            r.system_id = group.system_id;
            r.wacn = group.wacn;
            r.assigned_unit_id = own.unit_id;
            r.unit_address = own;
            r.network_index = chan_get_network_index();
            p25app_post_registration(r);
        }
        if (p25app_get_affiliated_talkgroup() != group.talkgroup) {
            p25app_post_affiliation({group.talkgroup, 0, group});
        }
        p25app_post_site_word(1, 0);
    });
    kthread_delay(10);
}

u32 machine_state(void) {
    return in_task(TASK_PERS, [] { return static_cast<u32>(p25app_gcall_state()); });
}

int scenario(void) {
    Shared &s = *shared();
    if (const int e = lock_on_site()) {
        return e;
    }
    s.step = 1;
    open_services(s);
    kthread_delay(50);
    s.granted_ms = sys_time_ms();
    lines(&s.before, "air_call_before.png");
    note_state(s);
    s.step = 2;
    s.granted_ms = sys_time_ms();
    if (!air("site call 1 tg " + std::to_string(s.talkgroup) + " src " + std::to_string(kSource) +
             " ms 3000 end tdulc")) {
        return 3;
    }
    if (!wait_for([] { return machine_state() == GCALL_RECEIVING; }, 3000)) {
        return 4;
    }
    s.receiving = 1;
    // The call information arrives with the channel's link control while the call's view is shown.
    ids_set_history_shown(1);
    for (u32 i = 0; i < 100; ++i) {  // 1 s, every 10 ms
        note_state(s);
        kthread_delay(1);
    }
    lines(&s.during, "air_call_during.png");
    in_task(TASK_UIMMI_ENGINE, [&s] { scr_get_text(kCallTitleText, s.title, sizeof s.title); });
    // The radio side switches feature 10 on during the call, asking for its notice: the call
    // state holds, so the alert replays without a notice and only lights the lamp.
    s.state_at_alert = call_state();
    in_task(TASK_UIMMI_ENGINE, [] {
        u8 node = 0;
        ui_current_head_node(&node);
        UiMessageBuf<24> m(0x1C5C);
        m.address(board_local_platform(), 0, node, 0);
        m.put32(12, 10);
        m.put32(16, 0);
        m.put8(21, 1);
        msg_send_copy(TASK_UIMMI_ENGINE, m.msg());
    });
    kthread_delay(10);
    in_task(TASK_UIMMI_ENGINE, [&s] {
        u8 node = 0;
        ui_current_head_node(&node);
        s.alert_lamp = ui_lamp_is_on(3, node);
        s.alert_notice = scr_screen_kind_of(scr_focus_window_get()) == 7 ? 1 : 0;
    });
    s.step = 3;
    s.back = wait_for(on_control, 10'000) ? 1 : 0;
    for (u32 i = 0; i < 300; ++i) {  // 3 s after the end: past the display timer
        note_state(s);
        kthread_delay(1);
    }
    ids_set_history_shown(0);
    s.state_after = call_state();
    lines(&s.after, "air_call_after.png");
    s.step = 4;
    return 0;
}

class TrunkCallPanelBoot : public SitesBoot<Shared> {
  protected:
    void SetUp() override {
        std::system((std::string("mkdir -p ") + RENDER_OUT_DIR).c_str());
        set_up_board();
    }
};

}  // namespace

TEST_F(TrunkCallPanelBoot, AGroupCallFromTheAirReachesTheHomeScreen) {
    const sim::Boot r = board->boot(scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    ASSERT_EQ(s.step, 4u);
    ASSERT_EQ(s.receiving, 1u);
    std::string seen;
    for (u32 i = 0; i < s.change_count; ++i) {
        const Shared::Change &c = s.changes[i];
        seen += std::to_string(c.ms) + " ms: state " + std::to_string(c.state) + " [" + c.upper +
                "|" + c.lower + "]\n";
    }
    // Idle before, a call state while the call is received, idle again after its end.
    ASSERT_GE(s.state_count, 3u) << seen;
    EXPECT_EQ(s.states[0], 0u) << seen;
    bool in_call = false;
    for (u32 i = 1; i + 1 < s.state_count; ++i) {
        in_call = in_call || s.states[i] == 1 || s.states[i] == 4;
    }
    EXPECT_TRUE(in_call) << seen;
    EXPECT_EQ(s.state_after, 0u) << seen;
    EXPECT_EQ(s.back, 1u);
    // The call's record reached the panel: the caller's number is on the home screen.
    bool caller_shown = false;
    for (u32 i = 0; i < s.change_count; ++i) {
        caller_shown = caller_shown || std::string(s.changes[i].lower) == std::to_string(kSource) ||
                       std::string(s.changes[i].upper) == std::to_string(kSource);
    }
    EXPECT_TRUE(caller_shown) << seen;
    EXPECT_EQ(s.before.png_written, 1u);
    EXPECT_EQ(s.during.png_written, 1u);
    EXPECT_EQ(s.after.png_written, 1u);
    // The group call machine tells the panel that the call goes on (kind-2 event, state 4) when it
    // starts receiving, and posts the call's record once the channel names the caller. The record
    // of a received call is marked as going on, so the state never rests in 1 (an offered call,
    // with its attention cue): it leaves 1 for 4 at once, and the call is held in 4
    // until it ends.
    ASSERT_EQ(s.state_count, 3u) << seen;
    EXPECT_EQ(s.states[1], 4u) << seen;
    EXPECT_EQ(s.states[2], 0u) << seen;
    // During the call the home screen shows the call's title and the caller's number, composed
    // as soon as the record arrives (not only at the next composition after the call).
    ASSERT_NE(s.title[0], '\0');
    EXPECT_STREQ(s.during.upper, s.title) << seen;
    EXPECT_EQ(std::string(s.during.lower), std::to_string(kSource)) << seen;
    bool shown_while_in_call = false;
    for (u32 i = 0; i < s.change_count; ++i) {
        shown_while_in_call = shown_while_in_call ||
                              (s.changes[i].state == 4 && std::string(s.changes[i].lower) == std::to_string(kSource));
    }
    EXPECT_TRUE(shown_while_in_call) << seen;
    // The call's end (0x1C0F kind 1 code 5) starts the display timer: 2.1 s later the call's
    // title and caller give way to the home screen's own lines, as before the call.
    EXPECT_STRNE(s.after.upper, s.during.upper) << seen;
    EXPECT_STREQ(s.after.upper, s.before.upper) << seen;
    EXPECT_STREQ(s.after.lower, s.before.lower) << seen;
    // A feature switched during the call lights its lamp without a notice.
    EXPECT_EQ(s.state_at_alert, 4u);
    EXPECT_EQ(s.alert_lamp, 1u);
    EXPECT_EQ(s.alert_notice, 0u) << "no notice over a call";
}
