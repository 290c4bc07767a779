// tests/system/chan_status_boot_test.cpp: a channel change in the booted radio (default
// configuration among the air's trunked sites) tells the UI engine what the new channel is: each
// apply posts the channel names 0x1C46 (when they change), the channel status 0x1C84 and the channel display 0x1C18
// through the PERS task, and the UI's head copy follows: the conventional home channel's service
// kind 1 from the start, then the trunked channel's kind 2. Windows: the task message history and the
// UI engine's head status record.
//
// The same change runs the other steps of the apply in their order (the test wraps the wired
// services to watch them), and a re-apply of the same channel runs only those that do not wait
// for a change of channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "callctl/chan_ctx.h"
#include "callctl/chan_record.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "sim/supervisor.h"
#include "p25sig/trunking/trunk_home.h"
#include "tests/support/booted.h"
#include "tests/support/handled.h"
#include "tests/support/trunk_boot.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"

namespace {

constexpr u16 kHomeChannel = 1;  // the default configuration's home channel
constexpr u16 kAnalogueEntry = 0;  // the channel-list entry of channel 0 (the analogue network)

struct Look {
    u16 profile;    // the channel context's channel
    u32 operating;  // the UI head's copy of the status's service kind
    u32 system_b;   // the display's second display code
    u8 flag_d;      // bit 3 of the display's mode word
};

struct Shared {
    u32 step;
    u32 count;
    handled::Seen seen[64];
    Look look[2];
    char steps[3][40];  // the change's steps, the re-apply's, the analogue apply's
    u32 at;             // which of the two is being written
    u32 home_matches;   // the trunking layer's home system is the applied network's identity
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

handled::History &history(void) {
    static handled::History h({{TASK_PERS, 0x1C18, 0x1C18},
                               {TASK_PERS, 0x1C46, 0x1C46},
                               {TASK_PERS, 0x1C84, 0x1C84}});
    return h;
}

void select(u16 channel) {
    ChanSelectMsg r{};
    r.head = TaskMessage{sizeof r, CP_MSG_CHAN_RELEASE, MSG_KIND_INLINE};
    msg_send_copy(TASK_CP, &r.head);
    history().watch(100);
    ChanSelectMsg m{};
    m.head = TaskMessage{sizeof m, CP_MSG_CHAN_SELECT, MSG_KIND_INLINE};
    m.channel = channel;
    msg_send_copy(TASK_CP, &m.head);
}

// The apply's steps as letters: L link timer, H the trunked network handed to the trunking
// layer, E/e emergency flag set/clear, C trunked channel changed, K trunked link, R registration
// fields, S supplementary flags, G group reselected, P report profile, D data mode set-up,
// U status refresh, M maker SAP, 0 and 2 the start-up listeners' values, Q query SAP.
ChanCtxServices g_real{};
void note(char c) {
    char *s = shared()->steps[shared()->at];
    const size_t n = std::strlen(s);
    if (n + 1 < sizeof shared()->steps[0]) {
        s[n] = c;
    }
}

void watch_steps(void) {
    in_task(TASK_PERS, [] {
        g_real = chan_ctx_services();
        ChanCtxServices w = g_real;
        // The steps no service takes are unset in the radio: the test only notes them.
        w.link_timer_restart = [] { note('L'); };
        w.trunk_network = [](u16 net) { note('H'); g_real.trunk_network(net); };
        w.data_mode_setup = [] { note('D'); g_real.data_mode_setup(); };
        // The test stands in for an enabled emergency service.
        w.emergency_enabled = [] { return 1u; };
        w.emergency_network_flag = [](u8 flag) { note(flag != 0 ? 'E' : 'e'); };
        w.trunk_channel_changed = [](u16) { note('C'); };
        w.trunk_link = [] { note('K'); };
        w.registration_fields = [](u16) { note('R'); };
        w.service_flags_reload = [](u16 net) { note('S'); g_real.service_flags_reload(net); };
        w.reselect_group = [](u16 group) { note('G'); g_real.reselect_group(group); };
        w.load_report_profile = [](u16 net) { note('P'); g_real.load_report_profile(net); };
        w.status_refresh = [] { note('U'); g_real.status_refresh(); };
        w.open_maker_sap = [](u32 type, u16 ch) { note('M'); g_real.open_maker_sap(type, ch); };
        w.persinit_notify = [](u32 v) { note(static_cast<char>('0' + v)); g_real.persinit_notify(v); };
        w.reopen_query_sap = [] { note('Q'); g_real.reopen_query_sap(); };
        chan_ctx_set_services(w);
        return 0;
    });
}

void look(u32 n, u16 channel) {
    Look &l = shared()->look[n];
    history().watch(100);
    wait_for([channel] { return in_task(TASK_PERS, [] { return chan_get_profile(); }) == channel; },
             5'000);
    history().watch(1000);
    l.profile = in_task(TASK_PERS, [] { return chan_get_profile(); });
    l.operating = in_task(TASK_UIMMI_ENGINE, [] { return ui_hs_operating_state(ui_current_head()); });
    l.system_b = in_task(TASK_UIMMI_ENGINE, [] { return ui_hs_system_b(ui_current_head()); });
    l.flag_d = in_task(TASK_UIMMI_ENGINE, [] { return ui_hs_record(ui_current_head())->system_flag_d; });
}

int change_and_back(void) {
    if (!boot_settled()) {
        return 1;
    }
    look(0, kHomeChannel);  // the start's apply of the home channel
    watch_steps();
    history().mark();
    select(kTrunkedChannel);
    look(1, kTrunkedChannel);
    shared()->count = history().publish(shared()->seen);
    // The same channel again, with the trunking layer's home system wiped first: the apply
    // hands the network over again.
    shared()->at = 1;
    in_task(TASK_CP, [] {
        home_set(HomeSystem{});
        return 0;
    });
    in_task(TASK_PERS, [] {
        chan_post_apply_for_channel(kTrunkedChannel);
        return 0;
    });
    wait_for([] { return std::strchr(shared()->steps[1], 'Q') != nullptr; }, 5'000);
    in_task(TASK_CP, [] {
        const HomeSystem h = trunk_get_home_system();
        shared()->home_matches = h.wacn == chan_get_wacn() && h.system_id == chan_get_system_id() &&
                                 h.wacn != 0 ? 1 : 0;
        return 0;
    });
    // The context's apply of the analogue channel's entry (0) on its own, as the radio services
    // re-apply an entry.
    shared()->at = 2;
    in_task(TASK_PERS, [] {
        chan_apply_channel(kAnalogueEntry, 0);
        return 0;
    });
    shared()->step = 2;
    return 0;
}

TEST(ChanStatusBoot, AChannelChangeSendsItsStatusAndDisplayAndTheUiFollowsAfterEveryApplyStep) {
    std::memset(shared(), 0, sizeof(Shared));
    std::optional<sim::Board> board;
    ASSERT_NO_FATAL_FAILURE(trunk_sites_board(board));
    const sim::Boot r = board->boot(change_and_back);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    ASSERT_EQ(s.step, 2u) << "the radio never settled";
    const std::vector<u16> ids = handled::ids_of(s.seen, s.count, TASK_PERS);
    const auto n = [&ids](u16 id) { return std::count(ids.begin(), ids.end(), id); };
    EXPECT_EQ(n(0x1C84), 1) << "the change's channel status";
    EXPECT_EQ(n(0x1C18), 1) << "the change's channel display";
    EXPECT_EQ(n(0x1C46), 0) << "the channel names (no message capability here) did not change";
    EXPECT_EQ(ids, (std::vector<u16>{0x1C84, 0x1C18})) << "the status, then the display";

    EXPECT_EQ(s.look[0].profile, kHomeChannel);
    EXPECT_EQ(s.look[0].operating, 1u) << "the digital conventional home network's service kind";
    EXPECT_EQ(s.look[1].profile, kTrunkedChannel);
    EXPECT_EQ(s.look[1].operating, 2u) << "a trunked network's";
    // The display codes are mapped configuration codes (1 to 6), and the mode word's base 10
    // sets bit 3 on every network.
    for (const Look &l : s.look) {
        EXPECT_GE(l.system_b, 1u);
        EXPECT_LE(l.system_b, 6u);
        EXPECT_EQ(l.flag_d, 1u);
    }

    // Trunked services were not usable on the conventional home channel: the link timer restarts;
    // the network goes to the trunking layer; the trunked network's emergency flag, the new
    // trunked channel and link, the settings read with trunked services usable, the report
    // profile, then the final step from the data mode's set-up (no start-up value 2 on a trunked
    // network).
    EXPECT_STREQ(s.steps[0], "LHECKRSPDUM0Q");
    // Nothing waits for a change: no link timer, no channel notices, no start-up listeners.
    EXPECT_STREQ(s.steps[1], "HEKRSPDUMQ");
    EXPECT_EQ(s.home_matches, 1u) << "the trunking layer's home system after the re-apply";
    // An analogue network: no hand-over to the trunking layer; its settings are not refreshed,
    // so the talkgroup selection is re-run; a changed channel off trunked networks also tells the
    // start-up listeners 2.
    EXPECT_STREQ(s.steps[2], "eGPDUM02Q");
}

}  // namespace
