// tests/services/dreq_machine_test.cpp: the data request machine: every state against every
// event (the next state, or a recorded wrong-state event and no change), pre-emption and resume
// with their callbacks, a base request replacing the base, refusals at submit, and a lone base
// whose start fails: it stays failed, its client hears it, and the next channel event starts it
// again instead of ending the radio; a channel start engages a tone squelch the user released.
#include "services/dreq_machine.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "callctl/chan_ctx.h"
#include "features/signalling/sigprof.h"
#include "features/signalling/systab.h"
#include "tests/services/dreq_fixture.h"

namespace {

constexpr u32 X = 99;  // the request was removed
constexpr u32 W = 98;  // a wrong-state event was recorded and the state kept

enum Event { LOADED, CONFIRMED, RUN, REJECTED, FAILED, RELEASE, PREEMPT, LEFT, RETURNED, HEAD };
const char *const kEventNames[] = {"channel loaded", "start confirmed", "run starting",
                                   "start rejected", "start failed", "release", "preempt",
                                   "left", "returned", "start head"};

// The chain for one cell: H (head, priority 10, returning, so a start of the head stops there),
// C (priority 8, the request under test, the starting one) and the base B (queued). C and H
// follow target 5: a start of either activates it at once.
struct Chain {
    u32 h, c, b;
};

Chain build(u32 state, bool subject_is_head) {
    dreq_queue_reset();
    dreq_client_reset();
    Chain ch{};
    ch.b = dreq_insert(DreqTest::base_record());
    ch.c = dreq_insert(DreqTest::client_record(8, 1));
    ch.h = dreq_insert(DreqTest::client_record(10, 2));
    dreq_set_state(ch.b, DREQ_QUEUED);
    dreq_set_state(ch.h, DREQ_RETURNING);
    dreq_set_state(ch.c, DREQ_QUEUED);
    const u32 subject = subject_is_head ? ch.h : ch.c;
    dreq_set_state(subject, state);
    dreq_set_starting(ch.c);
    // The states in which the request owns the channel.
    const bool owns = !subject_is_head && (state == DREQ_STARTING || state == DREQ_LOADED ||
                                           state == DREQ_RELEASE_PENDING ||
                                           state == DREQ_START_ABANDONED ||
                                           state == DREQ_ACTIVE || state == DREQ_LEAVING ||
                                           state == DREQ_FAILED);
    dreq_set_active(owns ? ch.c : DREQ_NONE);
    return ch;
}

void fire(Event e, u32 c) {
    switch (e) {
    case LOADED: dreq_on_channel_loaded(c); break;
    case CONFIRMED: dreq_on_start_confirmed(c); break;
    case RUN: dreq_run_starting(); break;
    case REJECTED: dreq_on_start_rejected(c); break;
    case FAILED: dreq_on_start_failed(DREQ_FAIL_REJECTED); break;
    case RELEASE: dreq_release(c); break;
    case PREEMPT: dreq_preempt(c); break;
    case LEFT: dreq_on_left(c); break;
    case RETURNED: dreq_on_returned(c); break;
    case HEAD: dreq_start_head(); break;
    }
}

using DreqMachineTest = DreqTest;

TEST_F(DreqMachineTest, EveryStateAgainstEveryEvent) {
    // Rows: states 0 to 11; columns as Event. "start head" acts on the head, the others on C.
    // Pushing down completes at once here (no channel change is needed), so a request that is
    // pushed down ends suspended; a request that leaves finishes at once (it follows a target).
    // The radio is on the head's target already, so the channel context needs no change.
    in_pers([] {
        ChannelContext ctx{};
        ctx.channel = 5;
        chan_ctx_publish(ctx);
    });
    const u32 expect[DREQ_STATE_COUNT][10] = {
        /* 0 none      */ {0, 0, 0, 0, W, 0, 0, 0, 0, 0},
        /* 1 queued    */ {W, W, W, W, W, X, 1, W, W, 6},
        /* 2 starting  */ {3, W, 6, W, X, 4, 5, W, W, 2},
        /* 3 loaded    */ {W, 6, 6, X, X, X, 8, W, W, W},
        /* 4 rel. pend */ {W, W, X, W, W, 4, 4, W, W, W},
        /* 5 abandoned */ {W, W, 8, W, W, 4, 5, W, W, W},
        /* 6 active    */ {6, 6, 6, 6, W, X, 8, W, W, 6},
        /* 7 leaving   */ {W, W, W, W, W, X, 7, 8, W, W},
        /* 8 suspended */ {W, W, W, W, W, X, 8, W, W, 6},
        /* 9 returning */ {W, W, W, W, W, 9, 9, W, X, 9},
        /* 10 finished */ {W, W, W, W, W, 10, 10, W, W, W},
        /* 11 failed   */ {W, W, 6, W, W, X, 8, 11, 11, 6},
    };
    std::vector<std::string> failures;
    in_pers([&] {
        for (u32 s = 0; s < DREQ_STATE_COUNT; ++s) {
            for (u32 e = LOADED; e <= HEAD; ++e) {
                const bool head = e == HEAD;
                const Chain ch = build(s, head);
                const u32 subject = head ? ch.h : ch.c;
                evlog_test_clear();
                fire(static_cast<Event>(e), ch.c);
                const bool logged = wrong_state_logged(subject);
                const u32 got = logged ? (dreq_get_state(subject) == s ? W : 1000)
                                : !dreq_is_valid(subject) ? X
                                                          : dreq_get_state(subject);
                if (got != expect[s][e]) {
                    failures.push_back("state " + std::to_string(s) + ", " + kEventNames[e] +
                                       ": got " + std::to_string(got) + ", expected " +
                                       std::to_string(expect[s][e]));
                }
            }
        }
    });
    EXPECT_TRUE(failures.empty()) << testing::PrintToString(failures);
}

TEST_F(DreqMachineTest, HigherRequestPreemptsAndTheOldOneResumesWithoutASecondStart) {
    u32 base = DREQ_NONE;
    u32 client = DREQ_NONE;
    in_pers([&] {
        EXPECT_EQ(dreq_submit(base_record(100), &base), 0);
        EXPECT_EQ(dreq_get_state(base), DREQ_ACTIVE);
        EXPECT_EQ(dreq_submit(client_record(8, 7), &client), 0);
    });
    run();  // the completion of the change away runs as a deferred call
    in_pers([&] {
        EXPECT_EQ(dreq_get_state(base), DREQ_SUSPENDED);
        EXPECT_EQ(dreq_get_state(client), DREQ_ACTIVE);
        EXPECT_EQ(dreq_get_active(), client);
        EXPECT_EQ(sreq_release_data_request(client, 7, 1, [](u32, u32 w1, u32, void *) {
                      note("released", 0, w1);
                  }),
                  1);
    });
    run();
    in_pers([&] {
        EXPECT_FALSE(dreq_is_valid(client));
        EXPECT_EQ(dreq_get_state(base), DREQ_ACTIVE);
        EXPECT_EQ(dreq_get_active(), base);
    });
    // The base starts once; its resumption after the client is reported as such.
    EXPECT_EQ(calls(), (std::vector<std::string>{"started 100", "interrupted 100", "started 7",
                                                 "resumed 100", "released 7"}));
    EXPECT_EQ(sent_to_cp(CP_MSG_LOAD_NONE).size(), 2u);  // the base's first start and its return
}

TEST_F(DreqMachineTest, AFollowRequestWithNoTargetAndNoScanFailsWithReason7) {
    u32 base = DREQ_NONE;
    in_pers([&] {
        ASSERT_EQ(dreq_submit(base_record(100), &base), 0);
        ASSERT_EQ(dreq_submit(record(DREQ_TYPE_FOLLOW, 8, DREQ_NO_TARGET, 7), nullptr), 0);
    });
    run();
    in_pers([&] {
        EXPECT_EQ(dreq_get_head(), base);
        EXPECT_EQ(dreq_get_state(base), DREQ_ACTIVE);
    });
    // The base is back before the failed client hears it.
    EXPECT_EQ(calls(), (std::vector<std::string>{"started 100", "interrupted 100", "resumed 100",
                                                 "failed 7 7"}));
}

TEST_F(DreqMachineTest, SubmitRefusals) {
    in_pers([&] {
        u32 out = 0;
        EXPECT_EQ(dreq_submit(nullptr, &out), DREQ_REFUSED);
        EXPECT_EQ(out, DREQ_NONE);
        // No base yet (the home selection not made, as before the configuration opens): a
        // client's request has nothing to go back to and is refused.
        EXPECT_EQ(dreq_submit(client_record(8, 1), &out), DREQ_REFUSED);
        EXPECT_EQ(out, DREQ_NONE);
        EXPECT_FALSE(dreq_head_present());
        ASSERT_EQ(dreq_submit(base_record(), &out), 0);
        ASSERT_EQ(dreq_submit(client_record(8, 1), &out), 0);
        // Lower than the head and unwilling to wait.
        DataRequest *r = client_record(6, 2);
        r->no_wait = 1;
        EXPECT_EQ(dreq_submit(r, &out), DREQ_REFUSED);
        EXPECT_EQ(out, DREQ_NONE);
        // Below the head, willing to wait.
        EXPECT_EQ(dreq_submit(client_record(6, 3), &out), 1);
        EXPECT_EQ(dreq_get_state(out), DREQ_QUEUED);
        // A sixth request: refused, the five in the chain untouched.
        EXPECT_EQ(dreq_submit(client_record(5, 4), &out), 1);
        EXPECT_EQ(dreq_submit(client_record(4, 5), &out), 1);
        const u32 live = live_blocks();
        EXPECT_EQ(dreq_submit(client_record(9, 6), &out), DREQ_REFUSED);
        EXPECT_EQ(out, DREQ_NONE);
        EXPECT_EQ(live_blocks(), live);  // the refused record was freed
    });
}

TEST_F(DreqMachineTest, ASecondBaseReplacesTheFirstAndHandsItItsWords) {
    in_pers([&] {
        u32 first = DREQ_NONE;
        u32 second = DREQ_NONE;
        ASSERT_EQ(dreq_submit(base_record(100), &first), 0);
        DataRequest *r = base_record(200);
        r->word2 = 201;
        ASSERT_EQ(dreq_submit(r, &second), 0);
    });
    run();
    // The old base went back to the new one's channel, which started once the old one was gone;
    // the old one's finished callback carries the new one's words.
    EXPECT_EQ(calls(), (std::vector<std::string>{"started 100", "started 200",
                                                 "finished 100 200 201"}));
}

TEST_F(DreqMachineTest, LoneBaseFailureStaysFailedAndStartsAgainOnTheNextChannelEvent) {
    u32 base = DREQ_NONE;
    in_pers([&] {
        ASSERT_EQ(dreq_submit(base_record(100), &base), 0);
        // Its next start is under way and fails for good.
        dreq_set_state(base, DREQ_STARTING);
        dreq_on_start_failed(DREQ_FAIL_REJECTED);
        EXPECT_EQ(dreq_get_state(base), DREQ_FAILED);
        EXPECT_EQ(dreq_get_active(), DREQ_NONE);
        EXPECT_TRUE(evlog_test_seen(DREQ_EVLOG_NO_FALLBACK));
    });
    EXPECT_EQ(calls().back(), "failed 100 1");
    notify(PERS_MSG_LIST_STEP);
    in_pers([&] {
        EXPECT_EQ(dreq_get_state(base), DREQ_ACTIVE);
        EXPECT_EQ(dreq_get_active(), base);
    });
}

TEST_F(DreqMachineTest, AChannelStartEngagesAReleasedToneSquelchOnce) {
    feat_sigprof_set_monitor(0);  // the user held the tone squelch off
    in_pers([] {
        u32 slot = DREQ_NONE;
        ASSERT_EQ(dreq_submit(base_record(100), &slot), 0);
    });
    run();
    EXPECT_EQ(feat_sigprof_get_monitor(), 1u) << "engaged for the new channel";
    const auto notices = [] {
        return std::count_if(pers().begin(), pers().end(),
                             [](const Bytes &m) { return id_of(m) == SYSTAB_NOTE_TONESQ_ON; });
    };
    EXPECT_EQ(notices(), 1);
    in_pers([] {
        u32 slot = DREQ_NONE;
        ASSERT_EQ(dreq_submit(base_record(200), &slot), 0);
    });
    run();
    EXPECT_EQ(notices(), 1) << "already engaged: nothing more to tell";
}

TEST_F(DreqMachineTest, LoadFailureCausesGiveTheirReasons) {
    const struct {
        u32 cause;
        u32 reason;
    } cases[] = {{0, DREQ_FAIL_LOAD_RETRY}, {1, DREQ_FAIL_LOAD_ONLY}, {7, DREQ_FAIL_REJECTED}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cause);
        calls().clear();
        u32 client = DREQ_NONE;
        in_pers([&] {
            dreq_queue_reset();
            dreq_insert(base_record());
            client = dreq_insert(client_record(8, 1));
            dreq_set_state(client, DREQ_STARTING);
            dreq_set_starting(client);
            dreq_set_active(client);
            for (int i = 0; i < 3; ++i) {
                dreq_count_attempt(client);  // attempts used up: no retry
            }
        });
        notify(PERS_MSG_LOAD_FAILED, u32_le(c.cause));
        EXPECT_EQ(calls().front(), "failed 1 " + std::to_string(c.reason));
    }
}

}  // namespace
