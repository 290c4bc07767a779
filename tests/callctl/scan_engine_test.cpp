// The scan list and the scan engine in the CP task, with the list fields from a table and the
// channel manager replaced by a recorder: the list rules (priority entries, the selected channel,
// nested voting lists, the size limits), and the engine's walk through its states as the channel
// loads and the activity reports arrive, its stop with the hang time, the priority look, the
// refusals of starts and nuisance deletes, and the notices the PERS task receives.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "callctl/chan_record.h"
#include "callctl/chan_seq.h"
#include "callctl/scan_control.h"
#include "callctl/scan_engine.h"
#include "callctl/scan_list.h"
#include "hooks/evlog.h"
#include "platform/hw/dsp/dsp_model.h"
#include "storage/evlog.h"
#include "tests/callctl/cp_fixture.h"
#include "tests/runtime/fatal_text.h"

namespace {

// ---- the programmed lists -----------------------------------------------------------------------

std::map<u64, u32> &fields() {
    static std::map<u64, u32> f;
    return f;
}
u16 &list_total() {
    static u16 n = 0;
    return n;
}
void set(u32 field, u16 instance, u32 value) { fields()[u64{field} << 16 | instance] = value; }
u32 read_field(u32 field, u16 instance) {
    const auto it = fields().find(u64{field} << 16 | instance);
    return it == fields().end() ? 0 : it->second;
}
u16 read_count(void) { return list_total(); }
const ScanConfigSource kSource{read_field, read_count};

// A chain of member items first..first+n-1 on list, holding the entries given.
void chain(u16 list, u16 first_item, const std::vector<u16> &entries, u32 type = 0) {
    set(SCAN_F_FIRST_ITEM, list, entries.empty() ? 0 : first_item);
    for (u16 i = 0; i < entries.size(); ++i) {
        const u16 item = static_cast<u16>(first_item + i);
        set(SCAN_F_ITEM_ENTRY, item, entries[i]);
        set(SCAN_F_ITEM_TYPE, item, type);
        set(SCAN_F_ITEM_NEXT, item, i + 1u == entries.size() ? first_item : item + 1u);
    }
}

struct ListSpec {
    u32 p1_kind, p2_kind;
    u16 p1_entry, p2_entry;
    u8 include_selected;
    u16 members;  // entries 11, 12, ...
};

void program(const ListSpec &s) {
    fields().clear();
    list_total() = 1;
    set(SCAN_F_PRIO1_KIND, 0, s.p1_kind);
    set(SCAN_F_PRIO2_KIND, 0, s.p2_kind);
    set(SCAN_F_PRIO1_ENTRY, 0, s.p1_entry);
    set(SCAN_F_PRIO2_ENTRY, 0, s.p2_entry);
    set(SCAN_F_INCLUDE_SELECTED, 0, s.include_selected);
    std::vector<u16> members;
    for (u16 i = 0; i < s.members; ++i) {
        members.push_back(static_cast<u16>(11 + i));
    }
    chain(0, 1, members);
}

std::vector<u16> walk(void) {
    std::vector<u16> out;
    u16 c;
    for (ScanMember m = scan_first_entry(&c); m.entry != SCAN_NO_ENTRY; m = scan_next_entry(&c)) {
        out.push_back(m.entry);
    }
    return out;
}

// ---- the channel manager's stand-in -------------------------------------------------------------

u16 &loaded() {
    static u16 channel = 0xFFFF;
    return channel;
}
std::vector<u16> &selections() {
    static std::vector<u16> v;
    return v;
}
void select_channel(u16 channel) {
    selections().push_back(channel);
    loaded() = channel;
}
u16 loaded_channel(void) { return loaded(); }
u16 entry_channel(u16 entry) { return entry == SCAN_NO_ENTRY ? SCAN_NO_ENTRY : entry + 100u; }
u8 no(u16) { return 0; }

class ScanTest : public CpTest {
  protected:
    void SetUp() override {
        CpTest::SetUp();
        scan_list_set_source_for_tests(&kSource);
        scan_eng_reset_for_tests();
        selections().clear();
        loaded() = 0xFFFF;
        enter_p25();  // the late start creates the engine
        in_cp([] { scan_eng_set_ops({select_channel, loaded_channel, entry_channel, no, no}); }, 1);
    }
    void TearDown() override {
        scan_list_set_source_for_tests(nullptr);
        CpTest::TearDown();
    }

    // The three-member list of the scenarios: priority-1 entry 10, members 11, 12 and 13, the
    // selected channel counted; hang 2 s, the priority interval 5 s while stopped.
    void scenario_list(u32 interval_stopped_ms = 5000) {
        program({1, 0, 10, 0, 1, 3});
        set(SCAN_F_HANG, 0, 2000);
        set(SCAN_F_INTERVAL_0, 0, 20000);
        set(SCAN_F_INTERVAL_1, 0, interval_stopped_ms);
        set(SCAN_F_INTERVAL_2, 0, interval_stopped_ms);
        set(SCAN_F_REVERT_ENTRY, 0, 11);
    }
    u32 state(void) {
        u32 s = 0;
        in_cp([&] { s = scan_eng_state(); }, 1);
        return s;
    }
    ScanEngineView view(void) {
        ScanEngineView v{};
        in_cp([&] { v = scan_eng_view_for_tests(); }, 1);
        return v;
    }
    void start(u16 list, u16 entry, bool resume = true) {
        std::vector<u8> b(4);
        std::memcpy(b.data(), &list, 2);
        std::memcpy(b.data() + 2, &entry, 2);
        send(resume ? SCAN_MSG_START_RESUME : SCAN_MSG_START_HELD, b);
    }
    void loaded_report(void) { send(CP_MSG_SCAN_LOADED, {0}); }
    // The last notice id of the PERS task's messages, and a u32/u16 of it.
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
    static u16 half(const std::vector<u8> &m, u32 at) {
        u16 v = 0;
        if (m.size() >= at + 2) std::memcpy(&v, m.data() + at, 2);
        return v;
    }
    // Scans on: the member tuned now loads and reports no activity.
    void pass_quiet(void) {
        loaded_report();
        send(SCAN_MSG_NO_ACTIVITY);
    }
};

// ---- list rules ---------------------------------------------------------------------------------

TEST_F(ScanTest, ListLoadingFollowsThePriorityAndSelectedRules) {
    struct Case {
        const char *name;
        ListSpec spec;
        u16 count;
        std::vector<u16> walked;
        u16 first_priority;
    };
    const Case cases[] = {
        // Priority-1 is the selected channel (kind 2), not counted at the end.
        {"p1 selected, include clear", {2, 0, 0, 0, 0, 3}, 4, {50, 11, 12, 13}, 50},
        {"fixed p1 and p2, include set", {1, 3, 10, 20, 1, 2}, 5, {10, 20, 11, 12, 50}, 10},
        {"no priority", {0, 0, 0, 0, 1, 3}, 4, {11, 12, 13, 50}, SCAN_NO_ENTRY},
        // 204 members and the selected channel fill the 205 entries exactly.
        {"204 members, include set", {0, 0, 0, 0, 1, 204}, 205, {}, SCAN_NO_ENTRY},
        // 205 members leave no room for the selected channel's entry: not loaded.
        {"205 members, include clear", {0, 0, 0, 0, 0, 205}, 0, {}, SCAN_NO_ENTRY},
        {"206 members", {0, 0, 0, 0, 1, 206}, 0, {}, SCAN_NO_ENTRY},
        // No members and the selected channel not counted: nothing to scan.
        {"empty", {0, 0, 0, 0, 0, 0}, 0, {}, SCAN_NO_ENTRY},
    };
    for (const Case &c : cases) {
        program(c.spec);
        u16 count = 0;
        std::vector<u16> walked;
        u16 first = 0;
        in_cp([&] {
            count = scan_list_load(0, 50);
            walked = walk();
            u16 cursor;
            first = scan_first_member(&cursor);
        }, 1);
        EXPECT_EQ(count, c.count) << c.name;
        if (!c.walked.empty()) {
            EXPECT_EQ(walked, c.walked) << c.name;
        }
        EXPECT_EQ(first, c.first_priority) << c.name;
    }
    EXPECT_TRUE(evlog_test_seen(SCAN_EVLOG_LIST_SIZE));
}

TEST_F(ScanTest, PriorityClassesRemovalAndVotingExpansion) {
    program({1, 2, 10, 0, 0, 3});
    set(SCAN_F_TYPE, 1, SCAN_LIST_TYPE_VOTING);
    chain(1, 40, {31, 32});  // voting list 1
    // A nested voting list as the third item of list 0.
    set(SCAN_F_ITEM_ENTRY, 3, 1);
    set(SCAN_F_ITEM_TYPE, 3, SCAN_LIST_TYPE_VOTING);
    list_total() = 2;
    in_cp([] {
        ASSERT_EQ(scan_list_load(0, 50), 6);  // 10, 50 (p2 selected), 11, 12, 31, 32
        EXPECT_EQ(scan_channel_priority(10), SCAN_PRIORITY_1);
        EXPECT_EQ(scan_channel_priority(50), SCAN_PRIORITY_2);  // include clear: no current bit
        EXPECT_EQ(scan_channel_priority(11), SCAN_PRIORITY_NONE);
        const ScanMember voting = scan_find_member(31);
        EXPECT_EQ(voting.origin, 1u);
        EXPECT_EQ(voting.list, 1);
        EXPECT_EQ(scan_distinct_count(), 6);
        EXPECT_EQ(scan_remove_entry(12), 1);
        EXPECT_EQ(scan_contains(12), 0u);
        // The selected channel moves with its priority slot.
        scan_set_selected(60);
        EXPECT_EQ(scan_get_current_channel(), 60);
        EXPECT_EQ(scan_channel_priority(60), SCAN_PRIORITY_2);
        // A voting list expanded at the selected position, then taken back by a plain entry.
        EXPECT_EQ(scan_set_selected_list(1), 31);
        EXPECT_EQ(scan_entry_count(), 8);
        scan_set_selected(61);
        EXPECT_EQ(scan_entry_count(), 6);
        scan_list_unload();
        EXPECT_EQ(scan_channel_priority(10), 0u);
        u16 c;
        EXPECT_EQ(scan_first_member(&c), SCAN_NO_ENTRY);
    }, 1);
}

// ---- the engine ---------------------------------------------------------------------------------

// The state table's three kinds of cell outside a transition, from idle and from the paused state:
// ignored, ignored and recorded (except the revert release), and impossible (fatal).
TEST_F(ScanTest, UnexpectedEventsAreIgnoredRecordedOrFatalByTheTable) {
    scenario_list();
    struct Case {
        u32 event;
        bool recorded;
    };
    const Case idle_cases[] = {{6, false}, {7, false}, {11, false}, {16, false}, {20, false},
                               {27, false}, {2, true}, {3, true}, {9, true}, {21, true},
                               {22, true}, {28, true}};
    for (const Case c : idle_cases) {
        u32 before = 0, after = 0, s = 99;
        in_cp([&] {
            before = evlog_test_count();
            scan_eng_event(c.event);
            after = evlog_test_count();
            s = scan_eng_state();
        }, 1);
        EXPECT_EQ(s, SCAN_S_IDLE) << "E" << c.event;
        EXPECT_EQ(after - before, c.recorded ? 1u : 0u) << "E" << c.event;
        if (c.recorded) {
            EXPECT_EQ(evlog_test_last(0)->line, SCAN_EVLOG_UNEXPECTED);
            EXPECT_EQ(evlog_test_last(0)->aux2, c.event);
        }
    }
    // Paused after a load: a pause while tuning waits for the load, then rests in state 2, where
    // activity is ignored and a resume goes on scanning.
    start(0, 50);
    send(SCAN_MSG_PAUSE);
    EXPECT_EQ(state(), SCAN_S_PAUSE_AFTER_LOAD);
    loaded_report();
    EXPECT_EQ(state(), SCAN_S_PAUSED);
    EXPECT_EQ(pers_count(SCAN_NOTE_PAUSED), 1u);
    send(SCAN_MSG_ACTIVITY);
    EXPECT_EQ(state(), SCAN_S_PAUSED);
    send(SCAN_MSG_RESUME);
    EXPECT_EQ(state(), SCAN_S_TUNING);
    EXPECT_EQ(pers_count(SCAN_NOTE_RESUMED), 1u);
    // An impossible pair ends in the fatal path with the state and the event.
    send(SCAN_MSG_STOP);
    loaded_report();
    ASSERT_EQ(state(), SCAN_S_IDLE);
    EXPECT_EXIT(threads.run([] { scan_eng_event(4); }), testing::ExitedWithCode(EXIT_FATAL),
                fatal_text(SCAN_S_IDLE, 4));
}

TEST_F(ScanTest, ScansStopsOnActivityHangsAndResumes) {
    scenario_list();
    start(0, 50);
    const std::vector<u8> started = last(SCAN_NOTE_STARTED);
    ASSERT_FALSE(started.empty());
    EXPECT_EQ(half(started, 8), 0);
    EXPECT_EQ(half(started, 10), 11);  // the designated revert channel
    EXPECT_EQ(half(started, 12), 50);
    EXPECT_EQ(state(), SCAN_S_TUNING);
    pass_quiet();  // 10, the priority member
    pass_quiet();  // 11
    // Member 12 (the second member, "B") has a carrier: the report comes while it still loads.
    EXPECT_EQ(selections().back(), 112);
    send(SCAN_MSG_ACTIVITY);
    EXPECT_EQ(state(), SCAN_S_TUNING);
    loaded_report();
    EXPECT_EQ(state(), SCAN_S_STOPPED);
    const std::vector<u8> stop = last(SCAN_NOTE_STOPPED_ON);
    ASSERT_EQ(stop.size(), 24u);
    EXPECT_EQ(half(stop, 8), 12);
    EXPECT_EQ(word(stop, 12), 0u);  // no priority rank
    EXPECT_EQ(word(stop, 16), 1u);  // reached by scanning
    EXPECT_EQ(stop[20], 1);
    // The hang time (2 s) runs out: the member is released and the scan goes on at 13.
    kernel_advance_ms(1900);
    EXPECT_EQ(state(), SCAN_S_STOPPED);
    EXPECT_EQ(pers_count(SCAN_NOTE_LEFT), 0u);
    kernel_advance_ms(300);
    EXPECT_EQ(pers_count(SCAN_NOTE_LEFT), 1u);
    EXPECT_EQ(state(), SCAN_S_TUNING);
    EXPECT_EQ(selections().back(), 113);
    // A stop returns to idle and says so.
    send(SCAN_MSG_STOP);
    EXPECT_EQ(state(), SCAN_S_STOP_AFTER_LOAD);
    loaded_report();
    EXPECT_EQ(state(), SCAN_S_IDLE);
    EXPECT_EQ(pers_count(SCAN_NOTE_STOPPED), 1u);
}

// A select refused while the session was busy (0x1028, 0) loads the member again once the running
// load completes; the first load took the staged settings, so the reload stages the member's own
// again (a list that does not qualify: qualify 0, not-qualify 1), not the defaults.
TEST_F(ScanTest, AReloadStagesTheMembersTuneBlockAgain) {
    scenario_list();
    start(0, 50);
    pass_quiet();  // 10, the priority member
    ASSERT_EQ(selections().back(), 111);
    const size_t before = selections().size();
    ScanTuneBlock staged{};
    in_cp([&] { staged = chan_stage_tune_peek(); }, 1);
    EXPECT_EQ(staged.purpose, 2u);
    EXPECT_EQ(staged.qualify, 0);
    in_cp([] { chan_stage_tune_defaults(); }, 1);  // the load took the staged block
    send(CP_MSG_SCAN_REFUSED, {0, 0, 0, 0});
    loaded() = 110;  // the load that completes is another channel's: the member is reloaded
    loaded_report();
    ASSERT_EQ(selections().size(), before + 1);
    EXPECT_EQ(selections().back(), 111);
    ScanTuneBlock again{};
    in_cp([&] { again = chan_stage_tune_peek(); }, 1);
    EXPECT_EQ(again.scan_tune, staged.scan_tune);
    EXPECT_EQ(again.purpose, staged.purpose);
    EXPECT_EQ(again.qualify, staged.qualify);
    EXPECT_EQ(again.not_qualify, staged.not_qualify);
    EXPECT_EQ(state(), SCAN_S_TUNING);
    // Refused again; this time the manager's own retry loads the member itself: no reload, the
    // scan settles on it.
    send(CP_MSG_SCAN_REFUSED, {0, 0, 0, 0});
    loaded_report();
    EXPECT_EQ(selections().size(), before + 1);
    EXPECT_NE(state(), SCAN_S_TUNING);
}

TEST_F(ScanTest, StartRefusalsAndTheStopNotice) {
    scenario_list();
    list_total() = 1;
    start(1, 50);  // list 1 of 1: beyond the lists
    EXPECT_EQ(word(last(SCAN_NOTE_START_FAILED), 12), 10u);
    EXPECT_EQ(pers_count(SCAN_NOTE_STOPPED), 0u);  // the check failed before the start counted
    EXPECT_EQ(state(), SCAN_S_IDLE);
    program({0, 0, 0, 0, 0, 1});  // one member, the selected channel not counted
    start(0, 50);
    EXPECT_EQ(word(last(SCAN_NOTE_START_FAILED), 12), 11u);
    EXPECT_EQ(pers_count(SCAN_NOTE_STOPPED), 1u);  // every return to idle now says so
    scenario_list();
    start(0, 50);
    start(0, 50);  // the engine runs
    EXPECT_EQ(word(last(SCAN_NOTE_START_FAILED), 12), 15u);
    EXPECT_EQ(state(), SCAN_S_TUNING);
    // A short start message is dropped.
    send(SCAN_MSG_START_RESUME, {}, 9);
    EXPECT_EQ(state(), SCAN_S_TUNING);
}

TEST_F(ScanTest, NuisanceDeleteRefusalsAndRemoval) {
    scenario_list();
    start(0, 50);
    pass_quiet();  // 10
    loaded_report();
    send(SCAN_MSG_ACTIVITY);  // stopped on 11
    ASSERT_EQ(state(), SCAN_S_STOPPED);
    send(SCAN_MSG_NUISANCE);
    EXPECT_EQ(pers_count(SCAN_NOTE_DELETED), 1u);
    // 11 left the list; the engine is on its way to the next member.
    EXPECT_EQ(state(), SCAN_S_TUNING);
    u32 contains = 1;
    in_cp([&] { contains = scan_contains(11); }, 1);
    EXPECT_EQ(contains, 0u);
    // Stopped on the selected channel: refused with reason 6.
    while (selections().back() != 150 && selections().size() < 20) pass_quiet();
    loaded_report();
    send(SCAN_MSG_ACTIVITY);
    ASSERT_EQ(state(), SCAN_S_STOPPED);
    send(SCAN_MSG_NUISANCE);
    EXPECT_EQ(word(last(SCAN_NOTE_DELETE_REFUSED), 8), 6u);
    EXPECT_EQ(state(), SCAN_S_STOPPED);
}

TEST_F(ScanTest, ThePriorityLookSamplesThePriorityMemberAsACpJob) {
    scenario_list(300);  // the priority interval while stopped: 300 ms
    set(SCAN_F_HANG, 0, 10000);
    set(0x10510, 110, 851'012'500);  // member 10's receive frequency
    start(0, 50);
    pass_quiet();  // 10
    loaded_report();
    send(SCAN_MSG_ACTIVITY);  // stopped on 11
    ASSERT_EQ(state(), SCAN_S_STOPPED);
    const u32 jobs_before = dsp_model_count_of(84);
    kernel_advance_ms(400);
    // The interval ran out: the look samples member 10 through the CP job queue (the DSP is
    // asked to prepare with command 84 and told to finish with 85).
    EXPECT_EQ(state(), SCAN_S_LOOK);
    kernel_advance_ms(3000);
    EXPECT_GT(dsp_model_count_of(84), jobs_before + 1);
    EXPECT_GT(dsp_model_count_of(85), 0u);
    // Each miss returns to the stopped member, whose next interval looks again.
    const ScanEngineView v = view();
    EXPECT_TRUE(v.state == SCAN_S_LOOK || v.state == SCAN_S_STOPPED) << v.state;
    EXPECT_EQ(v.active.entry, 11);
}

TEST_F(ScanTest, SampleHitRuleAndADeferredStop) {
    scenario_list(300);
    set(SCAN_F_HANG, 0, 10000);
    struct Case {
        u8 result;
        s32 level;
        bool hit;
    };
    for (const Case c : {Case{0, -469, true}, Case{0, -470, false}}) {
        start(0, 50);
        pass_quiet();
        loaded_report();
        send(SCAN_MSG_ACTIVITY);  // stopped on 11
        ASSERT_EQ(state(), SCAN_S_STOPPED);
        // The interval ends and the result arrives in the same CP turn as the look's start.
        in_cp([&] {
            scan_on_interval_expired();
            ASSERT_EQ(scan_eng_state(), SCAN_S_LOOK);
            alignas(8) u8 m[SCAN_SAMPLE_LENGTH] = {};
            *reinterpret_cast<TaskMessage *>(m) =
                TaskMessage{SCAN_SAMPLE_LENGTH, SCAN_MSG_SAMPLE, MSG_KIND_INLINE};
            const u32 entry = 10;
            std::memcpy(m + 8, &entry, 4);
            m[12] = c.result;
            std::memcpy(m + 16, &c.level, 4);
            scan_on_sample_result(reinterpret_cast<TaskMessage *>(m));
            // A hit tunes 10 (state 3); a miss ends the walk and returns to 11 (state 5).
            EXPECT_EQ(scan_eng_state(), c.hit ? SCAN_S_TUNING : SCAN_S_STOPPED) << c.level;
            scan_eng_stop(nullptr);
        }, 3000);
        if (!c.hit) {
            EXPECT_EQ(state(), SCAN_S_IDLE);
        } else {
            loaded_report();
            EXPECT_EQ(state(), SCAN_S_IDLE);
        }
    }
    // A stop while the sample is out waits for the result, which then stops the scan.
    start(0, 50);
    pass_quiet();
    loaded_report();
    send(SCAN_MSG_ACTIVITY);
    in_cp([] {
        scan_on_interval_expired();
        scan_eng_stop(nullptr);
        EXPECT_EQ(scan_eng_state(), SCAN_S_LOOK);
        EXPECT_EQ(scan_eng_view_for_tests().deferred_event, 22u);
    }, 3000);
    EXPECT_EQ(state(), SCAN_S_IDLE);
}

}  // namespace
