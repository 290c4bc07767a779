// tests/services/dreq_client_test.cpp: the data request client interface: channel access answers
// by the head's state (an empty queue refuses instead of stopping the radio), a waiting access
// answered later, a lone base failed for good refusing access, the scan-resume answer only to a
// client that takes it, releases of several slots waiting side by side, and the head's status.
#include "services/dreq_client.h"

#include <gtest/gtest.h>

#include "tests/services/dreq_fixture.h"

namespace {

class DreqClientTest : public DreqTest {
  protected:
    static std::vector<u32> &answers() {
        static std::vector<u32> a;
        return a;
    }
    static void answer(u32 a) { answers().push_back(a); }
    void SetUp() override {
        DreqTest::SetUp();
        answers().clear();
    }
};

TEST_F(DreqClientTest, AnEmptyQueueOrNoEntryIsRefused) {
    in_pers([] {
        EXPECT_EQ(dreq_request_access(DREQ_NO_TARGET, answer, 1), DREQ_ACCESS_REFUSED);
        EXPECT_EQ(sreq_request_data_access(answer), DREQ_ACCESS_REFUSED);
        EXPECT_EQ(dreq_queue_follow_request(8, 1, 2, 0, nullptr, nullptr), DREQ_REFUSED);
        // A home entry request without an entry is refused and recorded, nothing queued.
        u32 out = 0;
        EXPECT_EQ(dreq_request_home_entry_plain(1, 4, 5, 0, &out, nullptr, DREQ_NO_TARGET),
                  DREQ_REFUSED);
        EXPECT_EQ(out, DREQ_NONE);
        EXPECT_FALSE(dreq_head_present());
        EXPECT_TRUE(evlog_test_seen(DREQ_CLIENT_EVLOG_NO_ENTRY));
    });
    EXPECT_TRUE(answers().empty());
}

TEST_F(DreqClientTest, AccessAnswersByTheHeadsState) {
    const struct {
        u32 state;
        u32 answer;
    } cases[] = {
        {DREQ_ACTIVE, DREQ_ACCESS_ON_CHANNEL},     // on its target; any channel was asked
        {DREQ_STARTING, DREQ_ACCESS_PENDING},
        {DREQ_LOADED, DREQ_ACCESS_PENDING},        // waiting for its registration
        {DREQ_SUSPENDED, DREQ_ACCESS_PENDING},
        {DREQ_RETURNING, DREQ_ACCESS_PENDING},
        {DREQ_FAILED, DREQ_ACCESS_PENDING},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.state);
        in_pers([&] {
            dreq_queue_reset();
            dreq_client_reset();
            const u32 i = dreq_insert(client_record(8, 1));
            dreq_set_state(i, c.state);
            // An unconfigured channel index asks for any channel.
            EXPECT_EQ(dreq_request_access(40, answer, 0), c.answer);
            EXPECT_EQ(dreq_access_waiting(), c.answer == DREQ_ACCESS_PENDING ? 1 : 0);
        });
    }
}

TEST_F(DreqClientTest, AWaitingAccessIsAnsweredOnceAndAScanResumeOnlyWhenTaken) {
    in_pers([] {
        const u32 i = dreq_insert(client_record(8, 1));
        dreq_set_state(i, DREQ_STARTING);
        ASSERT_EQ(dreq_request_access(DREQ_NO_TARGET, answer, 0), DREQ_ACCESS_PENDING);
        // A second request while one waits is refused; the first keeps waiting.
        EXPECT_EQ(dreq_request_access(DREQ_NO_TARGET, answer, 1), DREQ_ACCESS_REFUSED);
        // The waiting client does not take "scanning resumed": nothing is sent to call control.
        sreq_post_scan_request();
        EXPECT_EQ(dreq_access_waiting(), 1);
        EXPECT_EQ(dreq_complete_access(DREQ_ACCESS_ON_CHANNEL, 9), 1);
        EXPECT_EQ(dreq_access_waiting(), 0);
        EXPECT_EQ(dreq_complete_access(DREQ_ACCESS_ON_CHANNEL, 9), 1);  // nothing waits
    });
    EXPECT_EQ(answers(), std::vector<u32>{DREQ_ACCESS_ON_CHANNEL});
    EXPECT_TRUE(sent_to_cp(CP_MSG_RESUME_SCAN).empty());
}

// A lone base whose start failed for good waits for no event that would answer an access: one
// already waiting is refused with the failure, one asked afterwards at once, until the base
// starts again. A base failed with a retry still to come keeps the access waiting. Each start
// fails for every reason that ends it for good (a load failure cause 1 tells no client).
TEST_F(DreqClientTest, ALoneBaseFailedForGoodRefusesAccess) {
    for (const u32 reason : {DREQ_FAIL_REJECTED, DREQ_FAIL_LOAD_ONLY}) {
        SCOPED_TRACE(reason);
        answers().clear();
        static u32 failure;
        failure = reason;
        in_pers([] {
            dreq_queue_reset();
            dreq_client_reset();
            u32 base = DREQ_NONE;
            ASSERT_EQ(dreq_submit(base_record(), &base), 0);
            dreq_set_target(base, 5);  // the home channel
            dreq_set_state(base, DREQ_STARTING);
            ASSERT_EQ(sreq_request_data_access(answer), DREQ_ACCESS_PENDING);
            dreq_on_start_failed(failure);
            ASSERT_EQ(dreq_get_state(base), DREQ_FAILED);
            EXPECT_EQ(dreq_access_waiting(), 0);
            EXPECT_EQ(sreq_request_data_access(answer), DREQ_ACCESS_REFUSED);
            // Started again: the access waits for that start as before.
            dreq_set_state(base, DREQ_STARTING);
            EXPECT_EQ(sreq_request_data_access(answer), DREQ_ACCESS_PENDING);
        });
        EXPECT_EQ(answers(), std::vector<u32>{DREQ_ACCESS_REFUSED});
    }
    answers().clear();
    in_pers([] {
        dreq_queue_reset();
        dreq_client_reset();
        u32 base = DREQ_NONE;
        ASSERT_EQ(dreq_submit(base_record(), &base), 0);
        dreq_set_target(base, 5);
        dreq_set_state(base, DREQ_STARTING);
        dreq_on_start_failed(DREQ_FAIL_LOAD_RETRY);  // attempts remain: started again later
        ASSERT_EQ(dreq_get_state(base), DREQ_FAILED);
        EXPECT_EQ(sreq_request_data_access(answer), DREQ_ACCESS_PENDING);
    });
    EXPECT_TRUE(answers().empty());
}

TEST_F(DreqClientTest, ReleasesOfTwoSlotsWaitSideBySide) {
    std::vector<std::string> released;
    static std::vector<std::string> *sink;
    sink = &released;
    u32 a = DREQ_NONE;
    u32 b = DREQ_NONE;
    in_pers([&] {
        ASSERT_EQ(dreq_submit(base_record(), nullptr), 0);
        ASSERT_EQ(dreq_submit(client_record(8, 1), &a), 0);
        ASSERT_EQ(dreq_submit(client_record(6, 2), &b), 1);
        auto done = [](u32 slot, u32 w1, u32, void *arg) {
            sink->push_back(std::to_string(w1) + (arg != nullptr ? " with argument" : ""));
            (void)slot;
        };
        static int tag;
        // Both asked before either is carried out: neither replaces the other.
        EXPECT_EQ(dreq_post_release(a, 1, 0, done, &tag), 1);
        EXPECT_EQ(dreq_post_release(b, 2, 0, done, nullptr), 1);
        // The base and an empty slot are not released on a client's behalf.
        EXPECT_EQ(dreq_post_release(dreq_get_next(b), 3, 0, done, nullptr), 0);
        EXPECT_EQ(dreq_post_release(DREQ_NONE, 3, 0, done, nullptr), 0);
    });
    run();
    in_pers([&] {
        EXPECT_FALSE(dreq_is_valid(a));
        EXPECT_FALSE(dreq_is_valid(b));
        EXPECT_EQ(dreq_get_state(dreq_get_head()), DREQ_ACTIVE);  // the base again
        EXPECT_EQ(dreq_release_pending_for(a) + dreq_release_pending_for(b), 0);
    });
    std::sort(released.begin(), released.end());
    EXPECT_EQ(released, (std::vector<std::string>{"1 with argument", "2"}));
}

// An owner's data event releases its request: kind 4 hears done once the request is gone, kind 3
// nothing; other kinds and a slot without a client request are not taken.
TEST_F(DreqClientTest, DataEventsReleaseTheOwnersRequest) {
    static int done_calls;
    done_calls = 0;
    u32 a = DREQ_NONE;
    u32 b = DREQ_NONE;
    in_pers([&] {
        ASSERT_EQ(dreq_submit(base_record(), nullptr), 0);
        ASSERT_EQ(dreq_submit(client_record(8, 1), &a), 0);
        ASSERT_EQ(dreq_submit(client_record(6, 2), &b), 1);
        EXPECT_EQ(sreq_post_data_event(a, 5, 1, [] { ++done_calls; }), 0u);
        EXPECT_EQ(sreq_post_data_event(a, 2, 1, [] { ++done_calls; }), 0u);
        EXPECT_EQ(sreq_post_data_event(DREQ_NONE, DREQ_EVENT_RELEASE_DONE, 1,
                                       [] { ++done_calls; }), 0u);
        EXPECT_EQ(sreq_post_data_event(a, DREQ_EVENT_RELEASE_DONE, 1, [] { ++done_calls; }), 1u);
        EXPECT_EQ(sreq_post_data_event(b, DREQ_EVENT_RELEASE, 2, nullptr), 1u);
        EXPECT_EQ(done_calls, 0);  // later, never inside the call
    });
    run();
    in_pers([&] {
        EXPECT_FALSE(dreq_is_valid(a));
        EXPECT_FALSE(dreq_is_valid(b));
    });
    EXPECT_EQ(done_calls, 1);
}

TEST_F(DreqClientTest, StatusOfTheHead) {
    in_pers([] {
        DataRequestStatus s;
        std::memset(&s, 0xA5, sizeof s);
        EXPECT_EQ(sreq_get_data_status(&s), 0);
        EXPECT_EQ(reinterpret_cast<const u8 *>(&s)[0], 0xA5);  // untouched
        const u32 i = dreq_insert(client_record(8, 11));
        ASSERT_EQ(sreq_get_data_status(&s), 1);
        const DataRequestStatus copy = s;
        EXPECT_EQ(copy.list, 0);
        EXPECT_EQ(copy.target_state, 0u);
        EXPECT_EQ(copy.target, 5);
        EXPECT_EQ(copy.word1, 11u);
        EXPECT_EQ(copy.priority, 8);
        dreq_set_target(i, DREQ_NO_TARGET);
        ASSERT_EQ(sreq_get_data_status(&s), 1);
        const DataRequestStatus none = s;
        EXPECT_EQ(none.target_state, 1u);
    });
}

}  // namespace
