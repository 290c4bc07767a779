// tests/features/feat_req_test.cpp: the source request table: the output level by the request
// bits and flags, latched requests reported once when the level falls to 0, a fourth source
// refused with its event, and the CP task and the UI engine updating the one table.
#include "features/feat_req.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel/kernel.h"
#include "storage/evlog.h"
#include "tests/runtime/task_fixture.h"
#include "tests/support/evlog_seen.h"

namespace {

std::vector<u32> g_levels;
std::vector<std::string> g_latched;
std::vector<u32> g_indicator;
u32 g_permitted = 0;
u32 g_suppressed = 0;
u32 g_locked_calls = 0;  // operations called while the table's lock was held

void note_lock() {
    if (ksched_lock_count() != 0) {
        ++g_locked_calls;
    }
}

struct Request {
    TaskMessage head;
    u8 body[12];
};
static_assert(sizeof(Request) == 20);

Request request(u8 key, u32 number, u8 set, u8 latch) {
    Request r{};
    r.head.length = sizeof r;
    r.head.id = FEAT_REQ_MSG_CP;
    r.body[2] = key;
    std::memcpy(&r.body[4], &number, 4);
    r.body[8] = set;
    r.body[9] = latch;
    return r;
}

void update(u8 key, u32 number, u8 set, u8 latch = 0) {
    const Request r = request(key, number, set, latch);
    feat_req_update(&r.head);
}

class FeatReqTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        g_levels.clear();
        g_latched.clear();
        g_indicator.clear();
        g_permitted = 0;
        g_suppressed = 0;
        g_locked_calls = 0;
        evlog_test_clear();
        evlog_test_forget_input_lines();
        feat_req_set_ops({.permission = [] {
                              note_lock();
                              return g_permitted;
                          },
                          .suppressed = [](u16) {
                              note_lock();
                              return g_suppressed;
                          },
                          .apply_level = [](u32 level) {
                              note_lock();
                              g_levels.push_back(level);
                          },
                          .post_latched = [](u8 key, u32 n) {
                              note_lock();
                              g_latched.push_back(std::to_string(key) + ":" + std::to_string(n));
                          },
                          .indicator = [](u32 present, u8) {
                              note_lock();
                              g_indicator.push_back(present);
                          }});
        feat_req_init();
    }
    void TearDown() override {
        EXPECT_EQ(g_locked_calls, 0u) << "no operation is called from inside a step's lock";
        feat_req_set_ops({});
        TaskTest::TearDown();
    }
};

TEST_F(FeatReqTest, LevelByBitsAndFlags) {
    struct Case {
        const char *name;
        ReqSummary s;
        u32 permitted, suppressed, level;
    };
    const Case cases[] = {
        {"nothing", {0, 0, 0}, 0, 0, 0},
        {"request 4 alone", {1u << 4, 0, 0}, 0, 1, 2},
        {"request 2 alone", {1u << 2, 0, 0}, 0, 0, 0},
        {"request 2 permitted", {1u << 2, 0, 0}, 1, 0, 1},
        {"request 2 permitted, suppressed", {1u << 2, 0, 0}, 1, 1, 0},
        {"flag A over everything", {1u << 4, 1, 1}, 1, 0, 0},
        {"flag B", {0, 0, 1}, 0, 1, 1},
        {"two requests", {(1u << 4) | 1u, 0, 0}, 0, 0, 1},
        {"two requests, suppressed", {(1u << 4) | 1u, 0, 0}, 0, 1, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(feat_req_level(c.s, c.permitted, c.suppressed), c.level) << c.name;
    }
}

TEST_F(FeatReqTest, RequestsSetTheLevelAndALatchIsReportedOnceWhenItFalls) {
    update(0x21, 4, 1, 1);  // request 4 alone, latched
    EXPECT_EQ(g_levels, std::vector<u32>{2});
    EXPECT_EQ(g_indicator, std::vector<u32>{1});
    update(0x22, 0, 1);  // a second source: two requests
    EXPECT_EQ(g_levels.back(), 1u);
    g_suppressed = 1;
    update(0x22, 0, 0);
    update(0x22, 1, 1);  // the level falls to 0: the latch of request 4 is reported
    EXPECT_EQ(g_levels.back(), 0u);
    EXPECT_EQ(g_latched, std::vector<std::string>{"33:4"});
    update(0x22, 2, 1);
    EXPECT_EQ(g_latched.size(), 1u) << "reported once";
    EXPECT_EQ(feat_req_slot(0)->bits_b, 0);

    // Clearing a request also clears its latch.
    g_suppressed = 0;
    update(0x21, 3, 1, 1);
    EXPECT_EQ(feat_req_slot(0)->bits_b, 1u << 3);
    update(0x21, 3, 0);
    EXPECT_EQ(feat_req_slot(0)->bits_b, 0);

    // A source whose flag A is set holds the level at 0 whatever the bits.
    feat_req_set_flags(0x21, 1, 0);
    EXPECT_EQ(g_levels.back(), 0u);
    update(0x22, 4, 1);
    EXPECT_EQ(g_levels.back(), 0u);
}

// The UI engine's request (0x1CCD) is a UI message: its number is big-endian on every host.
TEST_F(FeatReqTest, TheUiEnginesRequestCarriesItsNumberBigEndian) {
    Request r{};
    r.head.length = sizeof r;
    r.head.id = FEAT_REQ_MSG_UI;
    r.body[2] = 0x31;
    const u8 four[4] = {0, 0, 0, 4};
    std::memcpy(&r.body[4], four, 4);
    r.body[8] = 1;
    feat_req_update(&r.head);
    EXPECT_EQ(feat_req_slot(0)->bits_a, 1u << 4);
    EXPECT_EQ(g_levels, std::vector<u32>{2}) << "request 4 alone";
    EXPECT_FALSE(evlog_test_seen(FEAT_REQ_EV_NUMBER));
}

TEST_F(FeatReqTest, AFourthSourceIsRefusedWithItsEvent) {
    for (u8 key : {1, 2, 3}) {
        update(key, 0, 1);
    }
    const size_t levels = g_levels.size();
    update(4, 4, 1);
    EXPECT_TRUE(evlog_test_seen(FEAT_REQ_EV_FULL));
    EXPECT_EQ(g_levels.size(), levels) << "nothing changed";
    EXPECT_EQ(feat_req_slot_for_source(4), FEAT_REQ_NONE);
    for (u32 i = 0; i < FEAT_REQ_SLOTS; ++i) {
        EXPECT_EQ(feat_req_slot(i)->source_key, i + 1);
        EXPECT_EQ(feat_req_slot(i)->bits_a, 1u);
    }
    update(1, 16, 1);  // a request number past 15
    EXPECT_TRUE(evlog_test_seen(FEAT_REQ_EV_NUMBER));

    feat_req_init();
    EXPECT_EQ(feat_req_slot_for_source(4), 0u) << "a fresh table takes it";
}

// Two tasks (the CP task and a stand-in for the UI engine) run updates while both run: each
// step is whole, so the table ends with exactly the requests each left set.
TEST_F(FeatReqTest, TheCpTaskAndTheUiEngineUpdateTheOneTable) {
    static u32 s_rounds;
    s_rounds = 0;
    auto handler = [](TaskMessage *m) {
        if (m->id == FEAT_REQ_MSG_CP) {
            feat_req_update(m);
            ++s_rounds;
        }
    };
    bind(TASK_CP, handler);
    bind(TASK_PERS, handler);
    for (u32 i = 0; i < 64; ++i) {
        for (const u32 task : {u32{TASK_CP}, u32{TASK_PERS}}) {
            const u8 key = task == TASK_CP ? 0x10 : 0x20;
            Request r = request(key, i % 8, i < 56 ? 1 : 0, 1);
            msg_send_copy(task, &r.head);
        }
        if (i % 4 == 0) {
            run();
        }
    }
    run();
    EXPECT_EQ(s_rounds, 128u);
    // Numbers 0..7 set and, for the last eight rounds, cleared again.
    for (u32 i = 0; i < 2; ++i) {
        EXPECT_EQ(feat_req_slot(i)->bits_a, 0) << i;
        EXPECT_EQ(feat_req_slot(i)->bits_b, 0) << i;
    }
    ReqSummary s{};
    feat_req_summary(&s);
    EXPECT_EQ(s.bits, 0);
}

}  // namespace
