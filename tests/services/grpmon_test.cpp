// The group monitor of the PERS task: call processing's monitor events (0x0C40) in each state,
// with the monitor switched on and off (0x183C to CP) and the start, activity and end announced
// (0x2C51, 0x2C52, 0x2C53 to PERS); the selected-value reports of the service-request manager.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "services/grpmon.h"
#include "tests/p25sig/p25sig_fixture.h"

namespace {

std::vector<std::string> g_seen;  // "on", "off" (0x183C), "2C51", ...

// What was sent, in order within each task (the two tasks' messages are not ordered together).
std::vector<std::string> sorted(std::vector<std::string> v) {
    std::stable_sort(v.begin(), v.end(), [](const std::string &a, const std::string &b) {
        return (a[0] == 'o') > (b[0] == 'o');
    });
    return v;
}

void cp(TaskMessage *m) {
    if (m->id == GRPMON_MSG_CP) {
        g_seen.push_back(reinterpret_cast<const u8 *>(m)[8] != 0 ? "on" : "off");
    }
}
void pers(TaskMessage *m) {
    if (m->id >= GRPMON_MSG_START && m->id <= GRPMON_MSG_END) {
        char b[8];
        std::snprintf(b, sizeof b, "%04X", m->id);
        g_seen.push_back(b);
    }
}

class GrpmonTest : public P25SigTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        sig_registry_reset_for_tests();
        cp_chanstate_reset();
        bind(TASK_CP, cp);
        bind(TASK_PERS, pers);
        g_seen.clear();
        in_pers([] { grpmon_reset(); });
    }
    static void event(u32 e, u32 value) {
        in_pers([e, value] {
            alignas(8) u8 b[16] = {};
            TaskMessage *m = reinterpret_cast<TaskMessage *>(b);
            *m = TaskMessage{16, GRPMON_MSG_EVENT, MSG_KIND_INLINE};
            std::memcpy(b + 8, &e, 4);
            std::memcpy(b + 12, &value, 4);
            grpmon_event(m);
        });
    }
    static u32 state() {
        u32 s = 9;
        in_pers([&s] { s = grpmon_state(); });
        return s;
    }
    static void to_state(u32 s) {
        // 1: a report of another value; 2: then the monitor's start; 3: then its activity.
        if (s >= 1) {
            in_pers([] { grpmon_notify(5, 0); });
        }
        if (s >= 2) {
            event(0, 77);
        }
        if (s >= 3) {
            event(1, 0);
        }
        g_seen.clear();
    }
};

TEST_F(GrpmonTest, MonitorEventsInEachState) {
    const struct {
        u32 from;
        u32 event;
        std::vector<std::string> seen;
        u32 to;
    } cases[] = {
        {0, 0, {"on"}, 0},
        {0, 1, {}, 0},
        {0, 2, {"off"}, 0},
        {1, 0, {"on", "2C53", "2C51"}, 2},
        {1, 2, {}, 1},
        {2, 0, {"on", "2C53"}, 2},
        {2, 1, {"2C52"}, 3},  // active: the monitor stays on
        {2, 2, {"2C52", "off"}, 1},
        {3, 0, {"on", "2C53"}, 3},
        {3, 1, {}, 3},
        {3, 2, {"off"}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + "/" + std::to_string(c.event));
        in_pers([] { grpmon_reset(); });
        to_state(c.from);
        ASSERT_EQ(state(), c.from);
        event(c.event, 77);
        EXPECT_EQ(sorted(g_seen), sorted(c.seen));
        EXPECT_EQ(state(), c.to);
    }
}

TEST_F(GrpmonTest, SelectedValueReports) {
    // A report of no value in state 0 changes nothing.
    in_pers([] { grpmon_notify(GRPMON_NONE, 0); });
    EXPECT_EQ(state(), 0u);
    EXPECT_TRUE(g_seen.empty());
    // The monitored value reported again while monitoring, after the selection ended: on, active.
    to_state(2);
    in_pers([] { grpmon_notify(1, 1); });  // the selection ended: idle, the end of activity told
    EXPECT_EQ(g_seen, (std::vector<std::string>{"2C52"}));
    EXPECT_EQ(state(), 0u);
    g_seen.clear();
    in_pers([] { grpmon_notify(77, 0); });
    EXPECT_EQ(sorted(g_seen), sorted({"on", "2C53"}));
    EXPECT_EQ(state(), 3u);
    // Another value while active: stopped.
    g_seen.clear();
    in_pers([] { grpmon_notify(5, 0); });
    EXPECT_EQ(sorted(g_seen), sorted({"2C52", "off"}));
    EXPECT_EQ(state(), 1u);
    // Without a data-access status the network's group is not usable.
    u32 matches = 9;
    in_pers([&matches] {
        grpmon_set_network_group(77);
        matches = grpmon_matches(77);
    });
    EXPECT_EQ(matches, 0u);
}

TEST_F(GrpmonTest, AShortOrUnknownEventIsDroppedWithAnEvent) {
    evlog_test_clear();
    in_pers([] {
        TaskMessage m{12, GRPMON_MSG_EVENT, MSG_KIND_INLINE};
        grpmon_event(&m);
    });
    event(7, 0);
    EXPECT_TRUE(evlog_test_seen(GRPMON_EVLOG_SHORT));
    EXPECT_TRUE(g_seen.empty());
}

}  // namespace
