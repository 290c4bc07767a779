// tests/services/rsvc_test.cpp: the PERS task's pre-processing in simulated time, with the PERS
// task running it, the UILOW task routing, and the UI engine and CP tasks keeping what they get:
// the UI crossing in both directions, the UI service mode chosen by the start report, the
// refused data request, the identity notice, the GPS fix request by callback id, and the
// radio-state timers (activity throttle, database hold-off, inactivity warning and report).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "board/platform_table.h"
#include "location/gps_request.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "services/pers_ui.h"
#include "services/rsvc.h"
#include "services/rsvc_main.h"
#include "storage/config_db.h"
#include "storage/evlog.h"
#include "tests/board/board_layer_fixture.h"
#include "ui/engine/ui_low.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/ui_route.h"

namespace {

using Bytes = std::vector<u8>;

Bytes copy_of(const TaskMessage *m) {
    const u8 *p = reinterpret_cast<const u8 *>(m);
    return Bytes(p, p + m->length);
}
MessageId id_of(const Bytes &b) { return static_cast<MessageId>(b[2] | b[3] << 8); }
// Body words are big-endian, as every UI message's.
u32 u32_at(const Bytes &b, u32 offset) { return be32_get(b.data() + offset); }

std::vector<Bytes> g_pers;        // as the PERS task got them
std::vector<Bytes> g_pers_after;  // as the PERS task keeps them after the pre-processing
std::vector<Bytes> g_engine;
std::vector<Bytes> g_cp;

void pers_handler(TaskMessage *m) {
    g_pers.push_back(copy_of(m));
    if (m->id != MSG_ID_CALL) {
        rsvc_preprocess(m);
    }
    g_pers_after.push_back(copy_of(m));
}

std::vector<Bytes> with_id(const std::vector<Bytes> &v, MessageId id) {
    std::vector<Bytes> out;
    for (const Bytes &b : v) {
        if (id_of(b) == id) {
            out.push_back(b);
        }
    }
    return out;
}

// A message of length bytes: id, node bytes, the rest 0.
Bytes message(MessageId id, u16 length, u8 dest, u8 dest_sub, u8 src, u8 src_sub) {
    Bytes b(length, 0);
    const TaskMessage head{length, id, MSG_KIND_INLINE};
    std::memcpy(b.data(), &head, sizeof head);
    b[8] = dest;
    b[9] = dest_sub;
    b[10] = src;
    b[11] = src_sub;
    return b;
}
void put32(Bytes &b, u32 offset, u32 v) { be32_put(b.data() + offset, v); }
void put16(Bytes &b, u32 offset, u16 v) { be16_put(b.data() + offset, v); }
// The board requests of the block 0x2400 (the GPS fix request) carry host-order words.
void put32_host(Bytes &b, u32 offset, u32 v) { std::memcpy(b.data() + offset, &v, 4); }

class RsvcTest : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        g_pers.clear();
        g_pers_after.clear();
        g_engine.clear();
        g_cp.clear();
        db_init(true);
        rsvc_reset_for_tests();
        rsvc_main_reset_for_tests();
        gps_request_reset_for_tests();
        uilow_set_board_request_handler(rsvc_24xx_handle);
        bind(TASK_CP, [](TaskMessage *m) { g_cp.push_back(copy_of(m)); });
        bind(TASK_UIMMI_ENGINE, [](TaskMessage *m) { g_engine.push_back(copy_of(m)); });
        bind(TASK_UILOW, ui_low_handle_message);
        bind(TASK_PERS, pers_handler);
        in_pers([](void *) { rsvc_holdoff_init(); });
        evlog_test_clear();
        own_ = board_local_platform();
    }
    static void bind(u32 task, TaskHandler handler) {
        task_create(task, handler);
        task_resume(task);
        run();
        task_release(task);
        run();
    }
    static void in_pers(MsgCallFn fn) {
        msg_post_call(TASK_PERS, fn);
        run();
    }
    static void post(u32 task, const Bytes &b) {
        msg_send_copy(task, reinterpret_cast<const TaskMessage *>(b.data()));
        run();
    }
    static void clear() {
        g_pers.clear();
        g_pers_after.clear();
        g_engine.clear();
        g_cp.clear();
    }
    u8 own_ = 0;
};

// ---------------------------------------------------------------------------------------------
// The UI crossing.

TEST_F(RsvcTest, RadioSideUiMessageReachesTheEngineWithItsNodeBytesRewritten) {
    struct Case {
        u8 dest;
        u8 dest_sub;
        bool head;  // a head node of the engine: passes unchanged
    };
    const Case kCases[] = {{9, 3, true}, {7, 1, true}, {11, 2, true},
                           {3, 5, false}, {12, 6, false}, {6, 0, false}};
    for (const Case &c : kCases) {
        clear();
        post(TASK_PERS, message(0x1C10, 20, c.dest, c.dest_sub, 2, 1));
        ASSERT_EQ(g_engine.size(), 1u) << int{c.dest};
        const Bytes &e = g_engine[0];
        EXPECT_EQ(id_of(e), 0x1C10);
        EXPECT_EQ(e.size(), 20u);
        EXPECT_EQ(e[8], c.head ? c.dest : own_) << int{c.dest};
        EXPECT_EQ(e[9], c.head ? c.dest_sub : 0) << int{c.dest};
        EXPECT_EQ(e[10], own_);
        EXPECT_EQ(e[11], UIMSG_SUB_FORWARDED);
        // The PERS task's own handlers still see who sent it: they check the sender's node.
        ASSERT_EQ(g_pers_after.size(), 1u);
        EXPECT_EQ(g_pers_after[0][8], c.dest);
        EXPECT_EQ(g_pers_after[0][9], c.dest_sub);
        EXPECT_EQ(g_pers_after[0][10], 2);
        EXPECT_EQ(g_pers_after[0][11], 1);
    }
    // Outside the UI block nothing is copied to the engine.
    clear();
    post(TASK_PERS, message(0x2C10, 20, 9, 0, 2, 1));
    post(TASK_PERS, message(0x2010, 20, 9, 0, 2, 1));
    post(TASK_PERS, message(0x0410, 20, 9, 0, 2, 1));
    EXPECT_TRUE(g_engine.empty());
}

TEST_F(RsvcTest, EngineRequestsAreRoutedByIdAndForwardedCopiesNeverComeBack) {
    // 0x1CC8 and 0x1CC9 go to the CP task, any other UI request to the PERS task.
    post(TASK_UILOW, message(0x1CC8, 16, own_, 0, 9, 0));
    post(TASK_UILOW, message(0x1CC9, 16, own_, 0, 9, 0));
    ASSERT_EQ(g_cp.size(), 2u);
    EXPECT_EQ(id_of(g_cp[0]), 0x1CC8);
    EXPECT_EQ(id_of(g_cp[1]), 0x1CC9);
    EXPECT_TRUE(g_pers.empty());

    post(TASK_UILOW, message(0x1CCA, 16, own_, 0, 9, 0));
    ASSERT_EQ(g_pers.size(), 1u);
    EXPECT_EQ(id_of(g_pers[0]), 0x1CCA);
    // The PERS task copies the engine's own request back to it, marked as forwarded.
    ASSERT_EQ(g_engine.size(), 1u);
    EXPECT_EQ(g_engine[0][11], UIMSG_SUB_FORWARDED);

    // An engine that hands that copy to UILOW again does not start a loop.
    const Bytes echoed = g_engine[0];
    clear();
    post(TASK_UILOW, echoed);
    EXPECT_TRUE(g_pers.empty());
    EXPECT_TRUE(g_cp.empty());
    EXPECT_TRUE(recorded(UILOW_EVLOG_FORWARDED_COPY));

    u32 task = 0;
    EXPECT_EQ(uilow_route_lookup(0x1C00, &task), 1u);
    EXPECT_EQ(task, u32{TASK_PERS});
    EXPECT_EQ(uilow_route_lookup(0x1CC9, &task), 1u);
    EXPECT_EQ(task, u32{TASK_CP});
}

// ---------------------------------------------------------------------------------------------
// UI service modes.

TEST_F(RsvcTest, StartReportChoosesTheUiServiceModeOnce) {
    struct Case {
        u8 report;
        u32 mode;
    };
    const Case kCases[] = {{0, 1}, {1, 0}, {2, 2}, {3, 4}, {4, 5}, {5, 3}, {6, 0}, {255, 0}};
    for (const Case &c : kCases) {
        rsvc_reset_for_tests();
        clear();
        Bytes report = message(RSVC_MSG_START_REPORT, 20, 9, 0, own_, 0);
        report[12] = c.report;
        post(TASK_PERS, report);
        // The start report becomes the UI start-up information, which the engine also sees.
        const auto info = with_id(g_engine, RSVC_MSG_UI_START_INFO);
        ASSERT_EQ(info.size(), 1u) << int{c.report};
        EXPECT_EQ(u32_at(info[0], 12), c.report);
        EXPECT_EQ(rsvc_ui_mode(), c.mode) << int{c.report};
    }
    // A second start report after the mode was chosen changes nothing.
    rsvc_reset_for_tests();
    Bytes report = message(RSVC_MSG_START_REPORT, 20, 9, 0, own_, 0);
    report[12] = 2;
    post(TASK_PERS, report);
    report[12] = 3;
    post(TASK_PERS, report);
    EXPECT_EQ(rsvc_ui_mode(), 2u);
}

// ---------------------------------------------------------------------------------------------
// Notices and data requests.

TEST_F(RsvcTest, DataRequestOverOneHundredSixtyBytesIsRefusedAndNothingIsSent) {
    Bytes req = message(RSVC_MSG_DATA_REQUEST, RSVC_DATA_REQUEST_BYTES, 9, 2, 9, 2);
    put16(req, 12, 1);    // channel
    put32(req, 16, 3);    // target selector: a unit
    put32(req, 20, 4321);
    put16(req, 24, 161);  // data length
    post(TASK_UILOW, req);  // as the UI engine sends it
    EXPECT_TRUE(with_id(g_pers, RSVC_MSG_DATA_TRANSMIT).empty());
    const auto notice = with_id(g_pers, RSVC_MSG_ID_NOTICE);
    ASSERT_EQ(notice.size(), 1u);
    EXPECT_EQ(u32_at(notice[0], 16), RSVC_NOTICE_REFUSED);
    EXPECT_EQ(u32_at(notice[0], 20), RSVC_DETAIL_DATA_TOO_LONG);
    EXPECT_EQ(notice[0][8], 9);  // back to the requester's node
    EXPECT_EQ(notice[0][9], 2);
    EXPECT_TRUE(recorded(RSVC_EVLOG_DATA_TOO_LONG));
    // The engine sees the refusal (and its own request, forwarded).
    EXPECT_EQ(with_id(g_engine, RSVC_MSG_ID_NOTICE).size(), 1u);
}

TEST_F(RsvcTest, IdentityNoticeCarriesTheIdentityTextAndTheNameText) {
    struct Case {
        u32 value;
        u8 no_name;
        const char *text;
        const char *identity;
    };
    const Case kCases[] = {
        {1234, 1, "ignored", "1234"},  // no name asked: the identity twice
        {1234, 0, "ignored", "1234"},  // no stored name: the identity again
        {0, 0, "ALPHA", "ALPHA"},      // value 0: the caller's text
        {0, 0, "0123456789012345678901234567890123456789", "0123456789012345678901234567890123"},
        {0, 0, nullptr, ""},
    };
    for (const Case &c : kCases) {
        clear();
        static const Case *current;
        current = &c;
        in_pers([](void *) {
            rsvc_send_id_notice(RSVC_NOTICE_SENT, 0, current->value, 0, current->no_name,
                                current->text, 9, 3);
        });
        const auto notice = with_id(g_pers, RSVC_MSG_ID_NOTICE);
        ASSERT_EQ(notice.size(), 1u);
        const Bytes &n = notice[0];
        ASSERT_EQ(n.size(), RSVC_NOTICE_BYTES);
        EXPECT_EQ(n[8], 9);
        EXPECT_EQ(n[9], 3);
        EXPECT_EQ(n[10], own_);
        EXPECT_EQ(n[11], 0);
        EXPECT_EQ(u32_at(n, 12), 1u);
        EXPECT_EQ(u32_at(n, 16), RSVC_NOTICE_SENT);
        EXPECT_EQ(u32_at(n, 128), c.value);
        const std::string identity(reinterpret_cast<const char *>(n.data() + 133));
        const std::string name(reinterpret_cast<const char *>(n.data() + 29));
        EXPECT_EQ(identity, c.identity);
        EXPECT_EQ(n[132], identity.size());
        EXPECT_EQ(name, c.identity);
        EXPECT_EQ(n[28], name.size());
        EXPECT_EQ(n[167], 0);  // the identity text ends inside the message
    }
}

// ---------------------------------------------------------------------------------------------
// The GPS fix request names its callback by id.

u32 g_fix_calls = 0;
u32 g_fix_status = 0;
void fix_callback(const GpsFixAnswer *answer) {
    ++g_fix_calls;
    g_fix_status = answer->fix.status;
}

TEST_F(RsvcTest, FixRequestCallsOnlyARegisteredCallback) {
    g_fix_calls = 0;
    const u32 id = gps_fix_callback_register(fix_callback);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(gps_fix_callback_register(fix_callback), id);  // once per function

    Bytes req = message(GPS_MSG_FIX_REQUEST, 16, own_, 0, 9, 0);
    put32_host(req, 12, id);
    post(TASK_PERS, req);
    EXPECT_EQ(g_fix_calls, 1u);
    EXPECT_EQ(g_fix_status, GPS_STATUS_UNDETERMINED);  // no fix processing runs
    post(TASK_UILOW, req);  // the UILOW task serves the same request
    EXPECT_EQ(g_fix_calls, 2u);

    // An id nobody registered, or a word that looks like an address, calls nothing.
    for (u32 bad : {0u, id + 1, GPS_FIX_CALLBACKS + 1, 0x40001234u}) {
        evlog_test_clear();
        put32_host(req, 12, bad);
        post(TASK_PERS, req);
        EXPECT_EQ(g_fix_calls, 2u) << bad;
        EXPECT_TRUE(recorded(GPS_EVLOG_CALLBACK_UNKNOWN)) << bad;
    }
}

// ---------------------------------------------------------------------------------------------
// Radio-state timers.

TEST_F(RsvcTest, ActivityNoticesAreThrottledToOneEvery750Ms) {
    in_pers([](void *) { rsvc_activity_timer_init(RSVC_MSG_ACTIVITY_TIMER); });
    in_pers([](void *) {
        rsvc_activity_notice(1);
        rsvc_activity_notice(2);
        rsvc_activity_notice(3);
    });
    auto sent = with_id(g_pers, RSVC_MSG_ACTIVITY);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(u32_at(sent[0], 12), 1u);
    advance_ms(740);
    EXPECT_EQ(with_id(g_pers, RSVC_MSG_ACTIVITY).size(), 1u);
    advance_ms(30);
    sent = with_id(g_pers, RSVC_MSG_ACTIVITY);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(u32_at(sent[1], 12), 3u);  // the last value
    // Nothing pending: the window ends quietly.
    advance_ms(2000);
    EXPECT_EQ(with_id(g_pers, RSVC_MSG_ACTIVITY).size(), 2u);
    EXPECT_EQ(with_id(g_engine, RSVC_MSG_ACTIVITY).size(), 2u);
}

TEST_F(RsvcTest, DatabaseChangeTellsCpEveryTimeAndTheUiOncePerHoldOff) {
    const Bytes change = message(RSVC_MSG_DB_CHANGED, 12, 0, 0, 0, 0);
    post(TASK_PERS, change);
    advance_ms(1000);
    post(TASK_PERS, change);
    EXPECT_EQ(with_id(g_cp, RSVC_MSG_CP_DB_NOTICE).size(), 2u);
    EXPECT_EQ(with_id(g_pers, RSVC_MSG_DB_NOTICE).size(), 1u);
    EXPECT_TRUE(with_id(g_pers, 0x1C66).empty());
    advance_ms(1990);
    EXPECT_TRUE(with_id(g_pers, 0x1C66).empty());
    advance_ms(30);  // 3000 ms after the first
    const auto status = with_id(g_pers, 0x1C66);
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(u32_at(status[0], 12), 2u);
    post(TASK_PERS, change);  // the hold-off is over
    EXPECT_EQ(with_id(g_pers, RSVC_MSG_DB_NOTICE).size(), 2u);
}

TEST_F(RsvcTest, InactivityWarnsAfterThePeriodAndReportsTenSecondsLater) {
    in_pers([](void *) { rsvc_idle_init_for_tests(1); });
    advance_ms(49'990);
    EXPECT_TRUE(with_id(g_pers, RSVC_MSG_IDLE_WARNING).empty());
    advance_ms(20);
    ASSERT_EQ(with_id(g_pers, RSVC_MSG_IDLE_WARNING).size(), 1u);
    EXPECT_TRUE(with_id(g_pers, 0x1C66).empty());

    // Activity between the warning and the report starts the full period again.
    post(TASK_PERS, message(RSVC_MSG_ACTIVITY, 16, own_, 0, own_, 0));
    advance_ms(49'990);
    EXPECT_TRUE(with_id(g_pers, 0x1C66).empty());
    EXPECT_EQ(with_id(g_pers, RSVC_MSG_IDLE_WARNING).size(), 1u);
    advance_ms(20);
    EXPECT_EQ(with_id(g_pers, RSVC_MSG_IDLE_WARNING).size(), 2u);
    advance_ms(9'900);
    EXPECT_TRUE(with_id(g_pers, 0x1C66).empty());
    advance_ms(200);
    const auto report = with_id(g_pers, 0x1C66);
    ASSERT_EQ(report.size(), 1u);
    EXPECT_EQ(u32_at(report[0], 12), 0u);  // no line function 2 configured
    // Reported: nothing more until the next activity.
    advance_ms(120'000);
    EXPECT_EQ(with_id(g_pers, 0x1C66).size(), 1u);
    EXPECT_EQ(with_id(g_pers, RSVC_MSG_IDLE_WARNING).size(), 2u);
}

TEST_F(RsvcTest, InactivityTimerIsOffWithZeroMinutes) {
    in_pers([](void *) { rsvc_idle_init_for_tests(0); });
    EXPECT_EQ(rsvc_idle_configured(), 0u);
    post(TASK_PERS, message(RSVC_MSG_ACTIVITY, 16, own_, 0, own_, 0));
    advance_ms(600'000);
    EXPECT_TRUE(with_id(g_pers, RSVC_MSG_IDLE_WARNING).empty());
    EXPECT_TRUE(with_id(g_pers, 0x1C66).empty());
}

}  // namespace
