// tests/features/feat_testlink_test.cpp: the test data-session bridge in the PERS task with the
// engine client table: a session registered, opened and replaced, sends to the current session
// only and cut to 80 bytes, a close of another session refused, the engine events' statuses,
// and the data access refused when no channel can be had.
#include "features/feat_testlink.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "instrumentation/eclient.h"
#include "platform/byteorder.h"
#include "tests/runtime/task_fixture.h"
#include "tests/support/evlog_seen.h"

namespace {

std::vector<std::pair<u16, u8>> g_status;  // (session, status)
std::vector<std::vector<u8>> g_cp;         // messages the CP task received

class TestlinkTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        g_status.clear();
        g_cp.clear();
        evlog_test_clear();
        evlog_test_forget_input_lines();
        eclient_test_reset();
        feat_testlink_reset();
        bind(TASK_PERS, [](TaskMessage *m) {
            if (m->id == TESTLINK_MSG_STATUS) {
                u16 session;
                std::memcpy(&session, reinterpret_cast<u8 *>(m) + 8, 2);
                g_status.emplace_back(session, reinterpret_cast<u8 *>(m)[10]);
            } else if (m->id == ECLIENT_NOTE_EVENT) {
                eclient_on_event(m);
            } else {
                feat_testlink_on_message(m);
            }
        });
        // The CP side: every registration opened with the handle slot + 1.
        bind(TASK_CP, [](TaskMessage *m) {
            const u8 *b = reinterpret_cast<const u8 *>(m);
            g_cp.emplace_back(b, b + m->length);
            if (m->id == ECLIENT_MSG_REGISTER) {
                EclientRegisterMsg in;
                std::memcpy(&in, m, sizeof in);
                EclientEventMsg out{};
                out.head = TaskMessage{sizeof out, ECLIENT_NOTE_EVENT, MSG_KIND_INLINE};
                out.event = ECLIENT_EV_OPENED;
                out.handle = in.slot + 1;
                out.slot = in.slot;
                msg_send_copy(TASK_PERS, &out.head);
            }
        });
    }
    void open(u32 session) {
        alignas(4) u8 m[16] = {};
        const TaskMessage head{16, TESTLINK_MSG_OPEN, MSG_KIND_INLINE};
        std::memcpy(m, &head, sizeof head);
        be32_put(m + 12, session);
        msg_send_copy(TASK_PERS, reinterpret_cast<TaskMessage *>(m));
        run();
    }
    void close(u32 session) {
        alignas(4) u8 m[16] = {};
        const TaskMessage head{16, TESTLINK_MSG_CLOSE, MSG_KIND_INLINE};
        std::memcpy(m, &head, sizeof head);
        be32_put(m + 12, session);
        msg_send_copy(TASK_PERS, reinterpret_cast<TaskMessage *>(m));
        run();
    }
    void send(u16 session, u16 length) {
        alignas(4) u8 m[148] = {};
        const TaskMessage head{148, TESTLINK_MSG_SEND, MSG_KIND_INLINE};
        std::memcpy(m, &head, sizeof head);
        for (u32 i = 0; i < 128; ++i) {
            m[12 + i] = static_cast<u8>(i);
        }
        be16_put(m + 140, length);
        be16_put(m + 142, session);
        msg_send_copy(TASK_PERS, reinterpret_cast<TaskMessage *>(m));
        run();
    }
    static u32 cp_count(MessageId id) {
        u32 n = 0;
        for (const auto &m : g_cp) {
            u16 mid;
            std::memcpy(&mid, m.data() + 2, 2);
            n += mid == id;
        }
        return n;
    }
};

TEST_F(TestlinkTest, SessionsOpenSendAndClose) {
    open(3);
    EXPECT_EQ(g_status, (std::vector<std::pair<u16, u8>>{{3, TESTLINK_REGISTERED},
                                                         {3, TESTLINK_OPENED}}));
    EXPECT_EQ(feat_testlink_current(), 3);

    // A second session without a close replaces the first, with its line.
    open(4);
    EXPECT_TRUE(evlog_test_seen(TESTLINK_EV_REPLACED));
    EXPECT_EQ(feat_testlink_current(), 4);
    g_status.clear();

    // A send for another session or without data is refused; 200 bytes asked: 80 go on.
    send(3, 10);
    send(4, 0);
    EXPECT_EQ(g_status, (std::vector<std::pair<u16, u8>>{{3, TESTLINK_SEND_REFUSED},
                                                         {4, TESTLINK_SEND_REFUSED}}));
    EXPECT_EQ(cp_count(ECLIENT_MSG_DATA), 0u);
    send(4, 200);
    ASSERT_EQ(cp_count(ECLIENT_MSG_DATA), 1u);
    EclientDataMsg data;
    std::memcpy(&data, g_cp.back().data(), sizeof data);
    EXPECT_EQ(data.length, TESTLINK_DATA_MAX);
    EXPECT_EQ(data.data[79], 79);
    EXPECT_TRUE(evlog_test_seen(TESTLINK_EV_CUT));

    // A close of another session is refused; the current one's goes to the CP side.
    g_status.clear();
    close(3);
    EXPECT_EQ(g_status, (std::vector<std::pair<u16, u8>>{{3, TESTLINK_NOT_CURRENT}}));
    close(4);
    EXPECT_EQ(cp_count(ECLIENT_MSG_STOP), 1u);
}

// The engine's events as statuses, the close event ending the session.
TEST_F(TestlinkTest, EngineEventsBecomeStatuses) {
    open(7);
    const u32 slot = eclient_slot_of_key(7);
    ASSERT_NE(slot, ECLIENT_NONE);
    g_status.clear();
    const std::pair<u32, u8> kMap[] = {{2, 2}, {6, 7}, {7, 10}, {8, 9}, {9, 8}};
    for (const auto &[event, code] : kMap) {
        feat_testlink_on_event(slot, event);
    }
    feat_testlink_on_event(slot, 3);  // no status
    run();
    ASSERT_EQ(g_status.size(), 5u);
    for (u32 i = 0; i < 5; ++i) {
        EXPECT_EQ(g_status[i], (std::pair<u16, u8>{7, kMap[i].second})) << i;
    }
    g_status.clear();
    feat_testlink_on_event(slot, 5);
    run();
    EXPECT_EQ(g_status, (std::vector<std::pair<u16, u8>>{{7, TESTLINK_CLOSED}}));
    EXPECT_EQ(feat_testlink_current(), TESTLINK_NONE);
    EXPECT_FALSE(evlog_test_seen(TESTLINK_EV_STRAY_CLOSE));
}

// The data access: a release without a request recorded and still reported; a refused request
// gives status 13; a granted one starts the session's engine client.
TEST_F(TestlinkTest, TheDataAccessRefusedAndAReleaseWithoutARequest) {
    open(2);
    g_status.clear();
    feat_testlink_release();
    run();
    EXPECT_TRUE(evlog_test_seen(TESTLINK_EV_NOT_HELD));
    EXPECT_EQ(g_status, (std::vector<std::pair<u16, u8>>{{2, TESTLINK_RELEASED}}));

    // Refused by the service side: status 13.
    g_status.clear();
    feat_testlink_set_access({.request = [](u32 *) { return 1u; }, .release = nullptr});
    EXPECT_EQ(feat_testlink_request(), TESTLINK_IDLE);
    run();
    EXPECT_EQ(g_status, (std::vector<std::pair<u16, u8>>{{2, TESTLINK_ENDED}}));

    // Queued, then granted: status 11 and the engine client's start to the CP side; released.
    static u32 released_state;
    g_status.clear();
    feat_testlink_set_access({.request = [](u32 *state) {
                                  *state = 1;
                                  return 0u;
                              },
                              .release = [](u32 state) {
                                  released_state = state;
                                  return 1u;
                              }});
    EXPECT_EQ(feat_testlink_request(), 0u);
    feat_testlink_granted();
    run();
    EXPECT_EQ(cp_count(ECLIENT_MSG_START), 1u);
    feat_testlink_release();
    run();
    EXPECT_EQ(released_state, 1u);
    EXPECT_EQ(g_status, (std::vector<std::pair<u16, u8>>{{2, TESTLINK_GRANTED},
                                                         {2, TESTLINK_RELEASED}}));
    feat_testlink_set_access({});
}

}  // namespace
