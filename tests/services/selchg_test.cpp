// tests/services/selchg_test.cpp: the deferred selection change on the PERS task in virtual time,
// and the selection report. The features' request, the transmit status, the data request head,
// the lists' current selection, the active selection and the PERS task's own 0x2800 are stood in
// for (link wraps), so each case shows when the change goes ahead and what it asks for.
#include "services/selchg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/byteorder.h"
#include "platform/kernel/kernel.h"
#include "services/dreq_queue.h"
#include "tests/services/pers_sinks.h"
#include "tests/support/evlog_seen.h"

namespace {
struct Request {
    u16 key;
    u16 value;
    u8 use_memory, node, sub;
    bool operator==(const Request &) const = default;
};
struct Stand {
    std::vector<Request> requests;
    u32 set_request_answer = 1;
    int transmitting = 0;
    int head = 1;  // the data request head exists, not a list
    u16 current = 0x0005;
    u16 active = 0x0003;  // the active selection
    std::vector<std::vector<u8>> to_pers_2800;
    std::vector<std::vector<u8>> reports;  // 0x1C12 and 0x1C11, in order
};
Stand g;
}  // namespace

extern "C" {
u32 __wrap__Z21feat_appf_set_requesttthhh(u16 key, u16 value, u8 use_memory, u8 node, u8 sub) {
    g.requests.push_back({key, value, use_memory, node, sub});
    return g.set_request_answer;
}
int __wrap__Z22txstat_is_transmittingv() { return g.transmitting; }
int __wrap__Z20sreq_get_data_statusP17DataRequestStatus(DataRequestStatus *status) {
    if (g.head == 0) {
        return 0;
    }
    *status = DataRequestStatus{};
    status->target_state = 1;
    return 1;
}
u16 __wrap__Z23list_get_selected_groupv() { return g.current; }
u16 __wrap__Z22plat_get_active_sel_idv() { return g.active; }
void __real__Z13msg_send_copyjPK11TaskMessage(u32 task, const TaskMessage *m);
void __wrap__Z13msg_send_copyjPK11TaskMessage(u32 task, const TaskMessage *m) {
    if (task == TASK_PERS && m->id == 0x2800) {
        const u8 *b = reinterpret_cast<const u8 *>(m);
        g.to_pers_2800.emplace_back(b, b + m->length);
        return;
    }
    if (task == TASK_PERS && (m->id == 0x1C11 || m->id == 0x1C12)) {
        const u8 *b = reinterpret_cast<const u8 *>(m);
        g.reports.emplace_back(b, b + m->length);
        return;
    }
    __real__Z13msg_send_copyjPK11TaskMessage(task, m);
}
}

namespace {

// One retry period and the timer's tick.
constexpr u32 kPeriod = SELCHG_RETRY_MS + 20;

// 0x1436 as the PERS task gets it (host order).
void change(u32 enable, u32 type, u8 act_now, u16 argument) {
    alignas(8) u8 m[20] = {};
    const TaskMessage head{sizeof m, SELCHG_MSG_CHANGE, MSG_KIND_INLINE};
    std::memcpy(m, &head, sizeof head);
    std::memcpy(m + 8, &enable, 4);
    std::memcpy(m + 12, &type, 4);
    m[16] = act_now;
    std::memcpy(m + 18, &argument, 2);
    selchg_on_change_request(reinterpret_cast<TaskMessage *>(m));
    kernel_run_until_blocked();
}

class SelChg : public testing::Test {
  protected:
    void SetUp() override {
        pers_sinks::up_once();
        selchg_reset_for_tests();
        g = Stand{};
        evlog_test_clear();
    }
};

TEST_F(SelChg, AChangeWaitsForTheTransmissionAndGoesAheadWithinTheRetryAfterIt) {
    g.transmitting = 1;
    change(1, 1, 1, 0x0042);  // back to the current selection (no previous one), value 0x42
    EXPECT_TRUE(g.requests.empty());
    EXPECT_EQ(selchg_step_for_tests(), u32{SELCHG_APPLY});
    kernel_advance_ms(3 * kPeriod);  // still transmitting: tried and kept
    EXPECT_TRUE(g.requests.empty());
    g.transmitting = 0;  // the call ends
    kernel_advance_ms(kPeriod);
    ASSERT_EQ(g.requests.size(), 1u) << "applied within one retry period after the call";
    EXPECT_EQ(g.requests[0], (Request{0x0005, 0x0042, 0, 4, 1}));
    EXPECT_EQ(selchg_step_for_tests(), u32{SELCHG_IDLE});
    EXPECT_EQ(selchg_target_for_tests(), 0xFFFF);
    kernel_advance_ms(5 * kPeriod);
    EXPECT_EQ(g.requests.size(), 1u) << "nothing is tried once it went ahead";
}

TEST_F(SelChg, ARefusedChangeIsTriedEverySecondUntilTaken) {
    g.set_request_answer = 0;
    change(1, 1, 1, 7);
    EXPECT_EQ(g.requests.size(), 1u);
    kernel_advance_ms(2 * kPeriod);
    EXPECT_EQ(g.requests.size(), 3u);
    g.set_request_answer = 1;
    kernel_advance_ms(kPeriod);
    EXPECT_EQ(g.requests.size(), 4u);
    kernel_advance_ms(3 * kPeriod);
    EXPECT_EQ(g.requests.size(), 4u);
    EXPECT_EQ(selchg_step_for_tests(), u32{SELCHG_IDLE});
}

TEST_F(SelChg, ChangesThatDoNothingLeaveTheStepIdle) {
    struct Case {
        const char *name;
        u32 enable, type;
        u8 act_now;
        int head;
    } const cases[] = {
        {"enable 0", 0, 1, 1, 1},
        {"type 7 with act now", 1, 7, 1, 1},
        {"type 7 without", 1, 7, 0, 1},
        {"unknown type", 1, 9, 1, 1},
        {"usable but not now", 1, 1, 0, 1},
        {"type 4, no emergency", 1, 4, 1, 1},
        {"type 2, configuration closed", 1, 2, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        selchg_reset_for_tests();
        g = Stand{};
        g.head = c.head;
        change(c.enable, c.type, c.act_now, 3);
        EXPECT_EQ(selchg_step_for_tests(), u32{SELCHG_IDLE});
        kernel_advance_ms(2 * kPeriod);
        EXPECT_TRUE(g.requests.empty());
    }
    EXPECT_TRUE(evlog_test_seen(SELCHG_EVLOG_NO_CONFIG)) << "type 2 with no configuration is recorded";
}

TEST_F(SelChg, ARequestEntryBecomesTheSelectionRequestToThePersTaskOnceUnblocked) {
    g.head = 0;  // no data request head yet: blocked
    alignas(8) u8 m[12] = {};
    const TaskMessage head{sizeof m, SELCHG_MSG_REQUEST_ENTRY, MSG_KIND_INLINE};
    std::memcpy(m, &head, sizeof head);
    const u16 entry = 0x0123;
    std::memcpy(m + 8, &entry, 2);
    selchg_on_request_id(reinterpret_cast<TaskMessage *>(m));
    kernel_run_until_blocked();
    EXPECT_TRUE(g.to_pers_2800.empty());
    g.head = 1;
    kernel_advance_ms(kPeriod);
    ASSERT_EQ(g.to_pers_2800.size(), 1u);
    const std::vector<u8> &b = g.to_pers_2800[0];
    ASSERT_EQ(b.size(), 20u);
    EXPECT_EQ(b[8], 6);
    EXPECT_EQ(b[9], 1);
    u32 word = 0;
    std::memcpy(&word, b.data() + 12, 4);
    EXPECT_EQ(word, 0x0123u);
    EXPECT_EQ(b[16], 0);
    EXPECT_EQ(selchg_step_for_tests(), u32{SELCHG_IDLE});
}

TEST_F(SelChg, ASelectionReportAnswersTheRequesterWithTheActiveSelection) {
    // The preview request 0x1C10 of node 7, sub-address 2: its word at 20 comes back in 0x1C11.
    alignas(8) u8 m[36] = {};
    const TaskMessage head{sizeof m, 0x1C10, MSG_KIND_INLINE};
    std::memcpy(m, &head, sizeof head);
    m[8] = 7;
    m[9] = 2;
    be32_put(m + 20, 0x11223344);
    selchg_report_active(reinterpret_cast<TaskMessage *>(m));
    kernel_run_until_blocked();
    ASSERT_EQ(g.reports.size(), 2u);
    const std::vector<u8> &selection = g.reports[0];
    ASSERT_EQ(selection[2] | selection[3] << 8, 0x1C12);
    EXPECT_EQ(selection[8], 7);
    EXPECT_EQ(selection[9], 2);
    EXPECT_EQ(be16_get(&selection[16]), g.active);
    const std::vector<u8> &report = g.reports[1];
    ASSERT_EQ(report[2] | report[3] << 8, 0x1C11);
    EXPECT_EQ(report[8], 7);
    EXPECT_EQ(report[9], 2);
    EXPECT_EQ(be32_get(&report[12]), 0x11223344u);
    EXPECT_EQ(be32_get(&report[16]), 0u);
    EXPECT_EQ(be16_get(&report[20]), 0);
    EXPECT_EQ(be16_get(&report[22]), g.active);
}

}  // namespace
