// tests/services/uitmr_test.cpp: the UI countdown timers in the PERS task, in simulated time; the
// PERS task keeps the state messages and reports the service sends for the UI.
#include <gtest/gtest.h>

#include <functional>

#include "services/uitmr.h"
#include "tests/ui/engine/ui_engine_fixture.h"

namespace {

std::vector<u32> g_expired;
std::vector<u32> g_stopped;

class UitmrTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        g_expired.clear();
        g_stopped.clear();
        in_pers([] { uitmr_init(); });
        pers_.clear();
    }
    static void in_pers(std::function<void()> fn) {
        static std::function<void()> f;
        f = std::move(fn);
        msg_post_call(TASK_PERS, [](void *) { f(); });
        run();
    }
    static void reg(u32 id, u32 ms) {
        static u32 i, p;
        i = id;
        p = ms;
        in_pers([] {
            uitmr_register(i, p, [](u32 x) { g_expired.push_back(x); },
                           [](u32 x) { g_stopped.push_back(x); });
        });
    }
    static void op(u32 id, u32 operation) {
        static Bytes m;
        m.assign(20, 0);
        TaskMessage h{20, UITMR_MSG_REQUEST, MSG_KIND_BUILT};
        std::memcpy(m.data(), &h, sizeof h);
        be32_put(m.data() + 12, id);
        be32_put(m.data() + 16, operation);
        in_pers([] { uitmr_on_request(reinterpret_cast<TaskMessage *>(m.data())); });
    }
    // The (id, running) of every 0x1D7F, and forgets them.
    static std::vector<std::pair<u32, u8>> states() {
        std::vector<std::pair<u32, u8>> out;
        for (const Bytes &m : sent(pers_, UITMR_MSG_STATE)) {
            EXPECT_EQ(m.size(), 24u);
            out.emplace_back(be32(m, 12), m[16]);
        }
        std::erase_if(pers_, [](const Bytes &m) { return host_u16(m, 2) == UITMR_MSG_STATE; });
        return out;
    }
    // The ids of the last 0x1D80 report.
    static std::vector<u32> last_report() {
        const auto r = sent(pers_, UITMR_MSG_REPORT);
        std::vector<u32> ids;
        if (r.empty()) {
            return ids;
        }
        EXPECT_EQ(r.back().size(), 88u);
        for (u32 i = 0; i < r.back()[12]; ++i) {
            ids.push_back(be32(r.back(), 16 + 12 * i));
        }
        return ids;
    }
};

using State = std::pair<u32, u8>;

TEST_F(UitmrTest, APausedTimerResumesWithWhatWasLeft) {
    reg(7, 10'000);
    op(7, 0);
    EXPECT_EQ(states(), (std::vector<State>{{7, 1}}));
    advance_ms(2'500);
    op(7, 3);
    EXPECT_EQ(states(), (std::vector<State>{{7, 0}}));
    pers_.clear();
    advance_ms(3'000);
    EXPECT_TRUE(sent(pers_, UITMR_MSG_REPORT).empty()) << "no running timer: no reports";
    op(7, 0);
    advance_ms(7'400);
    EXPECT_TRUE(g_expired.empty());
    advance_ms(200);
    EXPECT_EQ(g_expired, (std::vector<u32>{7}));
    EXPECT_EQ(states(), (std::vector<State>{{7, 1}, {7, 0}}));
    EXPECT_EQ(uitmr_is_registered(7), 1u) << "the slot stays registered";
    pers_.clear();
    advance_ms(2'000);
    EXPECT_TRUE(sent(pers_, UITMR_MSG_REPORT).empty()) << "the reports end with the last timer";
}

TEST_F(UitmrTest, TheReportListsRunningTimersOnceASecond) {
    reg(1, 60'000);
    reg(2, 60'000);
    op(1, 0);
    op(2, 0);
    pers_.clear();
    advance_ms(1'050);
    const auto r = sent(pers_, UITMR_MSG_REPORT);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(last_report(), (std::vector<u32>{1, 2}));
    EXPECT_EQ(be32(r[0], 20), 60'000u);
    EXPECT_NEAR(static_cast<double>(be32(r[0], 24)), 59'000.0, 20.0);
    op(1, 3);
    advance_ms(1'000);
    EXPECT_EQ(last_report(), (std::vector<u32>{2})) << "a paused timer drops out";
}

TEST_F(UitmrTest, RegisteringAnIdAgainStopsItAndASeventhIsRefused) {
    for (u32 id = 1; id <= 6; ++id) {
        reg(id, 5'000);
    }
    op(3, 0);
    states();
    reg(3, 8'000);
    EXPECT_EQ(states(), (std::vector<State>{{3, 0}}));
    EXPECT_EQ(g_stopped, (std::vector<u32>{3}));
    EXPECT_EQ(uitmr_is_running(3), 0u);
    reg(9, 1'000);
    EXPECT_EQ(uitmr_is_registered(9), 0u) << "six slots in use";
    reg(0, 1'000);
    EXPECT_EQ(uitmr_is_registered(0), 0u);
    op(42, 0);  // no slot: ignored
    EXPECT_TRUE(states().empty());
}

TEST_F(UitmrTest, ARestartedPausedTimerRunsTheFullPeriodAndIgnoresAnotherPause) {
    reg(5, 4'000);
    op(5, 0);
    advance_ms(1'000);
    op(5, 3);
    op(5, 2);  // restart: the full period, still marked paused
    EXPECT_EQ(uitmr_is_running(5), 1u);
    op(5, 3);  // ignored while marked paused
    EXPECT_EQ(uitmr_is_running(5), 1u);
    advance_ms(3'900);
    EXPECT_TRUE(g_expired.empty());
    advance_ms(200);
    EXPECT_EQ(g_expired, (std::vector<u32>{5}));
    op(5, 1);  // the stop clears the mark
    op(5, 2);  // and a stopped timer is not restarted
    EXPECT_EQ(uitmr_is_running(5), 0u);
    op(5, 0);
    op(5, 3);
    EXPECT_EQ(uitmr_is_running(5), 0u) << "after the stop a pause holds again";
}

}  // namespace
