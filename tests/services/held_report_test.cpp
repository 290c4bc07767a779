// tests/services/held_report_test.cpp: the held report sender: the hold-off before the report
// leaves, the waiting notices on the direct path, the data request on the queued path, the
// state changes that must not happen, and the forwarded report's request to call control.
#include "services/held_report.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "features/feat_appf.h"
#include "platform/byteorder.h"
#include "serial/sdi.h"
#include "services/dreq_queue.h"
#include "services/tmsg.h"
#include "services/vdata.h"
#include "tests/runtime/task_fixture.h"
#include "tests/support/evlog_seen.h"

namespace {

struct Config {
    bool db_open = true;
    u32 hold_option = 1;  // field 0x10920
    u32 hold_setting = 0; // field 0x26700
    bool hold_present = true;
};
Config g_cfg;

struct Queued {
    u32 priority, word1, word2, no_wait;
    u16 target;
    const DataRequestOps *ops;
};
std::vector<Queued> g_queued;
std::vector<std::vector<u32>> g_events;  // data events: id, kind, value
std::vector<MessageId> g_pers;
std::vector<std::vector<u8>> g_cp;        // CP messages as they arrived
std::vector<u32> g_notice;               // 0x1C48: words 0 to 2

void pers(TaskMessage *m) {
    g_pers.push_back(m->id);
    const u8 *b = reinterpret_cast<const u8 *>(m);
    if (m->id == 0x1C48) {
        g_notice = {be32_get(b + 12), be32_get(b + 16), be32_get(b + 20)};
    }
    held_report_on_message(m);
}

void cp(TaskMessage *m) {
    const u8 *b = reinterpret_cast<const u8 *>(m);
    g_cp.emplace_back(b, b + m->length);
}

}  // namespace

// The configuration and the data request queue, as the test sets them.
extern "C" bool __wrap__Z14db_initialisedv(void) { return g_cfg.db_open; }
extern "C" bool __wrap__Z10db_is_openj(u32) { return g_cfg.db_open; }
extern "C" bool __wrap__Z15db_has_instanceP10LbmVersionjj(void *, u32 id, u32) {
    return id != HELD_REPORT_FIELD_HOLD || g_cfg.hold_present;
}
extern "C" u32 __wrap__Z13db_read_fieldP10LbmVersionjtthbb(void *, u32 id, u16, u16, u8, bool, bool) {
    if (id == 0x10920) return g_cfg.hold_option;
    if (id == HELD_REPORT_FIELD_HOLD) return g_cfg.hold_setting;
    return 0;
}
extern "C" u8 __wrap__Z19locrep_option_14516v(void) { return 0; }
extern "C" u32 __wrap__Z14gps_is_enabledv(void) { return 0; }
extern "C" int __wrap__Z23sreq_queue_data_requestjjjjPjPK14DataRequestOpsthh(
    u32 priority, u32 word1, u32 word2, u32 no_wait, u32 *out, const DataRequestOps *ops, u16 target,
    u8, u8) {
    g_queued.push_back({priority, word1, word2, no_wait, target, ops});
    *out = 2;
    return 0;
}
extern "C" u32 __wrap__Z20sreq_post_data_eventjjjPFvvE(u32 id, u32 kind, u32 value, void (*)(void)) {
    g_events.push_back({id, kind, value});
    return 1;
}

namespace {

class HeldReportTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        g_cfg = Config{};
        g_cfg.db_open = false;  // the tasks' own start reads no configuration
        g_queued.clear();
        g_events.clear();
        g_pers.clear();
        g_cp.clear();
        g_notice.clear();
        bind(TASK_PERS, pers);
        bind(TASK_CP, cp);
        g_cfg.db_open = true;
        held_report_reset();
        tmsg_reset();
        evlog_test_clear();
        evlog_test_forget_input_lines();
    }
    void TearDown() override {
        held_report_reset();
        tmsg_reset();
        g_cfg.db_open = false;
        TaskTest::TearDown();
    }
    static void post(MessageId id) {
        msg_send_byte(TASK_PERS, id, 0);
        run();
    }
    static u32 count(MessageId id) {
        u32 n = 0;
        for (MessageId m : g_pers) n += m == id ? 1 : 0;
        return n;
    }
    // A received record waiting to be forwarded.
    static void give_record(void) {
        FrameRecord *b = tmsg_get_frame_b();
        std::memcpy(b->text, "s05HELLO", 8);
        b->length = 8;
    }
    // A report made ready and held for ms.
    static void hold(u32 ms) {
        held_report_ready();
        held_report_hold(ms);
        run();
    }
};

TEST_F(HeldReportTest, ADirectReportLeavesAfterItsHoldAndTheWaitingNoticesBracketIt) {
    held_report_init();
    ASSERT_EQ(held_report_state(), HELD_REPORT_IDLE);
    held_report_set_value(0x4142);
    give_record();
    hold(500);
    EXPECT_EQ(held_report_state(), HELD_REPORT_HOLDING);
    EXPECT_EQ(count(SDI_MSG_BUSY2_SET), 1u);

    kernel_advance_ms(490);
    run();
    EXPECT_EQ(held_report_state(), HELD_REPORT_HOLDING) << "still inside the hold";
    kernel_advance_ms(20);
    run();
    EXPECT_EQ(count(HELD_REPORT_MSG_EXPIRED), 1u);
    EXPECT_EQ(held_report_state(), HELD_REPORT_SENDING);
    EXPECT_EQ(g_notice, (std::vector<u32>{1, 2, 1})) << "the serial interface hears the start";
    EXPECT_TRUE(g_queued.empty());
    EXPECT_EQ(g_cp.size(), 1u) << "the record went to call control";

    held_report_sent();
    run();
    EXPECT_EQ(held_report_state(), HELD_REPORT_IDLE);
    EXPECT_EQ(count(SDI_MSG_BUSY2_CLEAR), 1u);
    held_report_sent();
    run();
    EXPECT_EQ(count(SDI_MSG_BUSY2_CLEAR), 1u) << "a second end changes nothing";
}

TEST_F(HeldReportTest, AQueuedReportAsksForTheDataPathAndSendsNoNotice) {
    post(HELD_REPORT_MSG_QUEUED);
    held_report_init();
    give_record();
    hold(100);
    kernel_advance_ms(110);
    run();
    ASSERT_EQ(g_queued.size(), 1u);
    const Queued &q = g_queued[0];
    EXPECT_EQ((std::vector<u32>{q.priority, q.word1, q.word2, q.no_wait}),
              (std::vector<u32>{8, 3, 2, 1}));
    EXPECT_EQ(held_report_state(), HELD_REPORT_QUEUED);

    held_report_init();
    EXPECT_EQ(held_report_state(), HELD_REPORT_QUEUED) << "a restart leaves the request queued";

    q.ops->started(2, 3, 2);
    run();
    EXPECT_EQ(held_report_state(), HELD_REPORT_SENDING);
    held_report_sent();
    held_report_cancel();
    EXPECT_EQ(g_events, (std::vector<std::vector<u32>>{{2, 3, 2}}));
    EXPECT_EQ(count(SDI_MSG_BUSY2_SET) + count(SDI_MSG_BUSY2_CLEAR), 0u);

    // A refused request returns to idle; a refusal outside the queued state is ignored.
    hold(100);
    kernel_advance_ms(110);
    run();
    ASSERT_EQ(g_queued.size(), 2u);
    g_queued[1].ops->failed(2, 1, 3, 2);
    EXPECT_EQ(held_report_state(), HELD_REPORT_IDLE);
    g_queued[1].ops->started(2, 3, 2);
    EXPECT_EQ(held_report_state(), HELD_REPORT_IDLE);
}

// The received record can be emptied while the report is held (a block for another address, a
// bad block, an overrun): nothing is sent and no end report comes, so the sender goes back to
// idle and the next report leaves.
TEST_F(HeldReportTest, AReportWithNoRecordLeftGoesBackToIdleAndTheNextOneLeaves) {
    held_report_init();
    held_report_set_value(0x4142);
    hold(100);
    kernel_advance_ms(110);
    run();
    EXPECT_EQ(held_report_state(), HELD_REPORT_IDLE);
    EXPECT_EQ(count(SDI_MSG_BUSY2_SET), 1u);
    EXPECT_EQ(count(SDI_MSG_BUSY2_CLEAR), 1u) << "the waiting notice is taken back";
    EXPECT_TRUE(evlog_test_seen(HELD_REPORT_EV_NOT_SENT));
    EXPECT_TRUE(g_cp.empty());

    give_record();
    hold(100);
    kernel_advance_ms(110);
    run();
    EXPECT_EQ(held_report_state(), HELD_REPORT_SENDING) << "the next report is taken";
    EXPECT_EQ(g_cp.size(), 1u);
    held_report_sent();
    run();
    EXPECT_EQ(held_report_state(), HELD_REPORT_IDLE);

    // On the queued path the granted data request is given back.
    tmsg_reset();
    post(HELD_REPORT_MSG_QUEUED);
    hold(100);
    kernel_advance_ms(110);
    run();
    ASSERT_EQ(g_queued.size(), 1u);
    g_queued[0].ops->started(2, 3, 2);
    run();
    EXPECT_EQ(held_report_state(), HELD_REPORT_IDLE);
    EXPECT_EQ(g_events, (std::vector<std::vector<u32>>{{2, 3, 2}}));
    EXPECT_EQ(count(SDI_MSG_BUSY2_CLEAR), 2u) << "no notice on the queued path";
}

TEST_F(HeldReportTest, StepsOutsideTheirStateChangeNothing) {
    // Without the hold option and the location option no hold timer exists: the report is given up.
    g_cfg.hold_option = 0;
    held_report_init();
    hold(100);
    EXPECT_EQ(held_report_state(), HELD_REPORT_IDLE);
    EXPECT_EQ(count(SDI_MSG_BUSY2_SET), 0u);

    held_report_reset();
    g_cfg.hold_option = 1;
    held_report_init();
    post(HELD_REPORT_MSG_EXPIRED);
    EXPECT_EQ(held_report_state(), HELD_REPORT_IDLE) << "an expiry outside the hold";
    held_report_hold(100);
    EXPECT_EQ(held_report_state(), HELD_REPORT_IDLE) << "a hold without a ready report";
    held_report_stop();
    held_report_ready();
    EXPECT_EQ(held_report_state(), HELD_REPORT_OFF) << "off takes no report";
    post(HELD_REPORT_MSG_DIRECT);
    EXPECT_EQ(held_report_state(), HELD_REPORT_IDLE);
    EXPECT_EQ(held_report_uses_queue(), 0u);
}

TEST_F(HeldReportTest, TheForwardedReportCarriesTheValueInTheReceivedRecord) {
    // No received record: nothing is posted.
    EXPECT_EQ(vdata_forward_rx(2, 0x4142), 0u);
    FrameRecord *b = tmsg_get_frame_b();
    std::memcpy(b->text, "s05HELLO", 8);
    b->length = 8;
    ASSERT_EQ(tmsg_get_rx_record(), b);
    EXPECT_EQ(vdata_forward_rx(2, 0x4142), 1u);
    run();
    EXPECT_EQ(std::memcmp(b->text, "AB5HELLO", 8), 0);
    ASSERT_EQ(g_cp.size(), 1u);
    EXPECT_EQ(g_cp[0][2] | g_cp[0][3] << 8, 0x180A);
}

TEST_F(HeldReportTest, TheSerialValueAndTheConfiguredHold) {
    struct Case {
        const char *frame;
        u32 ok;
        u8 value;
    };
    const Case cases[] = {{"s1F", 1, 0x1F}, {"sa0rest", 1, 0xA0}, {"x12", 0, 0}, {"s1", 0, 0},
                          {"sG1", 0, 0},    {"", 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.frame);
        u8 out = 0x55;
        EXPECT_EQ(held_report_parse_value(c.frame, &out), c.ok);
        EXPECT_EQ(out, c.value);
    }
    g_cfg.hold_setting = 25;
    EXPECT_EQ(held_report_hold_ms(), 2500u);
    g_cfg.hold_setting = 0;
    EXPECT_EQ(held_report_hold_ms(), 100u);
    g_cfg.hold_present = false;
    g_cfg.hold_setting = 25;
    EXPECT_EQ(held_report_hold_ms(), 100u);
}

}  // namespace
