// tests/callctl/cp_home_steps_boot_test.cpp: the home-site machine's steps in the booted radio on
// the trunked network, with the trunking side played by the test (the hunt's stop and the tunings
// complete when the test says so):
// - the start and stop messages that arrive while the hunt stops or the radio tunes are kept as
//   sub-requests and run when that step completes (a stop on the way tunes to the band edge and
//   ends inactive; a start chooses again);
// - a tuning that answers null is tried once more after 100 ms; a second null answer is fatal
//   (our own trunking layer), read back from the crash record;
// - on the home site the signalling answers set the DSP's home option (command 164, sent only on
//   a change), the maker's site message marks the home site for 10 s, the maker's 0x27 reaches
//   the PERS task as 0x0C54, and link control is remembered for 730 ms;
// - an entry whose frequencies lie outside the band is tuned to the band's lower edge, and the
//   retry of a null answer repeats that tuning;
// - the site list goes on with the lists the trunking layer's system table names;
// - the entry taken is told to the UI's home-site list.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <string>

#include "callctl/chan_ctx.h"
#include "callctl/cp_chanstate.h"
#include "callctl/cp_home.h"
#include "platform/hw/dsp/dsp_model.h"
#include "radio_hw/rf_band.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "tests/runtime/jq.h"
#include "tests/support/err_record.h"
#include "tests/support/trunk_boot.h"
#include "tests/system/trunk_call_fixture.h"

namespace {

using namespace trunk_call;

constexpr u32 kEntry1A = 851'068'750;
constexpr u32 kEntry1B = 806'068'750;

// One observation of a row: the machine's state, the trunking side's calls so far.
struct Seen {
    u32 state;
    u32 hunt_stops;
    u32 tunes;
    u32 tune_rx;
    u32 tune_tx;
};

struct Shared {
    u32 step;
    u32 edge;
    Seen rows[12];
    // The retry.
    u32 tunes_at_50ms;
    u32 tunes_at_150ms;
    // On the home site.
    u16 option_after_maker_grant;
    u16 option_after_grant;
    u32 commands_after_repeat;  // command 164 count after a repeated grant (no new command)
    u32 commands_before_repeat;
    u32 maker_notice;
    u32 mark_after_site;
    u32 on_site_after_site;
    u32 mark_at_9500ms;
    u32 mark_after_10s;
    u32 lc_at_700ms;
    u32 lc_after_800ms;
    u32 reports;
    u16 option_after_stop;
    u16 ui_entry;
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

// The trunking side: the calls are counted, nothing completes by itself.
u32 g_hunt_stops, g_tunes, g_tune_rx, g_tune_tx, g_reports;
u16 g_ui_entry = CP_HOME_NONE;  // the entry the UI was told
const CpHomeOps kTestOps{
    .stop_hunt = [] { ++g_hunt_stops; },
    .tune = [](u32 rx, u32 tx) -> u32 {
        ++g_tunes;
        g_tune_rx = rx;
        g_tune_tx = tx;
        return 1;
    },
    .app_report = [](u32, u32) { ++g_reports; },
    .ui_selection = [](u16 entry) { g_ui_entry = entry; },
};

Seen seen(void) {
    Seen out{};
    in_task(TASK_CP, [&out] { out = Seen{cp_home_state(), g_hunt_stops, g_tunes, g_tune_rx, g_tune_tx}; });
    return out;
}

void wait_ms(u32 ms) { kthread_delay(ms / 10); }  // ticks of 10 ms

template <typename F>
void cp(F f) {
    in_task(TASK_CP, f);
}

void start_msg(void) {
    TaskMessage m{sizeof(TaskMessage), CP_MSG_HOME_START, MSG_KIND_INLINE};
    msg_send_copy(TASK_CP, &m);
    wait_ms(10);
}
void stop_msg(void) {
    TaskMessage m{sizeof(TaskMessage), CP_MSG_HOME_STOP, MSG_KIND_INLINE};
    msg_send_copy(TASK_CP, &m);
    wait_ms(10);
}

int steps(void) {
    Shared &s = *shared();
    if (const int e = lock_on_site()) {
        return e;
    }
    cp([] { cp_home_set_ops(kTestOps); });
    s.edge = in_task(TASK_CP, [] { return rf_band_lower_edge(0); });
    u32 row = 0;
    cp([] { cp_home_select(1); });
    start_msg();
    s.rows[row++] = seen();  // 0: the hunt stops
    s.ui_entry = in_task(TASK_CP, [] { return g_ui_entry; });
    stop_msg();
    cp([] { cp_home_after_hunt_stop(); });
    s.rows[row++] = seen();  // 1: a stop on the way: inactive, no tuning

    start_msg();
    start_msg();  // a start on the way
    cp([] { cp_home_after_hunt_stop(); });
    s.rows[row++] = seen();  // 2: chosen again, the hunt stops again
    cp([] { cp_home_after_hunt_stop(); });
    s.rows[row++] = seen();  // 3: tuning to the entry
    stop_msg();
    cp([] { cp_home_on_tuned(1); });
    s.rows[row++] = seen();  // 4: the stop on the way tunes to the band edge
    cp([] { cp_home_on_tuned(1); });
    s.rows[row++] = seen();  // 5: inactive

    start_msg();
    cp([] { cp_home_after_hunt_stop(); });
    start_msg();
    cp([] { cp_home_on_tuned(1); });
    s.rows[row++] = seen();  // 6: a start during the tuning chooses again
    cp([] { cp_home_after_hunt_stop(); });
    cp([] { cp_home_on_tuned(0); });  // null: once more after 100 ms
    wait_ms(50);
    s.tunes_at_50ms = seen().tunes;
    wait_ms(100);
    s.tunes_at_150ms = seen().tunes;
    cp([] { cp_home_on_tuned(1); });
    s.rows[row++] = seen();  // 7: on the home site

    // The answers on the home site.
    constexpr u32 maker = u32{MAKER_MFID} << 8;
    cp([] { cp_home_on_answer({maker | 0x02, 0, 0, 0, 0, 0}); });
    wait_ms(20);
    s.option_after_maker_grant = dsp_model_home_option();
    cp([] { cp_home_on_answer({0x00, 0, 0, 0, 0, 0}); });
    wait_ms(20);
    s.option_after_grant = dsp_model_home_option();
    s.commands_before_repeat = dsp_model_count_of(DSP_CMD_HOME_OPTION);
    cp([] { cp_home_on_answer({0x02, 0, 0, 0, 0, 0}); });
    wait_ms(20);
    s.commands_after_repeat = dsp_model_count_of(DSP_CMD_HOME_OPTION);
    const u64 since = sys_time_raw();
    cp([] { cp_home_on_answer({maker | 0x27, 0, 0, 0, 0, 0}); });
    wait_ms(20);
    s.maker_notice = pers_handled(PERS_MSG_HOME_MAKER, since) ? 1 : 0;
    cp([] { cp_home_on_answer({maker | 0x0B, 1, 7, 0, 0, 0}); });
    cp([&s] {
        s.mark_after_site = cp_chanstate_get()->home_site_mark;
        s.on_site_after_site = cp_home_on_site();
    });
    wait_ms(9'500);
    s.mark_at_9500ms = in_task(TASK_CP, [] { return cp_chanstate_get()->home_site_mark; });
    wait_ms(600);
    s.mark_after_10s = in_task(TASK_CP, [] { return cp_chanstate_get()->home_site_mark; });
    cp([] { cp_home_on_lc(); });
    wait_ms(700);
    s.lc_at_700ms = in_task(TASK_CP, [] { return cp_home_recent_lc(); });
    wait_ms(100);
    s.lc_after_800ms = in_task(TASK_CP, [] { return cp_home_recent_lc(); });
    s.reports = in_task(TASK_CP, [] { return g_reports; });

    stop_msg();
    s.rows[row++] = seen();  // 8: a stop on the home site tunes to the band edge
    cp([] { cp_home_on_tuned(1); });
    wait_ms(20);
    s.rows[row++] = seen();  // 9: inactive
    s.option_after_stop = dsp_model_home_option();
    s.step = 1;
    return 0;
}

int outside_band(void) {
    Shared &s = *shared();
    if (const int e = lock_on_site()) {
        return e;
    }
    cp([] { cp_home_set_ops(kTestOps); });
    s.edge = in_task(TASK_CP, [] { return rf_band_lower_edge(0); });
    cp([] { cp_home_select(1); });
    start_msg();
    cp([] { cp_home_after_hunt_stop(); });
    s.rows[0] = seen();
    cp([] { cp_home_on_tuned(0); });  // the retry repeats the band edge's tuning
    wait_ms(150);
    s.rows[1] = seen();
    s.step = 1;
    return 0;
}

// The system table names list 2 (flag 1) and the network's own list 1 again (flag 1).
struct Lists {
    u32 count;
    CpHomeSite entries[4];
    u32 other_usable;
};
int system_lists(void) {
    Shared &s = *shared();
    if (const int e = lock_on_site()) {
        return e;
    }
    auto *out = reinterpret_cast<Lists *>(s.rows);
    static_assert(sizeof(Lists) <= sizeof(Shared::rows));
    cp([out] {
        cp_home_reset_for_tests();
        cp_home_set_ops({.system_list = [](u32 *cursor, u16 *key, u8 *flag) -> u32 {
            constexpr u16 kKeys[] = {2, 1};
            if (*cursor >= std::size(kKeys)) {
                return 0;
            }
            *key = kKeys[(*cursor)++];
            *flag = 1;
            return 1;
        }});
        const CpHomeSiteList list = cp_get_site_list();
        out->count = list.count;
        for (u32 i = 0; i < list.count && i < std::size(out->entries); ++i) {
            out->entries[i] = list.entries[i];
        }
        out->other_usable = cp_home_entry_usable(2, chan_get_network_index());
    });
    s.step = 1;
    return 0;
}

// A second null answer to the tuning: our own trunking layer failed twice.
int two_null_tunings(void) {
    if (const int e = lock_on_site()) {
        return e;
    }
    cp([] { cp_home_set_ops(kTestOps); });
    cp([] { cp_home_select(1); });
    start_msg();
    cp([] { cp_home_after_hunt_stop(); });
    cp([] { cp_home_on_tuned(0); });
    wait_ms(150);
    cp([] { cp_home_on_tuned(0); });
    wait_ms(5'000);  // the fatal ends the boot before this
    return 3;
}

class CpHomeSteps : public SitesBoot<Shared> {};

}  // namespace

TEST_F(CpHomeSteps, SubRequestsRetryAndAnswers) {
    set_up_board();
    const sim::Boot r = board->boot(steps);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    ASSERT_EQ(s.step, 1u) << "returned " << r.code;
    EXPECT_EQ(s.ui_entry, 1u) << "the UI's home-site list told the entry taken";
    const u32 e = s.edge;
    const Seen want[] = {
        {CP_HOME_STOPPING_HUNT, 1, 0, 0, 0},
        {CP_HOME_INACTIVE, 1, 0, 0, 0},
        {CP_HOME_STOPPING_HUNT, 3, 0, 0, 0},
        {CP_HOME_TUNING, 3, 1, kEntry1A, kEntry1B},
        {CP_HOME_TUNING_EDGE, 3, 2, e, e},
        {CP_HOME_INACTIVE, 3, 2, e, e},
        {CP_HOME_STOPPING_HUNT, 5, 3, kEntry1A, kEntry1B},
        {CP_HOME_ON_SITE, 5, 5, kEntry1A, kEntry1B},
        {CP_HOME_TUNING_EDGE, 5, 6, e, e},
        {CP_HOME_INACTIVE, 5, 6, e, e},
    };
    for (u32 i = 0; i < std::size(want); ++i) {
        const Seen &g = s.rows[i];
        EXPECT_EQ(g.state, want[i].state) << "row " << i;
        EXPECT_EQ(g.hunt_stops, want[i].hunt_stops) << "row " << i;
        EXPECT_EQ(g.tunes, want[i].tunes) << "row " << i;
        EXPECT_EQ(g.tune_rx, want[i].tune_rx) << "row " << i;
        EXPECT_EQ(g.tune_tx, want[i].tune_tx) << "row " << i;
    }
    EXPECT_EQ(s.tunes_at_50ms, 4u) << "the retry waits 100 ms";
    EXPECT_EQ(s.tunes_at_150ms, 5u) << "one retry";

    EXPECT_EQ(s.option_after_maker_grant, 0u);
    EXPECT_EQ(s.option_after_grant, 1u);
    EXPECT_EQ(s.commands_after_repeat, s.commands_before_repeat) << "the same option is not sent again";
    EXPECT_EQ(s.maker_notice, 1u);
    EXPECT_EQ(s.mark_after_site, 7u);
    EXPECT_EQ(s.on_site_after_site, 1u);
    EXPECT_EQ(s.mark_at_9500ms, 7u);
    EXPECT_EQ(s.mark_after_10s, 0u);
    EXPECT_EQ(s.lc_at_700ms, 1u);
    EXPECT_EQ(s.lc_after_800ms, 0u);
    EXPECT_GT(s.reports, 0u);
    EXPECT_EQ(s.option_after_stop, 1u);
}

TEST_F(CpHomeSteps, AnEntryOutsideTheBandIsTunedToTheBandsLowerEdge) {
    std::string cfg = codeplug::default_text();
    const std::string line = "    1 = 851068750\n    2 = 806068750\n";
    const size_t at = cfg.find(line);
    ASSERT_NE(at, std::string::npos) << "entry 1 moved in the default configuration";
    cfg.replace(at, line.size(), "    1 = 100000000\n    2 = 100000000\n");
    set_up_board(codeplug::images_of(cfg));
    const sim::Boot r = board->boot(outside_band);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    ASSERT_EQ(s.step, 1u) << "returned " << r.code;
    EXPECT_EQ(s.rows[0].state, CP_HOME_TUNING);
    EXPECT_EQ(s.rows[0].tune_rx, s.edge);
    EXPECT_EQ(s.rows[0].tune_tx, s.edge);
    EXPECT_NE(s.edge, 0u);
    EXPECT_EQ(s.rows[1].tunes, 2u);
    EXPECT_EQ(s.rows[1].tune_rx, s.edge);
    EXPECT_EQ(s.rows[1].tune_tx, s.edge);
}

TEST_F(CpHomeSteps, TheSystemTablesListsFollowTheNetworksOwnWithoutRepeats) {
    set_up_board();
    const sim::Boot r = board->boot(system_lists);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    ASSERT_EQ(shared()->step, 1u) << "returned " << r.code;
    const auto *l = reinterpret_cast<const Lists *>(shared()->rows);
    ASSERT_EQ(l->count, 3u) << "list 1's entries, list 2's, and list 1's again are skipped";
    const struct {
        u16 instance;
        u32 value_a;
        u8 source;
    } want[] = {{0, 851'018'750, 0}, {1, kEntry1A, 0}, {2, 851'118'750, 1}};
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(l->entries[i].instance, want[i].instance) << i;
        EXPECT_EQ(l->entries[i].value_a, want[i].value_a) << i;
        EXPECT_EQ(l->entries[i].kind, 2u) << i;
        EXPECT_EQ(l->entries[i].source, want[i].source) << i;
    }
    EXPECT_EQ(l->other_usable, 0u) << "another system's entry never passes the membership test";
}

TEST_F(CpHomeSteps, ASecondNullTuningStopsTheRadioWithItsRecord) {
    set_up_board();
    const std::string err = testing::TempDir() + std::to_string(getpid()) + "_cp_home_err1.json";
    const sim::Boot r = board->boot(two_null_tunings);
    ASSERT_EQ(r.ended, sim::Ended::FATAL) << boot_end_name(r.ended) << " " << r.code;
    ASSERT_EQ(board->boot(files_ready).ended, sim::Ended::RETURNED);
    ASSERT_TRUE(copy_err_file(*board, err));
    EXPECT_EQ(jq_file(err, ".type").out, "\"error\"");
    EXPECT_EQ(jq_file(err, "[.info1, .info2]").out, "[20775,260]") << "the machine's code, 0x100 | state 4";
    std::remove(err.c_str());
}
