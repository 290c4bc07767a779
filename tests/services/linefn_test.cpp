// tests/services/linefn_test.cpp: the line functions of message 0x280F in the PERS task: the
// voice-activity source and blocker through the receive-gate override and the arbiter's
// messages 0x182F/0x182E to call control (a blocker holds the source back and its release
// replays it), the gate override types, line function 23's two messages with the kept restore
// value, line function 34's accessory report, and a function or message the handler cannot take.
#include "services/linefn.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "lines/ioline_func.h"
#include "location/locrep_accessory.h"
#include "platform/byteorder.h"
#include "platform/hw/regbus.h"
#include "tests/runtime/task_fixture.h"
#include "tests/support/evlog_seen.h"
#include "tests/support/task_call.h"

namespace {

using Bytes = std::vector<u8>;
std::vector<Bytes> g_cp;
std::vector<Bytes> g_pers;
// What happened, in order: gate override bit b with on as 10 * b + on; 0x182F as 100 + on, 0x182E
// as 200 + on (their arbiter bit checked where they arrive).
std::vector<u32> g_steps;
u32 g_reports;

}  // namespace

extern "C" void __wrap__Z24audio_post_gate_overridejj(u32 bit, u32 on) {
    g_steps.push_back(10 * bit + on);
}

namespace {

u32 host_u32(const Bytes &m, u32 at) {
    u32 v;
    std::memcpy(&v, m.data() + at, 4);
    return v;
}

class LinefnTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        g_cp.clear();
        g_pers.clear();
        g_steps.clear();
        g_reports = 0;
        bind(TASK_CP, [](TaskMessage *m) {
            const u8 *b = reinterpret_cast<const u8 *>(m);
            g_cp.emplace_back(b, b + m->length);
            if (m->id == LINEFN_MSG_VACT_SOURCE || m->id == LINEFN_MSG_VACT_BLOCKER) {
                const Bytes &c = g_cp.back();
                EXPECT_EQ(host_u32(c, 8), m->id == LINEFN_MSG_VACT_SOURCE ? LINEFN_VACT_SOURCE_BIT
                                                                          : LINEFN_VACT_BLOCKER_BIT);
                g_steps.push_back((m->id == LINEFN_MSG_VACT_SOURCE ? 100 : 200) + host_u32(c, 12));
            }
        });
        bind(TASK_PERS, [](TaskMessage *m) {
            const u8 *b = reinterpret_cast<const u8 *>(m);
            g_pers.emplace_back(b, b + m->length);
        });
        linefn_reset_for_tests();
        locrep_accessory_reset_for_tests(
            [](void (*)(u32)) -> u8 {
                ++g_reports;
                return 1;
            },
            [] { return u8{1}; });
        evlog_test_clear();
    }
    void TearDown() override {
        locrep_accessory_reset_for_tests(nullptr, nullptr);
        TaskTest::TearDown();
        regbus_detach_all();  // the next test's processor model attaches afresh
    }

    // One 0x280F as the input lines send it, handled in the PERS task.
    static void line(u32 function, u8 state, u16 a, u16 b = 0, u16 length = 20) {
        post_call_to_task(TASK_PERS, [=] {
            alignas(8) u8 m[20] = {};
            auto *head = reinterpret_cast<TaskMessage *>(m);
            *head = TaskMessage{length, IOLINE_MSG_FORWARD, MSG_KIND_INLINE};
            be32_put(m + 8, function);
            m[12] = state;
            be16_put(m + 14, a);
            be16_put(m + 16, b);
            linefn_on_line_function(head);
        });
        run();
    }
    static std::vector<u32> steps() {
        std::vector<u32> s = g_steps;
        g_steps.clear();
        return s;
    }
};

// A source waits behind a blocker of the same kind and comes back when the blocker goes, in each
// of the three modes (0 the arbiter alone, 1 the gate override alone, 2 both).
TEST_F(LinefnTest, ABlockerHoldsTheSourceBackAndItsReleaseReplaysIt) {
    const struct {
        u16 mode;
        std::vector<u32> blocker_on, source_on, blocker_off;
    } rows[] = {
        {0, {201}, {}, {200, 101}},
        {1, {1}, {}, {0, 11}},              // the arbiter is never asked
        {2, {1, 201}, {}, {0, 200, 11, 101}},
    };
    for (const auto &r : rows) {
        linefn_reset_for_tests();
        g_steps.clear();
        line(7, 1, r.mode);
        EXPECT_EQ(steps(), r.blocker_on) << r.mode;
        line(8, 1, r.mode);
        EXPECT_EQ(steps(), r.source_on) << r.mode;
        line(7, 0, r.mode);
        EXPECT_EQ(steps(), r.blocker_off) << r.mode;
        EXPECT_EQ(linefn_view().saved_mode, r.mode);
    }
    // Without a blocker the source goes at once; a mode-0 source never touches the gate.
    linefn_reset_for_tests();
    line(8, 1, 0);
    EXPECT_EQ(steps(), (std::vector<u32>{101}));
    line(8, 0, 3);
    EXPECT_EQ(steps(), (std::vector<u32>{10, 100}));
}

TEST_F(LinefnTest, GateOverrideTypes) {
    const struct {
        u16 type;
        std::vector<u32> on;
    } rows[] = {{0, {21}}, {3, {41}}, {4, {21, 41}}, {1, {}}, {2, {}}, {0xFFFF, {}}};
    for (const auto &r : rows) {
        line(6, 1, r.type);
        EXPECT_EQ(steps(), r.on) << r.type;
    }
    line(6, 0, 4);
    EXPECT_EQ(steps(), (std::vector<u32>{20, 40}));
}

// Line function 23 sends 0x283F once per activation and 0x2840 with the restore value kept from
// 0x2C03 (byte 8 = 6) only after an activation.
TEST_F(LinefnTest, Function23SendsItsTwoMessagesOncePerChange) {
    line(23, 0, 0);  // not active: nothing
    post_call_to_task(TASK_PERS, [] {
        alignas(8) u8 m[20] = {};
        auto *head = reinterpret_cast<TaskMessage *>(m);
        *head = TaskMessage{20, 0x2C03, MSG_KIND_INLINE};
        m[8] = 5;  // another node: not kept
        be32_put(m + 16, 0x1111);
        linefn_keep_restore_value(head);
        m[8] = 6;
        be32_put(m + 16, 0x0102A0B0);
        linefn_keep_restore_value(head);
    });
    run();
    line(23, 1, 0x1234);
    line(23, 1, 0x1234);
    line(23, 0, 0);
    line(23, 0, 0);
    ASSERT_EQ(g_pers.size(), 2u);
    const Bytes &on = g_pers[0];
    ASSERT_EQ(on.size(), 20u);
    EXPECT_EQ(reinterpret_cast<const TaskMessage *>(on.data())->id, LINEFN_MSG_F23_ON);
    EXPECT_EQ(Bytes(on.begin() + 8, on.end()),
              (Bytes{6, 1, 6, 1, 0, 0, 0x12, 0x34, 0, 0, 0xFF, 0xFF}));
    const Bytes &off = g_pers[1];
    ASSERT_EQ(off.size(), 16u);
    EXPECT_EQ(reinterpret_cast<const TaskMessage *>(off.data())->id, LINEFN_MSG_F23_OFF);
    EXPECT_EQ(Bytes(off.begin() + 8, off.end()), (Bytes{3, 1, 3, 1, 0xA0, 0xB0, 0, 0}));
}

// Line function 34 starts one accessory report of the active selection per activation; what
// the handler cannot take is recorded and changes nothing.
TEST_F(LinefnTest, Function34StartsTheAccessoryReportAndOthersAreRecorded) {
    line(34, 1, 0);
    line(34, 1, 0);
    EXPECT_EQ(g_reports, 1u);
    EXPECT_EQ(locrep_accessory_view().active, 1);
    line(34, 0, 0);
    EXPECT_EQ(locrep_accessory_view().active, 0);
    EXPECT_FALSE(evlog_test_seen(LINEFN_EVLOG_FUNCTION));
    line(99, 1, 0);
    EXPECT_TRUE(evlog_test_seen(LINEFN_EVLOG_FUNCTION));
    evlog_test_clear();
    line(34, 1, 0, 0, 16);  // too short for its fields
    EXPECT_TRUE(evlog_test_seen(LINEFN_EVLOG_FUNCTION));
    EXPECT_EQ(g_reports, 1u);
    EXPECT_TRUE(g_steps.empty());
    EXPECT_TRUE(g_cp.empty());
}

}  // namespace
