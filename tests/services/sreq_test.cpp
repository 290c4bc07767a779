// tests/services/sreq_test.cpp: the service-request manager against a scripted data request
// layer and channel configuration: kinds and their table rows, the priority queue, the stack of
// started requests, consult answers, events, cancellation, channel access and data requests,
// the call state and the selection hook. Every test ends with the heap as it began: each client
// record and request is disposed of exactly once.
#include "services/sreq.h"
#include "services/svc_glue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hooks/heap.h"
#include "platform/kernel/kernel.h"
#include "platform/libc/libc_heap.h"
#include "tests/support/evlog_seen.h"

namespace {

std::vector<std::string> g_log;

void note(const std::string &s) { g_log.push_back(s); }

// The client record: heap, as the manager frees it.
struct Client {
    int id;
    u32 consult_answer;
    u32 filter_answer;
    u32 release_answer;
    u16 selection;  // 0: no opinion
    bool end_on_start;
};

Client *client(int id, u32 consult = SREQ_ANSWER_WAIT, u32 filter = 1) {
    auto *c = static_cast<Client *>(mem_calloc(1, sizeof(Client)));
    *c = Client{id, consult, filter, 1, 0, false};
    return c;
}

std::string id_of(void *c) { return std::to_string(static_cast<Client *>(c)->id); }

const ServiceOps OPS = {
    [](void *c, u32) {
        note("start " + id_of(c));
        if (static_cast<Client *>(c)->end_on_start) sreq_end_active(0);
    },
    [](u32, u32, void *c, u32 result) {
        note("complete " + id_of(c) + " " + std::to_string(result));
    },
    [](u32 event, void *c) {
        note("filter " + id_of(c) + " " + std::to_string(event));
        return static_cast<Client *>(c)->filter_answer;
    },
    [](u32 reason, u32 kind, void *c) {
        note("consult " + id_of(c) + " " + std::to_string(reason) + " " + std::to_string(kind));
        return static_cast<Client *>(c)->consult_answer;
    },
    [](u32, u32, void *c) { note("refused " + id_of(c)); },
    [](void *c) {
        note("release " + id_of(c));
        return static_cast<Client *>(c)->release_answer;
    },
    [](void *c) { note("end " + id_of(c)); },
    [](void *c, u16 *value) -> u32 {
        const u16 s = static_cast<Client *>(c)->selection;
        if (s == 0) return 0;
        *value = s;
        return 1;
    },
};

// The scripted neighbours.
struct Scripted {
    u32 access_answer = 0;  // what request_access answers
    SreqAccessCallback access_callback = nullptr;
    u32 access_calls = 0;
    u32 status_priority = 0;  // 0: the data queue has no head
    u32 data_answer = 0;
    u32 next_slot = 0;
    std::vector<std::vector<u32>> data_calls;  // priority, w1, w2, no_wait, channel, option, byte
    u32 release_answer = 0;
    SreqReleaseCallback release_callback = nullptr;
    void *release_request = nullptr;
    std::vector<u32> released_slots;
    u32 scan_requests = 0;
    u32 call_lock = 0;
    u32 (*selection_hook)(u16 *) = nullptr;
    std::vector<void (*)(void *)> posted;
};
Scripted g_env;

const SreqEnvironment SCRIPTED = {
    [](u16, SreqAccessCallback callback, u8) {
        g_env.access_calls += 1;
        if (g_env.access_answer == 2) g_env.access_callback = callback;
        return g_env.access_answer;
    },
    [](DataRequestStatus *status) -> u32 {
        if (g_env.status_priority == 0) return 0;
        status->priority = static_cast<u8>(g_env.status_priority);
        return 1;
    },
    [](u32 priority, u32 w1, u32 w2, u32 no_wait, u32 *handle, const DataRequestOps *,
       u16 channel, u8 option, u8 byte) {
        g_env.data_calls.push_back({priority, w1, w2, no_wait, channel, option, byte});
        if (g_env.data_answer != 2) *handle = g_env.next_slot;
        return g_env.data_answer;
    },
    [](u32 slot, u32, u32, SreqReleaseCallback callback, void *request) {
        g_env.released_slots.push_back(slot);
        if (g_env.release_answer == 1) {
            g_env.release_callback = callback;
            g_env.release_request = request;
        }
        return g_env.release_answer;
    },
    []() { g_env.scan_requests += 1; },
    [](u16 channel, u16 *out) {
        const bool valid = channel < 10;
        if (out != nullptr) *out = valid ? channel : 0xFFFF;
        return valid;
    },
    [](u16 channel) -> u16 { return channel == 6 ? 6 : 1; },
    [](u16) -> u8 { return 0; },
    []() { return g_env.call_lock; },
    [](u32 (*hook)(u16 *)) { g_env.selection_hook = hook; },
    [](void (*continuation)(void *)) { g_env.posted.push_back(continuation); },
};

class SreqTest : public ::testing::Test {
  protected:
    void SetUp() override {
        kernel_init(KConfig{});
        libc_heap_init();
        mem_heap_init();
        evlog_test_clear();
        begin();
    }
    void TearDown() override {
        finish();
        kernel_shutdown();
    }
    // One case: an empty manager on the scripted neighbours...
    void begin() {
        g_log.clear();
        g_env = Scripted{};
        sreq_init();
        sreq_set_environment(&SCRIPTED);
        mem_heap_stats(&heap_before_);
    }
    // ...and at its end whatever is left is ended through the manager, so the heap check
    // covers it all.
    void finish() {
        for (int guard = 0; guard < 200 && (sreq_stack_depth() != 0 || sreq_queue_count() != 0);
             ++guard) {
            g_env.release_answer = 0;
            g_env.access_answer = 0;
            g_env.data_answer = 0;
            if (sreq_get_active_kind() != 0) sreq_end_active(0);
            run_posted();
        }
        sreq_set_environment(nullptr);
        sreq_set_call_state_listener(nullptr);
        MemHeapStats after{};
        mem_heap_stats(&after);
        EXPECT_EQ(after.live_blocks, heap_before_.live_blocks);
    }
    // Runs the deferred calls to PERS, as the task would, until none is left.
    static void run_posted() {
        while (!g_env.posted.empty()) {
            auto fn = g_env.posted.front();
            g_env.posted.erase(g_env.posted.begin());
            fn(nullptr);
        }
    }
    static u8 submit(u32 kind, Client *c, u16 channel = 1, u32 w1 = 0, u32 w2 = 0) {
        return sreq_submit(channel, kind, w1, w2, c, &OPS);
    }
    static std::vector<std::string> take_log() {
        std::vector<std::string> out;
        out.swap(g_log);
        return out;
    }
    using Log = std::vector<std::string>;
    MemHeapStats heap_before_{};
};

TEST_F(SreqTest, UnknownKindsCompleteWithOneAndDisposeTheClientRecord) {
    for (u32 kind : {0u, 48u}) {
        for (u32 keep : {0u, 1u}) {
            Client *c = client(1);
            c->release_answer = keep ? 0 : 1;
            EXPECT_EQ(submit(kind, c), 0);
            EXPECT_EQ(take_log(), (Log{"complete 1 1", "release 1"})) << kind;
            if (keep) mem_free(c);  // the client kept it
        }
    }
    EXPECT_EQ(sreq_queue_count(), 0u);
    EXPECT_EQ(sreq_get_active_kind(), 0u);
    EXPECT_EQ(sreq_get_active_system_kind(), 7);
    EXPECT_EQ(sreq_get_active_network(), 0xFFFF);
}

TEST_F(SreqTest, KindTableRowsAndTheirOrderOfSearch) {
    u32 flags_or = 0;
    for (u32 kind = 1; kind <= SREQ_KIND_COUNT; ++kind) {
        const ServiceKindRow *row = sreq_kind_row(kind);
        ASSERT_NE(row, nullptr) << kind;
        flags_or |= row->flags;
        EXPECT_EQ((row->flags & SREQ_FLAG_EVENT_23_27) != 0, kind >= 44 && kind <= 46) << kind;
        EXPECT_EQ((row->flags & SREQ_FLAG_EXCLUSIVE) != 0, kind == 32) << kind;
    }
    EXPECT_EQ(flags_or & SREQ_FLAG_EVENT_22, 0u);
    EXPECT_EQ(sreq_kind_row(31)->flags, 0x8Bu);
    EXPECT_EQ(sreq_kind_row(31)->priority_class, 8u);
    EXPECT_EQ(sreq_kind_row(42)->data_priority, 4u);
}

TEST_F(SreqTest, KindThirtyTwoIsRefusedWhileOneIsActiveOrQueued) {
    EXPECT_EQ(submit(32, client(1)), 0);  // started at once without a data request
    EXPECT_EQ(sreq_get_active_kind(), 32u);
    EXPECT_EQ(submit(32, client(2)), 0);
    EXPECT_EQ(take_log(), (Log{"start 1", "refused 2", "release 2"}));

    // Queued behind an active kind 8 (class 9, not consulted by a class-3 newcomer's wait).
    sreq_end_active(0);
    run_posted();
    EXPECT_EQ(submit(8, client(3)), 0);
    EXPECT_EQ(submit(32, client(4, SREQ_ANSWER_WAIT)), 1);  // waits
    EXPECT_EQ(submit(32, client(5)), 0);
    EXPECT_EQ(sreq_queue_count(), 1u);
    EXPECT_EQ(take_log(), (Log{"release 1", "start 3", "refused 5", "release 5"}));
}

TEST_F(SreqTest, ANewcomerWaitsIsConsultedOrStacksByItsClass) {
    struct Case {
        u32 kind;
        Log log;
        u32 depth;
        u32 queued;
    };
    const Case cases[] = {
        {2, {}, 1, 1},                              // class 1 below class 3: waits unasked
        {34, {"consult 1 1 34"}, 1, 1},             // class 3: asked, answers wait
        {30, {"consult 1 1 30"}, 1, 1},             // class 9: asked
        {7, {"start 2"}, 2, 0},                     // class 2 with flag 0x10: stacked unasked
        {43, {"start 2"}, 2, 0},
    };
    for (const Case &k : cases) {
        begin();
        EXPECT_EQ(submit(1, client(1)), 0);
        take_log();
        EXPECT_EQ(submit(k.kind, client(2)), 1) << k.kind;
        EXPECT_EQ(take_log(), k.log) << k.kind;
        EXPECT_EQ(sreq_stack_depth(), k.depth) << k.kind;
        EXPECT_EQ(sreq_queue_count(), k.queued) << k.kind;
        finish();
    }
}

TEST_F(SreqTest, ConsultAnswersEndTheActiveRefuseOrStackTheNewcomer) {
    // 0: the active request is ended with event 15 and the newcomer starts after it.
    EXPECT_EQ(submit(1, client(1, SREQ_ANSWER_END_ME)), 0);
    EXPECT_EQ(submit(34, client(2)), 1);
    run_posted();
    EXPECT_EQ(take_log(), (Log{"start 1", "consult 1 1 34", "filter 1 15", "end 1", "release 1",
                               "start 2"}));
    sreq_end_active(0);
    run_posted();
    take_log();

    // 3: the newcomer is refused and its submission answers 0.
    EXPECT_EQ(submit(1, client(3, SREQ_ANSWER_REFUSE)), 0);
    EXPECT_EQ(submit(34, client(4)), 0);
    EXPECT_EQ(take_log(), (Log{"start 3", "consult 3 1 34", "refused 4", "release 4"}));

    // 2: stacked; when it finishes, the one below resumes without a second start.
    sreq_end_active(0);
    run_posted();
    EXPECT_EQ(submit(1, client(5, SREQ_ANSWER_STACK)), 0);
    EXPECT_EQ(submit(34, client(6)), 1);
    EXPECT_EQ(sreq_stack_depth(), 2u);
    EXPECT_EQ(sreq_get_active_kind(), 34u);
    sreq_end_active(0);
    EXPECT_EQ(sreq_get_active_kind(), 1u);
    EXPECT_EQ(take_log(), (Log{"release 3", "start 5", "consult 5 1 34", "start 6",
                               "release 6"}));
}

TEST_F(SreqTest, TheQueueKeepsClassOrderAndArrivalWithinAClass) {
    EXPECT_EQ(submit(8, client(1)), 0);  // class 9 active, asked by nobody of a lower class
    // kinds: 2 class 1, 17 class 3, 23 class 5, 18 class 3, 3 class 1
    const std::pair<u32, int> arrivals[] = {{2, 2}, {17, 3}, {23, 4}, {18, 5}, {3, 6}};
    for (auto [kind, id] : arrivals) EXPECT_EQ(submit(kind, client(id), 20), 1);  // bad channel
    take_log();
    // Each one fails to start on its unconfigured channel and the next follows.
    sreq_end_active(0);
    run_posted();
    EXPECT_EQ(take_log(), (Log{"release 1", "complete 4 5", "release 4", "complete 3 5",
                               "release 3", "complete 5 5", "release 5", "complete 2 5",
                               "release 2", "complete 6 5", "release 6"}));
}

TEST_F(SreqTest, AFullQueueCompletesTheNewcomerWithOneButAnswersOne) {
    EXPECT_EQ(submit(8, client(0)), 0);
    for (int i = 1; i <= 50; ++i) EXPECT_EQ(submit(2, client(i)), 1);
    take_log();
    EXPECT_EQ(submit(2, client(51)), 1);
    EXPECT_EQ(take_log(), (Log{"complete 51 1", "release 51"}));
    EXPECT_EQ(sreq_queue_count(), 50u);
}

TEST_F(SreqTest, FiveStartedRequestsLeaveASixthQueued) {
    EXPECT_EQ(submit(1, client(1, SREQ_ANSWER_STACK)), 0);
    for (int id = 2; id <= 5; ++id) EXPECT_EQ(submit(34, client(id, SREQ_ANSWER_STACK)), 1);
    EXPECT_EQ(sreq_stack_depth(), 5u);
    EXPECT_EQ(submit(34, client(6)), 1);
    EXPECT_EQ(sreq_stack_depth(), 5u);
    EXPECT_EQ(sreq_queue_count(), 1u);
    EXPECT_TRUE(evlog_test_seen(SREQ_EVLOG_STACK_FULL));
    // When the top one finishes, the one below resumes and the sixth is stacked above it.
    sreq_end_active(0);
    EXPECT_EQ(sreq_stack_depth(), 5u);
    EXPECT_EQ(sreq_queue_count(), 0u);
    EXPECT_EQ(g_log.back(), "start 6");
}

TEST_F(SreqTest, EventsTwentyTwoToTwentySevenEndOnlyTheKindsFlaggedForThem) {
    struct Case {
        u32 kind;
        u32 event;
        u8 ends;
    };
    const Case cases[] = {
        {1, 22, 0}, {44, 22, 0}, {1, 23, 0}, {1, 27, 0}, {31, 25, 0},
        {44, 23, 1}, {45, 26, 1}, {46, 27, 1}, {1, 10, 1}, {44, 28, 1},
    };
    for (const Case &k : cases) {
        begin();
        submit(k.kind, client(1));
        EXPECT_EQ(sreq_end_active_on_event(k.event), k.ends) << k.kind << " " << k.event;
        run_posted();
        EXPECT_EQ(sreq_get_active_kind(), k.ends ? 0u : k.kind) << k.kind << " " << k.event;
        finish();
    }
}

TEST_F(SreqTest, AFilterIgnoresOrHandsTheEventToTheRequestBelow) {
    Client *bottom = client(1, SREQ_ANSWER_STACK, 1);
    Client *top = client(2, SREQ_ANSWER_WAIT, 0);
    submit(1, bottom);
    submit(7, top);  // stacked
    EXPECT_EQ(sreq_end_active_on_event(10), 0);
    EXPECT_EQ(sreq_get_active_kind(), 7u);
    take_log();

    top->filter_answer = 2;
    EXPECT_EQ(sreq_end_active_on_event(10), 1);
    // The bottom one resumes, replays 10 and, being at the bottom, ends in a later message.
    EXPECT_EQ(take_log(), (Log{"filter 2 10", "end 2", "release 2", "filter 1 10", "end 1"}));
    EXPECT_EQ(sreq_get_active_kind(), 1u);
    run_posted();
    EXPECT_EQ(sreq_get_active_kind(), 0u);
    EXPECT_EQ(take_log(), (Log{"release 1"}));
}

TEST_F(SreqTest, ASuccessorOfTheSameKindAndChannelTakesOverTheDataRequest) {
    for (u32 kind : {28u, 31u, 33u}) {
        begin();
        g_env.access_answer = 1;  // a data request is needed
        g_env.next_slot = 2;
        EXPECT_EQ(submit(kind, client(1), 4), 1);
        sreq_on_data_granted(2, 0, 0);
        EXPECT_EQ(submit(kind, client(2), 4), 1);  // waits (consult answers wait)
        EXPECT_EQ(sreq_end_active_on_event(10), 1);
        run_posted();
        EXPECT_EQ(g_env.access_calls, 1u) << kind;
        EXPECT_EQ(g_env.data_calls.size(), 1u) << kind;
        EXPECT_TRUE(g_env.released_slots.empty()) << kind;
        EXPECT_EQ(sreq_get_active_kind(), kind);
        EXPECT_EQ(take_log(), (Log{"start 1", "consult 1 1 " + std::to_string(kind),
                                   "filter 1 10", "end 1", "release 1", "start 2"}));
        // The successor releases the inherited data request when it ends.
        sreq_end_active(0);
        EXPECT_EQ(g_env.released_slots, (std::vector<u32>{2})) << kind;
        finish();
    }
}

TEST_F(SreqTest, AnInheritingNewcomerStackedOnItsOwnChannelNeedsNoAccess) {
    for (u16 channel : {u16{4}, u16{5}}) {
        begin();
        g_env.access_answer = 1;
        g_env.next_slot = 1;
        submit(28, client(1, SREQ_ANSWER_STACK), 4);
        sreq_on_data_granted(1, 0, 0);
        submit(33, client(2), channel);  // flags 0x0B: access, data request, inherits
        const bool same = channel == 4;
        EXPECT_EQ(g_env.access_calls, same ? 1u : 2u) << channel;
        EXPECT_EQ(g_env.data_calls.size(), same ? 1u : 2u) << channel;
        if (!same) sreq_on_data_granted(1, 0, 0);
        EXPECT_EQ(take_log(), (Log{"start 1", "consult 1 1 33", "start 2"})) << channel;
        finish();
    }
}

TEST_F(SreqTest, EndingTwiceOnlyReplacesTheResult) {
    g_env.access_answer = 1;
    g_env.next_slot = 3;
    g_env.release_answer = 1;  // the data request goes later
    submit(4, client(1), 2);
    sreq_on_data_granted(3, 0, 0);
    sreq_end_active(7);
    sreq_end_active(9);
    EXPECT_EQ(g_env.released_slots, (std::vector<u32>{3}));
    ASSERT_NE(g_env.release_callback, nullptr);
    g_env.release_callback(3, 0, 0, g_env.release_request);
    EXPECT_EQ(take_log(), (Log{"start 1", "complete 1 9", "release 1"}));
    EXPECT_EQ(g_env.scan_requests, 1u);
}

TEST_F(SreqTest, ChannelAccessAndTheDataRequestDecideTheStart) {
    struct Case {
        const char *name;
        u16 channel;
        u32 access;
        u32 data;
        u8 submitted;
        Log log;
    };
    const Case cases[] = {
        {"unconfigured channel", 12, 0, 0, 0, {"complete 1 5", "release 1"}},
        {"access refused", 2, 3, 0, 0, {"complete 1 1", "release 1"}},
        {"access 4", 2, 4, 0, 0, {"complete 1 1", "release 1"}},
        {"on the channel: data request", 2, 0, 0, 1, {}},
        {"data refused", 2, 1, 2, 0, {"complete 1 1", "release 1"}},
        {"pending access", 2, 2, 0, 1, {}},
    };
    for (const Case &k : cases) {
        begin();
        g_env.access_answer = k.access;
        g_env.data_answer = k.data;
        EXPECT_EQ(submit(4, client(1), k.channel), k.submitted) << k.name;
        EXPECT_EQ(take_log(), k.log) << k.name;
        finish();
    }
}

TEST_F(SreqTest, TheDataRequestCarriesTheRaisedPriorityNoWaitAndClientByte) {
    g_env.access_answer = 1;
    g_env.status_priority = 7;  // the data queue's head outranks kind 4's 5
    submit(4, client(1), 3, 0x11, 0x22);
    sreq_end_active(0);
    run_posted();
    g_env.status_priority = 2;
    submit(31, client(2), 3, 0x33, 0x44);
    ASSERT_EQ(g_env.data_calls.size(), 2u);
    EXPECT_EQ(g_env.data_calls[0], (std::vector<u32>{7, 0x11, 0x22, 1, 3, 0, 0}));
    EXPECT_EQ(g_env.data_calls[1], (std::vector<u32>{8, 0x33, 0x44, 0, 3, 0, 1}));
}

TEST_F(SreqTest, PendingAccessAndADataFailureReachTheClient) {
    g_env.access_answer = 2;
    EXPECT_EQ(submit(4, client(1), 2), 1);
    EXPECT_EQ(submit(34, client(2)), 1);  // asked of nobody while the active one starts
    ASSERT_NE(g_env.access_callback, nullptr);
    g_env.next_slot = 4;
    g_env.access_callback(1);  // another channel: a data request is needed
    EXPECT_EQ(g_env.data_calls.size(), 1u);
    sreq_on_data_granted(4, 0, 0);
    EXPECT_EQ(take_log(), (Log{"start 1", "consult 1 1 34"}));
    sreq_on_data_ended(4, 9, 0, 0);  // failed for good with reason 9
    EXPECT_EQ(take_log(), (Log{"complete 1 9", "release 1"}));
    run_posted();
    EXPECT_EQ(take_log(), (Log{"start 2"}));
    // A second access answer for a request that is gone changes nothing.
    g_env.access_callback(0);
    EXPECT_TRUE(take_log().empty());
}

TEST_F(SreqTest, ARequestThatCannotStartLetsTheOneBelowResume) {
    EXPECT_EQ(submit(1, client(1, SREQ_ANSWER_STACK)), 0);
    EXPECT_EQ(submit(17, client(2), 15), 1);  // stacked, but its channel is not configured
    EXPECT_EQ(take_log(), (Log{"start 1", "consult 1 1 17", "complete 2 5", "release 2"}));
    EXPECT_EQ(sreq_stack_depth(), 1u);
    EXPECT_EQ(sreq_get_active_kind(), 1u);
}

TEST_F(SreqTest, AStartCallbackMayEndItsOwnRequest) {
    Client *a = client(1);
    a->end_on_start = true;
    EXPECT_EQ(submit(1, a), 0);
    EXPECT_EQ(sreq_get_active_kind(), 0u);
    EXPECT_EQ(submit(36, client(2)), 0);  // the top slot is free: starts at once
    run_posted();
    EXPECT_EQ(take_log(), (Log{"start 1", "release 1", "start 2"}));
    EXPECT_EQ(sreq_get_active_kind(), 36u);
}

TEST_F(SreqTest, CancellationDropsQueuedUserKindsAndAsksOnlyCancellableActives) {
    struct Case {
        u32 active_kind;
        bool consulted;
    };
    const Case cases[] = {{1, false}, {19, false}, {31, false}, {36, false}, {47, false},
                          {2, true},  {35, true}};
    for (const Case &k : cases) {
        begin();
        submit(k.active_kind, client(1), 2);
        sreq_on_data_granted(0, 0, 0);  // kinds that need a data request get it
        submit(5, client(3), 2);
        submit(40, client(4));
        submit(19, client(2), 2);
        take_log();
        EXPECT_TRUE(sreq_user_request_queued());
        EXPECT_EQ(sreq_cancel_user_requests(), 1) << k.active_kind;
        Log expect = {"refused 3", "release 3"};
        if (k.consulted) expect.push_back("consult 1 0 1");
        EXPECT_EQ(take_log(), expect) << k.active_kind;
        EXPECT_EQ(sreq_get_active_kind(), k.active_kind);
        EXPECT_FALSE(sreq_user_request_queued());
        EXPECT_EQ(sreq_queue_count(), 2u);
        EXPECT_EQ(sreq_drop_queued_kinds_36_to_42_47(), 1);
        EXPECT_EQ(take_log(), (Log{"refused 4", "release 4"}));
        finish();
    }
}

// The service clients' cancel of all user work (a home list is coming): the queued user kinds and
// procedure kinds go, the others stay; with nothing left to cancel it answers 0.
TEST_F(SreqTest, TheClientsCancelAllUserWork) {
    begin();
    submit(1, client(1), 2);
    sreq_on_data_granted(0, 0, 0);
    submit(5, client(3), 2);
    submit(40, client(4));
    submit(19, client(2), 2);
    take_log();
    EXPECT_EQ(sreqc_cancel_all_user_work(), 1);
    EXPECT_EQ(take_log(), (Log{"refused 3", "release 3", "refused 4", "release 4"}));
    EXPECT_EQ(sreq_queue_count(), 1u);
    EXPECT_EQ(sreqc_cancel_all_user_work(), 0);
    finish();
}

TEST_F(SreqTest, QueriesOfTheActiveRequestAndTheHead) {
    g_env.call_lock = 1;
    submit(1, client(1), 6, 0xA, 0xB);
    EXPECT_EQ(sreq_get_active_system_kind(), 6);
    EXPECT_EQ(sreq_active_call_lock_held(), 1);
    EXPECT_EQ(sreq_same_request_pending(), 0);
    submit(2, client(2), 6, 0xA, 0xB);
    EXPECT_EQ(sreq_same_request_pending(), 1);
    EXPECT_EQ(sreq_head_matches_active(), 0);  // another kind
    EXPECT_EQ(static_cast<Client *>(sreq_get_head_client())->id, 2);
    EXPECT_EQ(sreq_get_head_network(), 6);
    EXPECT_EQ(sreq_get_active_network(), 6);
    submit(1, client(3), 6);  // same kind and channel, ahead of the class-1 request
    EXPECT_EQ(sreq_head_matches_active(), 1);
    EXPECT_EQ(static_cast<Client *>(sreq_get_active_client())->id, 1);
}

TEST_F(SreqTest, TheSelectionHookAsksTheQueueFromTheTailThenTheActive) {
    Client *a = client(1);
    a->selection = 0x100;
    submit(8, a);
    ASSERT_NE(g_env.selection_hook, nullptr);
    u16 value = 0;
    EXPECT_EQ(g_env.selection_hook(&value), 1u);
    EXPECT_EQ(value, 0x100);
    Client *h = client(2);
    h->selection = 0x200;
    Client *t = client(3);
    t->selection = 0x300;
    submit(2, h);
    submit(2, t);
    EXPECT_EQ(g_env.selection_hook(&value), 1u);
    EXPECT_EQ(value, 0x300);
    t->selection = 0;
    EXPECT_EQ(g_env.selection_hook(&value), 1u);
    EXPECT_EQ(value, 0x200);
    h->selection = 0;
    a->selection = 0;
    EXPECT_EQ(g_env.selection_hook(&value), 0u);
    EXPECT_EQ(value, 0xFFFF);
}

TEST_F(SreqTest, TheCallStateIsNotedSetAndReset) {
    std::vector<std::pair<u32, u8>> heard;
    static std::vector<std::pair<u32, u8>> *sink;
    sink = &heard;
    sreq_set_call_state_listener([](u32 state, u8 flag) { sink->push_back({state, flag}); });
    EXPECT_EQ(sreq_call_started(), 0);
    sreq_note_call_started(1);
    sreq_note_call_started(0);
    EXPECT_EQ(sreq_call_started(), 1);
    EXPECT_EQ(sreq_call_state_flag(), 0);
    sreq_reset_call_state(1);
    sreq_reset_call_state(1);  // nothing noted: nobody told
    EXPECT_EQ(sreq_call_started(), 0);
    sreq_set_call_state(1);  // quietly
    EXPECT_EQ(sreq_call_started(), 1);
    EXPECT_EQ(sreq_call_state_flag(), 1);
    EXPECT_EQ(heard, (std::vector<std::pair<u32, u8>>{{1, 1}, {1, 0}, {0, 1}}));
    sreq_set_call_state_listener(nullptr);
}

}  // namespace
