// tests/services/acc_status_test.cpp: the accessory status output link on a pipe port that holds
// service 7, with the accessory as the pipe's client task: command bytes and their retries, the
// keep-alive pings, one report of a missing answer and none for a healthy accessory.
#include "services/acc_status.h"

#include <vector>

#include "board/iohi.h"
#include "ports/portmgr.h"
#include "ports/swport.h"
#include "tests/board/board_layer_fixture.h"
#include "runtime/message.h"
#include "storage/config_db.h"

namespace {

constexpr MessageId NOTIFY_ID = 0x1C77;  // the id the link is configured to send

// The accessory at the far end of the pipe; answers every byte it gets when answering.
struct Accessory {
    PortHandle *port = nullptr;
    std::vector<u8> received;
    bool answering = false;
    u32 answers_owed = 0;
    u8 *destination = nullptr;  // an open data request of the pipe
    u32 room = 0;
};
Accessory g_acc;
std::vector<MessageId> g_notified;  // messages of the notify task

void give_answers(PortHandle *port) {
    if (g_acc.destination == nullptr || g_acc.answers_owed == 0 || g_acc.room == 0) {
        return;
    }
    g_acc.destination[0] = 0x55;
    --g_acc.answers_owed;
    g_acc.destination = nullptr;
    pipe_produced(port, 1);
}
void acc_consumer(PortHandle *port, u32, u32 count, const u8 *data) {
    g_acc.received.insert(g_acc.received.end(), data, data + count);
    pipe_consumed(port, count);
    if (g_acc.answering) {
        g_acc.answers_owed += count;
        give_answers(port);
    }
}
void acc_producer(PortHandle *port, u32, u32 room, u8 *destination) {
    g_acc.room = room;
    g_acc.destination = destination;
    give_answers(port);
}

class AccStatusTest : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        g_acc = Accessory{};
        g_notified.clear();
        db_init(true);
        bind(TASK_SISCM_LOW_LATENCY, [](TaskMessage *) {});
        bind(TASK_PERS, [](TaskMessage *) {});
        bind(TASK_BLUETOOTH_MAIN, [](TaskMessage *) {});
        bind(TASK_UILOW, [](TaskMessage *m) { g_notified.push_back(m->id); });
        ASSERT_EQ(pipe_port_open(&pipe_, PORTMGR_PORT_PIPE_LAST), 0);
        g_acc.port = pipe_;
        portmgr_set_handle_for_tests(PORTMGR_PORT_PIPE_LAST, pipe_);
        msg_post_call(TASK_BLUETOOTH_MAIN, [](void *) {
            pipe_set_client(g_acc.port, 0, acc_producer, acc_consumer);
        });
        run();
        // The notify target: UILOW gets NOTIFY_ID.
        in_pers([](void *) {
            alignas(8) u8 m[16] = {};
            const TaskMessage head{16, ACC_STATUS_MSG_CONFIGURE, MSG_KIND_INLINE};
            __builtin_memcpy(m, &head, sizeof head);
            const u32 task = TASK_UILOW;
            const u16 id = NOTIFY_ID;
            __builtin_memcpy(m + 8, &task, sizeof task);
            __builtin_memcpy(m + 12, &id, sizeof id);
            acc_status_configure(reinterpret_cast<TaskMessage *>(m));
        });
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
    static void give_port() {
        portmgr_post_assign(PORTMGR_PORT_PIPE_LAST, ACC_STATUS_SERVICE, &ACC_STATUS_PORT_OPS);
        run();
    }
    static void set(u32 value) {
        static u32 v;
        v = value;
        in_pers([](void *) { acc_status_set(v); });
    }
    static void ping() {
        in_pers([](void *) { acc_status_ping(); });
    }
    static std::vector<u8> seen() { return g_acc.received; }
    PortHandle *pipe_ = nullptr;
};

TEST_F(AccStatusTest, WithoutThePortTheValueIsKeptAndNothingIsWritten) {
    set(2);
    in_pers([](void *) { acc_status_resend(); });
    ping();
    advance_ms(1000);
    EXPECT_TRUE(seen().empty());
    EXPECT_EQ(acc_status_state().last_value, 2u);
    EXPECT_EQ(acc_status_state().port, PORTMGR_NO_PORT);

    give_port();  // the kept value is sent on the next resend only when a command is outstanding
    in_pers([](void *) { acc_status_resend(); });
    EXPECT_TRUE(seen().empty());
    EXPECT_EQ(acc_status_state().port, PORTMGR_PORT_PIPE_LAST);
}

TEST_F(AccStatusTest, CommandBytesCarryTheValueAndAnUnansweredOneIsRetriedThreeTimes) {
    give_port();
    for (u32 value : {0u, 1u, 2u, 3u}) {
        g_acc.answering = true;
        set(value);
        advance_ms(1000);
        EXPECT_EQ(seen().back(), 0xA0 | value);
    }
    EXPECT_EQ(seen(), (std::vector<u8>{0xA0, 0xA1, 0xA2, 0xA3}));  // answered: sent once each
    EXPECT_EQ(acc_status_state().command_outstanding, 0u);

    g_acc.received.clear();
    g_acc.answering = false;
    set(0x103);  // the low byte is the value
    EXPECT_EQ(seen(), std::vector<u8>{0xA3});
    EXPECT_EQ(acc_status_state().last_value, 0x103u);
    advance_ms(2000);
    EXPECT_EQ(seen(), std::vector<u8>(4, 0xA3));  // the command and three retries
    EXPECT_EQ(acc_status_state().command_outstanding, 1u);
    in_pers([](void *) { acc_status_resend(); });  // a request sends it again
    EXPECT_EQ(seen().size(), 5u);
}

TEST_F(AccStatusTest, UnansweredPingsAreReportedOnceAndTheMissCountStops) {
    give_port();
    for (u32 i = 0; i < 4; ++i) {
        ping();
    }
    EXPECT_EQ(seen(), std::vector<u8>(4, 0xC0));
    EXPECT_TRUE(g_notified.empty());
    ping();  // the fifth: the report, no ping
    EXPECT_EQ(seen().size(), 4u);
    EXPECT_EQ(g_notified, std::vector<MessageId>{NOTIFY_ID});

    // 300 more: the link keeps probing, reports nothing more, and never looks healthy again.
    for (u32 i = 0; i < 300; ++i) {
        ping();
    }
    EXPECT_EQ(g_notified.size(), 1u);
    EXPECT_EQ(acc_status_state().missed_pings, ACC_STATUS_MISSES_MAX);
    EXPECT_EQ(acc_status_state().ping_outstanding, 1u);
    EXPECT_EQ(seen().size(), 4u + 300u);

    // The accessory comes back: its answer clears the run; a later loss is reported again.
    g_acc.answering = true;
    ping();
    EXPECT_EQ(acc_status_state().missed_pings, 0u);
    EXPECT_EQ(acc_status_state().ping_outstanding, 0u);
    g_acc.answering = false;
    for (u32 i = 0; i < 5; ++i) {
        ping();
    }
    EXPECT_EQ(g_notified.size(), 2u);
}

TEST_F(AccStatusTest, AHealthyAccessoryIsNeverReported) {
    give_port();
    g_acc.answering = true;
    for (u32 i = 0; i < 300; ++i) {
        ping();
        if (i % 50 == 0) {
            set(i & 3);
        }
        advance_ms(500);
    }
    EXPECT_TRUE(g_notified.empty());
    EXPECT_EQ(acc_status_state().missed_pings, 0u);
    EXPECT_EQ(acc_status_state().command_outstanding, 0u);
    EXPECT_EQ(std::count(g_acc.received.begin(), g_acc.received.end(), 0xC0), 300);
}

TEST_F(AccStatusTest, ReleasingThePortStopsTheLink) {
    give_port();
    set(1);
    portmgr_post_release(PORTMGR_PORT_PIPE_LAST);
    run();
    advance_ms(1000);  // no retry reaches the released port
    ping();
    EXPECT_EQ(seen(), std::vector<u8>{0xA1});
    EXPECT_EQ(acc_status_port_handle(), nullptr);
}

}  // namespace
