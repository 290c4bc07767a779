// tests/services/linefn_test.cpp: the line functions of message 0x280F in the PERS task: the
// voice-activity source and blocker through the receive-gate override and the arbiter's
// messages 0x182F/0x182E to call control (a blocker holds the source back and its release
// replays it), the gate override types, line function 23's two messages with the kept restore
// value, line function 34's accessory report, functions 3 and 5 (their requests answered to the
// requester with 0x1C17) and 37 (0x1CCA, 0x1854 and the accessory route mask), the accessory
// route mask's turns and the output-mode toggle, and a function or message the handler cannot
// take.
#include "services/linefn.h"

#include "services/accaud.h"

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
std::vector<u32> g_active;  // the accessory-active states posted to call control
u32 g_type1;                // the audio output configuration is of type 1
}  // namespace
extern "C" void __wrap__Z27audio_post_accessory_activej(u32 active) { g_active.push_back(active); }
extern "C" u32 __wrap__Z22audio_out_cfg_is_type1v() { return g_type1; }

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
        accaud_reset_for_tests();
        g_active.clear();
        g_type1 = 0;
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

// Functions 3 and 5 ask for the target (A when active, B when not; 0xFFFF none) and answer the
// request's requester with 0x1C17 (the procedure request's result and code, 1).
TEST_F(LinefnTest, Functions3And5AnswerTheirRequestsWith1C17) {
    const struct {
        u32 function;
        u8 state;
        u16 a, b;
        bool request;
    } rows[] = {{3, 1, 0x10, 0xFFFF, true}, {3, 0, 0x10, 0xFFFF, false},
                {5, 0, 0xFFFF, 0x22, true}, {5, 1, 0xFFFF, 0x22, false}};
    for (const auto &r : rows) {
        g_pers.clear();
        line(r.function, r.state, r.a, r.b);
        ASSERT_EQ(g_pers.size(), r.request ? 1u : 0u) << r.function << " " << int(r.state);
        if (r.request) {
            const Bytes &m = g_pers[0];
            EXPECT_EQ(reinterpret_cast<const TaskMessage *>(m.data())->id, 0x1C17);
            EXPECT_EQ(m[8], LINEFN_REQUEST_NODE);
            EXPECT_EQ(m[9], 0);
            // The selection has no network here: the procedure request answers (1, 2), then 1.
            EXPECT_EQ(Bytes(m.begin() + 12, m.begin() + 24),
                      (Bytes{0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 1}));
        }
    }
    EXPECT_FALSE(evlog_test_seen(LINEFN_EVLOG_FUNCTION));
}

// Function 37 reports the accessory's state to the UI and to call control and feeds bit 0 of
// the route mask, which tells call control only when it turns between empty and non-empty.
TEST_F(LinefnTest, Function37FeedsTheAccessoryRouteMask) {
    line(37, 1, 0);
    ASSERT_EQ(g_pers.size(), 1u);
    const Bytes &ui = g_pers[0];
    EXPECT_EQ(reinterpret_cast<const TaskMessage *>(ui.data())->id, LINEFN_MSG_ACC_STATE);
    ASSERT_EQ(ui.size(), 20u);
    EXPECT_EQ(ui[9], 2);
    EXPECT_EQ(ui[11], 2);
    EXPECT_EQ(Bytes(ui.begin() + 12, ui.end()), (Bytes{0, 0, 0, 0, 1, 0, 0, 0}));
    ASSERT_EQ(g_cp.size(), 1u);
    EXPECT_EQ(reinterpret_cast<const TaskMessage *>(g_cp[0].data())->id, LINEFN_MSG_ACC_CP);
    EXPECT_EQ(accaud_view().mask, 1u);
    post_call_to_task(TASK_PERS, [] { accaud_route_bt_set(1); });  // non-empty already
    run();
    line(37, 0, 0);
    EXPECT_EQ(accaud_view().mask, 2u);
    post_call_to_task(TASK_PERS, [] { accaud_route_bt_set(0); });
    run();
    EXPECT_EQ(g_active, (std::vector<u32>{1, 0}));
}

// The output-mode toggle switches only on a type-1 configuration, and posts UI event 27 always.
TEST_F(LinefnTest, OutputModeToggleFollowsTheConfiguration) {
    u32 answers[2] = {};
    post_call_to_task(TASK_PERS, [&] {
        answers[0] = accaud_toggle_output_mode();
        g_type1 = 1;
        answers[1] = accaud_toggle_output_mode();
    });
    run();
    EXPECT_EQ(answers[0], 1u);
    EXPECT_EQ(answers[1], 0u);
    EXPECT_EQ(accaud_view().output_mode, 0);
    ASSERT_EQ(g_pers.size(), 2u);
    for (const Bytes &m : g_pers) {
        EXPECT_EQ(reinterpret_cast<const TaskMessage *>(m.data())->id, 0x1C5C);
        EXPECT_EQ(be32_get(m.data() + 12), ACCAUD_UI_EVENT_OUTPUT);
    }
    EXPECT_EQ(be32_get(g_pers[0].data() + 16), 1u);  // unchanged
    EXPECT_EQ(be32_get(g_pers[1].data() + 16), 0u);
}

}  // namespace
