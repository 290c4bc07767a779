// tests/callctl/vote_scan_test.cpp: the vote scan in the CP task, with the list fields from a
// table, the channel table set directly and the tune, the strength reading and the multi-channel
// measurement replaced by recorders: the event queue's bounds, the top machine's pause, resume and
// stop (0x1824) with their notices, locking on a full-preamble system and leaving it when the
// hang time runs out, the ranking path of a system without a preamble, a hold received during a
// transition, the hang-time floor, the nuisance delete's refusals, and the hand-back to a scan
// engine that stopped on a voting member (on a stop, or when the return time ends).
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "callctl/chan_record.h"
#include "callctl/chan_seq.h"
#include "callctl/cp_chanstate.h"
#include "callctl/p25sig_ops.h"
#include "callctl/scan_control.h"
#include "callctl/scan_engine.h"
#include "callctl/scan_list.h"
#include "callctl/vote_body.h"
#include "callctl/vote_table.h"
#include "tests/callctl/cp_fixture.h"
#include "tests/support/evlog_seen.h"

namespace {

std::map<u64, u32> &fields() {
    static std::map<u64, u32> f;
    return f;
}
void set(u32 field, u32 value, u16 instance = 0) { fields()[u64{field} << 16 | instance] = value; }
u32 read_field(u32 field, u16 instance) {
    const auto it = fields().find(u64{field} << 16 | instance);
    return it == fields().end() ? 0 : it->second;
}
u16 read_count(void) { return 2; }
const ScanConfigSource kSource{read_field, read_count};

u16 &channels() {
    static u16 n = 3;
    return n;
}
u16 build_table(u16) {
    std::vector<u16> entries;
    std::vector<u8> adaptive(channels(), 0);
    std::vector<u32> levels(channels(), 8);
    for (u16 i = 0; i < channels(); ++i) {
        entries.push_back(static_cast<u16>(100 + i));
    }
    vote_table_set_for_tests(channels(), entries.data(), adaptive.data(), levels.data());
    return channels();
}
std::vector<u16> &tuned() {
    static std::vector<u16> v;
    return v;
}
std::vector<u32> &purposes() {
    static std::vector<u32> v;
    return v;
}
u32 tune(u16 index, const VoteTuneRequest &request) {
    tuned().push_back(index);
    purposes().push_back(request.block.purpose);
    vote_set_last_tuned_for_tests(index);
    return 1;
}
s16 &rssi() {
    static s16 v = -900;
    return v;
}
bool read_rssi(s16 *out) {
    *out = rssi();
    return true;
}
// The multi-channel measurement's stand-in: the callbacks of its last start.
// From start number refuse_from on (0: never) it answers refusal's error bits.
struct Measure {
    u32 starts;
    ChanSeqResultFn on_result;
    ChanSeqDoneFn on_done;
    ChanSeqConfig config;
    u32 refuse_from;
    u32 refusal;
};
Measure &measure() {
    static Measure m;
    return m;
}
u32 measure_start(const ChanSeqConfig &config, ChanSeqResultFn on_result, ChanSeqDoneFn on_done) {
    Measure &m = measure();
    m = Measure{m.starts + 1, on_result, on_done, config, m.refuse_from, m.refusal};
    return m.refuse_from != 0 && m.starts >= m.refuse_from ? m.refusal : 0;
}
u32 zero(void) { return 0; }
// The scan engine's channel manager: the channel of entry e is e + 100.
u16 &engine_channel_loaded() {
    static u16 c = 0xFFFF;
    return c;
}
void engine_select(u16 channel) { engine_channel_loaded() = channel; }
u16 engine_loaded(void) { return engine_channel_loaded(); }
u16 engine_channel(u16 entry) { return entry == SCAN_NO_ENTRY ? SCAN_NO_ENTRY : entry + 100u; }
u8 engine_no(u16) { return 0; }
u8 not_kind6(u16) { return 0; }
u32 one(void) { return 1; }

class VoteScanTest : public CpTest {
  protected:
    void SetUp() override {
        CpTest::SetUp();
        fields().clear();
        set(SCAN_F_TYPE, SCAN_LIST_TYPE_VOTING);
        channels() = 3;
        tuned().clear();
        purposes().clear();
        rssi() = -900;
        measure() = Measure{};
        scan_list_set_source_for_tests(&kSource);
        scan_eng_reset_for_tests();
        enter_p25();
        in_cp([] {
            vote_reset_for_tests();
            vote_set_ops({build_table, tune, read_rssi, one, measure_start, nullptr, zero, zero,
                          nullptr, not_kind6});
        }, 1);
    }
    void TearDown() override {
        in_cp([] {
            vote_reset_for_tests();
            vote_set_ops({});
        }, 1);
        scan_list_set_source_for_tests(nullptr);
        CpTest::TearDown();
    }

    // A full digital preamble: every channel is heard at once.
    void full_preamble() {
        set(0x11026, 1);
        set(0x11027, 1000);
    }
    void start_held(bool held = false) {
        std::vector<u8> b(4, 0);
        send(held ? SCAN_MSG_START_HELD : SCAN_MSG_START_RESUME, b);
    }
    void activity(bool on, u32 squelch, u32 dsp) {
        std::vector<u8> b(12, 0);
        std::memcpy(b.data(), &squelch, 4);
        std::memcpy(b.data() + 8, &dsp, 4);
        send(on ? SCAN_MSG_ACTIVITY : SCAN_MSG_NO_ACTIVITY, b);
    }
    void loaded() { send(CP_MSG_SCAN_LOADED, {0}); }
    VoteView view() {
        VoteView v{};
        in_cp([&] { v = vote_view_for_tests(); }, 1);
        return v;
    }
    std::vector<u8> last(MessageId id) {
        for (auto it = pers().rbegin(); it != pers().rend(); ++it) {
            u16 mid;
            std::memcpy(&mid, it->data() + 2, 2);
            if (mid == id) return *it;
        }
        return {};
    }
    static u32 word(const std::vector<u8> &m, u32 at) {
        u32 v = 0;
        if (m.size() >= at + 4) std::memcpy(&v, m.data() + at, 4);
        return v;
    }
    // Full preamble: the start samples channel 0, which loads and shows strong P25 activity.
    void lock_on_first() {
        full_preamble();
        start_held();
        loaded();
        activity(true, 1, 2);
    }
};

}  // namespace

TEST_F(VoteScanTest, TheQueueDropsTheEleventhEventAndThePrioritySlotHoldsOne) {
    std::vector<u32> taken;
    u32 priority[2] = {};
    in_cp([&] {
        vote_start(0);
        for (u32 i = 0; i < VOTE_QUEUE_SLOTS + 1; ++i) {
            // Events the selector ignores in its state: the queue only fills.
            taken.push_back(vote_post(VOTE_M_SELECTOR, 34));
        }
        priority[0] = vote_post_priority(VOTE_M_SELECTOR, 34);
        priority[1] = vote_post_priority(VOTE_M_SELECTOR, 34);
    }, 1);
    ASSERT_EQ(taken.size(), 11u);
    for (u32 i = 0; i < 10; ++i) EXPECT_EQ(taken[i], 1u) << i;
    EXPECT_EQ(taken[10], 0u);
    EXPECT_EQ(priority[0], 1u);
    EXPECT_EQ(priority[1], 0u);
    EXPECT_EQ(view().queued, VOTE_QUEUE_SLOTS);
    EXPECT_EQ(view().dropped, 1u);
    EXPECT_EQ(view().latched, 0u) << "only the top machine's events are latched";
    EXPECT_TRUE(evlog_test_seen(VOTE_EVLOG_QUEUE_FULL));
    in_cp([] { vote_pump(); }, 1);
    EXPECT_EQ(view().queued, 0u);
    EXPECT_EQ(view().top_state, 1u);
    in_cp([] { vote_reset_for_tests(); }, 1);
    in_cp([&] { taken[0] = vote_post(VOTE_M_TOP, 0); vote_pump(); }, 1);
    EXPECT_EQ(taken[0], 0u) << "no queue without a vote scan";
}

// The top machine's requests that a full queue cannot take wait in the latch and run when the
// pump frees a slot: a stop is kept over a pause or a resume, and no request leaves the top
// machine in a transition.
TEST_F(VoteScanTest, ATopMachineRequestAFullQueueCannotTakeRunsLaterAndNothingStalls) {
    struct Case {
        const char *name;
        std::vector<u32> dropped;  // top-machine queue events posted to the full queue
        u8 exists;                 // the vote scan still runs afterwards
        u32 top_state;
    };
    const Case cases[] = {
        {"stop", {1}, 0, 0},
        {"stop, then pause", {1, 0}, 0, 0},
        {"pause, then stop", {0, 1}, 0, 0},
        {"stop, then resume", {1, 3}, 0, 0},
        {"pause", {0}, 1, 5},
        {"pause, then resume", {0, 3}, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        lock_on_first();
        in_cp([&] {
            for (u32 i = 0; i < VOTE_QUEUE_SLOTS; ++i) {
                (void)vote_post(VOTE_M_SELECTOR, 34);  // ignored while locked: the queue only fills
            }
            for (u32 e : c.dropped) {
                (void)vote_post(VOTE_M_TOP, e);
            }
        }, 1);
        EXPECT_EQ(view().latched, 1u);
        in_cp([] { vote_pump(); }, 1);
        const VoteView v = view();
        EXPECT_EQ(v.exists, c.exists);
        EXPECT_EQ(v.top_state, c.top_state);
        EXPECT_EQ(v.queued, 0u);
        EXPECT_EQ(v.latched, 0u);
        if (c.exists != 0) {
            EXPECT_EQ(v.dropped, c.dropped.size());
            EXPECT_EQ(v.transition_busy, c.top_state == 5 ? 1u : 0u);
        }
        in_cp([] { vote_reset_for_tests(); }, 1);
    }
    // A paused vote scan reached through the latch resumes on the next request.
    lock_on_first();
    in_cp([] {
        for (u32 i = 0; i < VOTE_QUEUE_SLOTS; ++i) (void)vote_post(VOTE_M_SELECTOR, 34);
        (void)vote_post(VOTE_M_TOP, 0);
        vote_pump();
    }, 1);
    send(SCAN_MSG_RESUME);
    EXPECT_EQ(view().top_state, 7u);
    EXPECT_EQ(view().transition_busy, 0u);
}

TEST_F(VoteScanTest, OneUsableChannelNeverVotes) {
    channels() = 1;
    start_held();
    EXPECT_EQ(view().exists, 0u);
    const auto failed = last(SCAN_NOTE_START_FAILED);
    ASSERT_FALSE(failed.empty());
    EXPECT_EQ(word(failed, 8), 0u);
    EXPECT_EQ(word(failed, 12), 0u);
    EXPECT_EQ(pers_count(SCAN_NOTE_STARTED), 0u);
}

TEST_F(VoteScanTest, AFullPreambleSystemLocksOnStrongP25AndLeavesWhenTheHangTimeEnds) {
    lock_on_first();
    EXPECT_EQ(pers_count(SCAN_NOTE_STARTED), 1u);
    EXPECT_EQ(pers_count(SCAN_NOTE_VOTE_END), 1u) << "sampling started";
    VoteView v = view();
    EXPECT_EQ(v.system_kind, 3u);
    EXPECT_EQ(v.top_state, 1u);
    EXPECT_EQ(v.selector_state, 5u);
    EXPECT_EQ(v.locked, 1u);
    EXPECT_EQ(v.current, 0u);
    const auto on = last(SCAN_NOTE_STOPPED_ON);
    ASSERT_FALSE(on.empty());
    EXPECT_EQ(word(on, 8) & 0xFFFF, 100u);
    EXPECT_EQ(pers_count(SCAN_NOTE_LEFT), 0u);

    // The hang time (raised to 500 ms) runs out: the radio leaves and samples again.
    kernel_advance_ms(600);
    EXPECT_EQ(pers_count(SCAN_NOTE_LEFT), 1u);
    v = view();
    EXPECT_EQ(v.locked, 0u);
    EXPECT_EQ(v.selector_state, 2u);
    EXPECT_EQ(pers_count(SCAN_NOTE_VOTE_END), 2u);
}

TEST_F(VoteScanTest, AStopWhileVotingEndsThroughStoppingAndFreesEverything) {
    struct Case {
        const char *name;
        bool lock;
    };
    for (const Case c : {Case{"sampling", false}, Case{"locked", true}}) {
        SCOPED_TRACE(c.name);
        pers().clear();
        if (c.lock) {
            lock_on_first();
            ASSERT_EQ(view().locked, 1u);
        } else {
            full_preamble();
            start_held();
            loaded();
        }
        send(SCAN_MSG_STOP);
        EXPECT_EQ(view().exists, 0u);
        const auto stopped = last(SCAN_NOTE_STOPPED);
        ASSERT_FALSE(stopped.empty());
        EXPECT_EQ(word(stopped, 8), 0u);
        EXPECT_EQ(pers_count(SCAN_NOTE_LEFT), c.lock ? 1u : 0u);
        // The scan control takes the engine's path again.
        u32 active = 1;
        in_cp([&] { active = vote_is_active(); }, 1);
        EXPECT_EQ(active, 0u);
    }
}

TEST_F(VoteScanTest, APauseAndAResumeBeforeTheMachinesAreIdleEndResumed) {
    lock_on_first();
    in_cp([] {
        (void)vote_post(VOTE_M_TOP, 0);  // pause
        (void)vote_post(VOTE_M_TOP, 3);  // resume, before the machines report idle
        vote_pump();
    }, 1);
    const VoteView v = view();
    EXPECT_EQ(v.top_state, 7u);
    EXPECT_EQ(v.transition_busy, 0u);
    EXPECT_EQ(pers_count(SCAN_NOTE_RESUMED), 1u);
    EXPECT_EQ(pers_count(SCAN_NOTE_PAUSED), 0u) << "state 3 never reached paused";
}

TEST_F(VoteScanTest, AHoldDuringATransitionWaitsForTheResume) {
    lock_on_first();
    send(SCAN_MSG_PAUSE);
    VoteView v = view();
    EXPECT_EQ(v.top_state, 5u);
    EXPECT_EQ(pers_count(SCAN_NOTE_PAUSED), 1u);
    u32 owns = 1;
    in_cp([&] { owns = vote_owns_receiver(); }, 1);
    EXPECT_EQ(owns, 0u) << "paused";

    send(SCAN_MSG_HOLD);
    v = view();
    EXPECT_EQ(v.held, 1u);
    EXPECT_EQ(v.hold_pending, 1u);

    send(SCAN_MSG_RESUME);
    v = view();
    EXPECT_EQ(v.top_state, 7u);
    EXPECT_EQ(v.hold_pending, 0u);
    EXPECT_EQ(v.held, 1u);
    EXPECT_EQ(pers_count(SCAN_NOTE_RESUMED), 1u);
}

TEST_F(VoteScanTest, HangTimesBelow500AreRaisedUnlessShortHangsAreAllowed) {
    struct Case {
        u32 short_hang, hang, service;
        u16 want_hang, want_service;
    };
    const Case cases[] = {
        {0, 100, 200, 500, 500},
        {0, 800, 0, 800, 500},
        {1, 100, 0, 100, 0},
        {2, 100, 0, 500, 500},  // only the value 1 allows them
    };
    for (const Case &c : cases) {
        set(0x11033, c.short_hang);
        set(0x11005, c.hang);
        set(0x11004, c.service);
        in_cp([] { vote_start(0); }, 1);
        const VoteView v = view();
        EXPECT_EQ(v.hang_ms, c.want_hang) << c.short_hang << " " << c.hang;
        EXPECT_EQ(v.hang_service_ms, c.want_service) << c.short_hang << " " << c.service;
        in_cp([] { vote_reset_for_tests(); }, 1);
    }
}

TEST_F(VoteScanTest, NuisanceDeleteRefusalsAndTheDelete) {
    auto reason = [&] { return word(last(SCAN_NOTE_DELETE_REFUSED), 8); };
    full_preamble();
    start_held();
    send(SCAN_MSG_NUISANCE);
    EXPECT_EQ(reason(), 0u) << "not locked";

    loaded();
    activity(true, 1, 2);
    ASSERT_EQ(view().locked, 1u);
    send(SCAN_MSG_HOLD);
    send(SCAN_MSG_NUISANCE);
    EXPECT_EQ(reason(), 9u) << "held";
    EXPECT_EQ(pers_count(SCAN_NOTE_DELETED), 0u);

    send(SCAN_MSG_RELEASE);
    ASSERT_EQ(view().locked, 1u);
    send(SCAN_MSG_NUISANCE);
    EXPECT_EQ(pers_count(SCAN_NOTE_DELETED), 1u);
    const auto voted = last(SCAN_NOTE_VOTE_ENTRY);
    ASSERT_FALSE(voted.empty());
    EXPECT_EQ(word(voted, 8) & 0xFFFF, 101u) << "the first usable channel after the delete";
    u16 usable = 0;
    in_cp([&] { usable = vote_usable_count(); }, 1);
    EXPECT_EQ(usable, 2u);
}

TEST_F(VoteScanTest, WithoutAPreambleTheMeasurementRanksAndTheBestChannelIsTuned) {
    start_held();
    ASSERT_EQ(measure().starts, 1u);
    ASSERT_NE(measure().on_result, nullptr);
    EXPECT_EQ(measure().config.passes, 0u) << "repeat until stopped";
    EXPECT_EQ(view().sampler_state, 8u);

    // The sequencer stops on channel 1; it shows no P25, the dwell is 0: the pass is measured.
    in_cp([] { measure().on_result(1, -900); }, 1);
    ASSERT_EQ(measure().starts, 2u);
    EXPECT_EQ(measure().config.passes, 1u);
    EXPECT_EQ(measure().config.start_index, 0u) << "the selector's current channel";
    EXPECT_EQ(measure().on_result, nullptr);
    ASSERT_NE(measure().on_done, nullptr);
    EXPECT_EQ(view().sampler_state, 16u);

    // Channel 1 was measured at once and is the only one with a strength: it ranks first and is
    // tuned as a pending choice (purpose kept); its activity locks the radio on it.
    in_cp([] { measure().on_done(); }, 1);
    ASSERT_FALSE(tuned().empty());
    EXPECT_EQ(tuned().back(), 1u);
    EXPECT_NE(purposes().back(), 0u);
    loaded();
    EXPECT_EQ(view().selector_state, 12u);
    activity(true, 1, 0);
    const VoteView v = view();
    EXPECT_EQ(v.selector_state, 5u);
    EXPECT_EQ(v.current, 1u);
    EXPECT_EQ(word(last(SCAN_NOTE_VOTE_ENTRY), 8) & 0xFFFF, 101u);
    EXPECT_EQ(word(last(SCAN_NOTE_STOPPED_ON), 8) & 0xFFFF, 101u);
}

// A multi-channel measurement the sequencer refuses (still running from an earlier list, or the
// session switching), at the sampling's start and at the pass's start: recorded, and the vote
// scan ends 100 ms later as after a refused tune; the radio goes on.
TEST_F(VoteScanTest, AMeasurementTheSequencerRefusesEndsTheVoteScanWithARecord) {
    struct Row {
        u32 refuse_from;
        u32 bits;
        u32 state;  // the sampler's state once refused
    };
    for (const Row &row : {Row{1, CHAN_SEQ_ERR_TRANSITION, 20},
                           Row{1, CHAN_SEQ_ERR_RUNNING | CHAN_SEQ_ERR_ENTRIES_HELD |
                                      CHAN_SEQ_ERR_RESULTS_HELD | CHAN_SEQ_ERR_TRANSITION, 20},
                           Row{2, CHAN_SEQ_ERR_MODE_BUSY, 21}}) {
        in_cp([] { vote_reset_for_tests(); evlog_test_clear(); }, 1);
        measure() = Measure{};
        measure().refuse_from = row.refuse_from;
        measure().refusal = row.bits;
        start_held();
        if (row.refuse_from == 2) {
            in_cp([] { measure().on_result(1, -900); }, 1);  // the pass's measurement
        }
        EXPECT_EQ(measure().starts, row.refuse_from);
        EXPECT_EQ(view().sampler_state, row.state) << row.bits;
        EXPECT_TRUE(evlog_test_seen(VOTE_EVLOG_MEASURE_REFUSED)) << row.bits;
        kernel_advance_ms(300);
        EXPECT_EQ(view().exists, 0u) << row.bits;
    }
}

// The scan engine stops on a member of a nested voting list and waits for the vote scan: a stop
// (0x1824) then stops the engine too, with one stop notice (the engine's); without it the return
// time ends the vote scan and the engine scans on.
TEST_F(VoteScanTest, AVoteScanStartedByTheEngineHandsBackOnStopOrReturnTime) {
    for (const bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "stop" : "return time");
        pers().clear();
        in_cp([] {
            scan_eng_set_ops({engine_select, engine_loaded, engine_channel, engine_no, engine_no});
        }, 1);
        fields().clear();
        // List 0: entry 11, then voting list 1 (entries 31, 32, 33).
        set(SCAN_F_FIRST_ITEM, 1, 0);
        set(SCAN_F_ITEM_ENTRY, 11, 1);
        set(SCAN_F_ITEM_NEXT, 2, 1);
        set(SCAN_F_ITEM_ENTRY, 1, 2);
        set(SCAN_F_ITEM_TYPE, SCAN_LIST_TYPE_VOTING, 2);
        set(SCAN_F_ITEM_NEXT, 1, 2);
        set(SCAN_F_TYPE, SCAN_LIST_TYPE_VOTING, 1);
        set(SCAN_F_FIRST_ITEM, 40, 1);
        for (u16 i = 0; i < 3; ++i) {
            set(SCAN_F_ITEM_ENTRY, 31u + i, static_cast<u16>(40 + i));
            set(SCAN_F_ITEM_NEXT, i == 2 ? 40u : 41u + i, static_cast<u16>(40 + i));
        }
        set(SCAN_F_HANG, 2000, 1);
        std::vector<u8> b(4, 0);
        send(SCAN_MSG_START_RESUME, b);  // list 0, entry 0
        ASSERT_EQ(pers_count(SCAN_NOTE_STARTED), 1u);
        loaded();
        send(SCAN_MSG_NO_ACTIVITY);  // 11 is quiet
        send(SCAN_MSG_ACTIVITY);     // 31 has a carrier
        loaded();
        u32 engine = 0;
        in_cp([&] { engine = scan_eng_stop_announced(); }, 1);
        ASSERT_EQ(engine, 1u) << "the engine waits for the vote scan";
        ASSERT_EQ(view().exists, 1u);
        if (stop) {
            send(SCAN_MSG_STOP);
            EXPECT_EQ(view().exists, 0u);
            u32 state = 1;
            in_cp([&] { state = scan_eng_state(); }, 1);
            EXPECT_EQ(state, SCAN_S_IDLE);
            EXPECT_EQ(pers_count(SCAN_NOTE_STOPPED), 1u);
        } else {
            kernel_advance_ms(300);  // the return time: 50 ms for each of the 3 channels, 2 s hang
            EXPECT_EQ(view().exists, 1u) << "the hang time is the longer one";
            kernel_advance_ms(2000);
            EXPECT_EQ(view().exists, 0u);
            u32 state = SCAN_S_IDLE;
            in_cp([&] { state = scan_eng_state(); }, 1);
            EXPECT_NE(state, SCAN_S_IDLE);
            EXPECT_EQ(pers_count(SCAN_NOTE_STOPPED), 0u);
            EXPECT_EQ(pers_count(SCAN_NOTE_RESUMED), 1u);
        }
    }
}

// A full preamble without strong P25: the pass measures the present channel, then each following
// one as it shows activity; a quiet channel is recorded without a strength (not the one of the
// channel before it), and the strongest is tuned and locked.
TEST_F(VoteScanTest, AFullPreamblePassMeasuresChannelByChannelAndPicksTheStrongest) {
    full_preamble();
    start_held();
    loaded();
    activity(true, 1, 0);  // channel 0: analogue activity only; no dwell: the pass begins
    ASSERT_EQ(tuned().size(), 2u);
    EXPECT_EQ(tuned().back(), 1u);
    EXPECT_EQ(view().sampler_state, 15u);
    s16 r0 = 0;
    in_cp([&] { r0 = vote_status(0)->rssi; }, 1);
    EXPECT_EQ(r0, -900);

    loaded();
    EXPECT_EQ(view().sampler_state, 11u);
    activity(false, 0, 0);  // channel 1 is quiet
    ASSERT_EQ(tuned().size(), 3u);
    EXPECT_EQ(tuned().back(), 2u);
    VoteChannelStatus quiet{};
    in_cp([&] { quiet = *vote_status(1); }, 1);
    EXPECT_EQ(quiet.sampled, 1u);
    EXPECT_EQ(quiet.valid, 0u);
    EXPECT_EQ(quiet.rssi, VOTE_NO_RSSI);

    rssi() = -800;
    loaded();
    activity(true, 1, 0);
    EXPECT_EQ(view().sampler_state, 12u);
    in_cp([] {
        (void)vote_post(VOTE_M_SAMPLER, 14);  // the RF status changed
        vote_pump();
    }, 1);
    // The pass is complete: channel 2 ranks first and is tuned as the pending choice.
    ASSERT_EQ(tuned().size(), 4u);
    EXPECT_EQ(tuned().back(), 2u);
    const VoteView v = view();
    EXPECT_EQ(v.pending_valid, 1u);
    EXPECT_EQ(v.pending, 2u);
    loaded();
    activity(true, 1, 0);
    EXPECT_EQ(view().locked, 1u);
    EXPECT_EQ(view().current, 2u);
    EXPECT_EQ(word(last(SCAN_NOTE_VOTE_ENTRY), 8) & 0xFFFF, 102u);
}

TEST_F(VoteScanTest, AThresholdOfMinus49Point9DbmOrMoreIsRecorded) {
    struct Case {
        u32 enabled;
        s16 threshold;  // whole dBm, as programmed
        bool recorded;
    };
    const Case cases[] = {{1, -50, false}, {1, -49, true}, {0, -10, true}, {1, -120, false}};
    for (const Case &c : cases) {
        evlog_test_clear();
        set(0x11022, c.enabled);
        set(0x11023, static_cast<u16>(c.threshold));
        in_cp([] { vote_start(0); }, 1);
        EXPECT_EQ(evlog_test_seen(VOTE_EVLOG_THRESHOLD), c.recorded) << c.threshold;
        in_cp([] { vote_reset_for_tests(); }, 1);
    }
}

// A start with the hold (0x1823) listens on the first channel without sampling and locks as soon
// as it is loaded.
TEST_F(VoteScanTest, AHeldStartListensOnTheFirstChannelWithoutSampling) {
    full_preamble();
    start_held(true);
    VoteView v = view();
    EXPECT_EQ(v.held, 1u);
    ASSERT_EQ(tuned().size(), 1u);
    EXPECT_EQ(tuned().back(), 0u);
    EXPECT_EQ(purposes().back(), 0u) << "no qualification on the current channel";
    EXPECT_EQ(pers_count(SCAN_NOTE_VOTE_END), 0u) << "no sampling";
    loaded();
    v = view();
    EXPECT_EQ(v.locked, 1u);
    EXPECT_EQ(v.current, 0u);
    EXPECT_EQ(word(last(SCAN_NOTE_STOPPED_ON), 8) & 0xFFFF, 100u);
}

// The P25 layer's verdict holds a locked channel while the call on it is for the radio; its
// receive callback (registered while the vote listens) re-runs the hold when the signal goes, and
// a call that is not for the radio lets the channel go after the hang time.
TEST_F(VoteScanTest, AP25CallForTheRadioHoldsTheLockedChannelUntilItsVerdictLetsGo) {
    static u32 verdict;
    static void (*hook)(void);
    verdict = 1;
    hook = nullptr;
    in_cp([] {
        cp_set_p25sig_ops({.rx_hook_add = [](void (*fn)(void)) { hook = fn; },
                           .rx_hook_remove = [](void (*fn)(void)) {
                               if (hook == fn) hook = nullptr;
                           },
                           .call_verdict = [] { return verdict; }});
        vote_set_ops({build_table, tune, read_rssi, nullptr, measure_start, nullptr, zero, zero,
                      nullptr, not_kind6});
    }, 1);
    lock_on_first();
    ASSERT_EQ(view().locked, 1u);
    ASSERT_NE(hook, nullptr) << "the receive callback is registered";
    kernel_advance_ms(2000);
    EXPECT_EQ(pers_count(SCAN_NOTE_LEFT), 0u) << "a call for the radio holds the channel";
    EXPECT_EQ(view().locked, 1u);

    // The call is not for the radio and the signal goes (DSP activity 3): the hang time runs.
    verdict = 2;
    in_cp([] {
        cp_chanstate_modify()->dsp_activity = 3;
        hook();
    }, 1);
    kernel_advance_ms(600);
    EXPECT_EQ(pers_count(SCAN_NOTE_LEFT), 1u);
    EXPECT_EQ(view().locked, 0u);
    in_cp([] { cp_set_p25sig_ops({}); }, 1);
}

// A tune refused while the session was still switching (value 0) is selected again by the
// services: the sampler waits for that load step by step and measures the channel when it comes;
// when it never comes, the vote scan ends after the last wait with a record.
TEST_F(VoteScanTest, ATuneRefusedWhileTheSessionSwitchesWaitsForTheLoad) {
    const std::vector<u8> switching(4, 0);
    full_preamble();
    start_held();
    ASSERT_EQ(tuned().size(), 1u);
    send(CP_MSG_SCAN_REFUSED, switching);
    EXPECT_EQ(view().sampler_state, 20u);
    kernel_advance_ms(350);  // beyond the 100 ms wait
    EXPECT_EQ(view().exists, 1u);
    EXPECT_EQ(view().sampler_state, 20u);
    loaded();
    EXPECT_EQ(view().sampler_state, 7u) << "the loaded channel is measured, not skipped";
    EXPECT_EQ(tuned().size(), 1u);

    // Refused again on the next channel, and no load follows.
    activity(false, 0, 0);
    ASSERT_EQ(tuned().size(), 2u);
    in_cp([] { evlog_test_clear(); }, 1);
    send(CP_MSG_SCAN_REFUSED, switching);
    EXPECT_EQ(view().sampler_state, 20u);
    kernel_advance_ms(1000);
    EXPECT_EQ(view().exists, 1u);
    EXPECT_EQ(view().sampler_state, 20u);
    kernel_advance_ms(500);
    EXPECT_EQ(view().exists, 0u);
    EXPECT_TRUE(evlog_test_seen(VOTE_EVLOG_SWITCHING));
}
