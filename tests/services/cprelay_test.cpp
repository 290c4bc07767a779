// tests/services/cprelay_test.cpp: the command relay from the user interface to call control in
// the PERS task: value and end commands held while the carrier opens and sent in order once it
// is open, sent at once while it is open, the 17th waiting command refused, call control's close
// notice, a mode-2 carrier refused at once, and the carrier's results (closed without an end command, reopened for waiting
// commands, failed with the waiting commands dropped) reported to the requesting node.
#include "services/cprelay.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "features/feat_carrier.h"
#include "hooks/heap.h"
#include "platform/hw/regbus.h"
#include "services/lreq.h"
#include "services/svcc_carrier.h"
#include "tests/runtime/task_fixture.h"
#include "tests/support/evlog_seen.h"
#include "tests/support/task_call.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uimsg_send.h"

namespace {

using Bytes = std::vector<u8>;
std::vector<Bytes> g_cp;
std::vector<Bytes> g_pers;

// The carrier's procedure request as the carrier client asked it.
struct Procedure {
    u32 node, sub;
    u16 channel;
    LreqProgress progress;
    LreqDone done;
    void *user;
} g_proc;

}  // namespace

extern "C" u32 __wrap__Z11lreq_class8jjtPFvPvjEPFvS_jjES_(u32 ctx0, u32 ctx1, u16 channel, LreqProgress progress,
                                                LreqDone done, void *user) {
    if (g_proc.user != nullptr) {
        mem_free(g_proc.user);  // a carrier the test left open
    }
    g_proc = Procedure{ctx0, ctx1, channel, progress, done, user};
    return 1;
}

namespace {

void keep(std::vector<Bytes> &into, TaskMessage *m) {
    const u8 *b = reinterpret_cast<const u8 *>(m);
    into.emplace_back(b, b + m->length);
}

u16 id_of(const Bytes &m) {
    u16 id;
    std::memcpy(&id, m.data() + 2, 2);
    return id;
}

class CprelayTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        g_cp.clear();
        g_pers.clear();
        bind(TASK_CP, [](TaskMessage *m) { keep(g_cp, m); });
        bind(TASK_PERS, [](TaskMessage *m) {
            if (m->id == CPRELAY_MSG_REQUEST) {
                cprelay_on_ui_request(m);
            } else if (m->id == CPRELAY_MSG_CLOSE_NOTE) {
                cprelay_on_cp_close();
            } else {
                keep(g_pers, m);
            }
        });
        in_pers([] { cprelay_start(); });
        evlog_test_clear();
    }
    void TearDown() override {
        if (g_proc.user != nullptr) {
            mem_free(g_proc.user);
        }
        g_proc = Procedure{};
        TaskTest::TearDown();
        // The UI messages' addresses read the board's registers: the next test's processor
        // model attaches afresh.
        regbus_detach_all();
    }
    static void in_pers(std::function<void()> body) {
        post_call_to_task(TASK_PERS, std::move(body));
        run();
    }
    // A value command (end = 0) or an end command from the user interface.
    static void ui(u8 value, u32 mode = 1, u32 end = 0) {
        in_pers([=] { uimsg_send_1c43(0x0102, 0x33, value, mode, end); });
    }
    static void close_note() {
        in_pers([] { msg_send_byte(TASK_PERS, CPRELAY_MSG_CLOSE_NOTE, 0); });
    }
    // What went to call control: "v<value>" for 0x1843, "e" for 0x1844, "c" for 0x1845.
    static std::string cp_log() {
        std::string s;
        for (const Bytes &m : g_cp) {
            switch (id_of(m)) {
            case CPRELAY_MSG_VALUE:
                EXPECT_EQ(m.size(), 20u);
                s += "v" + std::to_string(m[8]) + " ";
                break;
            case CPRELAY_MSG_END:
                EXPECT_EQ(m.size(), 8u);
                s += "e ";
                break;
            case CPRELAY_MSG_CLOSE:
                s += "c ";
                break;
            default:
                s += "? ";
            }
        }
        return s;
    }
    // The carrier's procedure reports progress: the carrier is open.
    static void opened() {
        ASSERT_NE(g_proc.user, nullptr);
        in_pers([] { g_proc.progress(g_proc.user, 3); });
    }
    // The carrier's procedure ends with (a, b).
    static void result(u32 a, u32 b = 7) {
        ASSERT_NE(g_proc.user, nullptr);
        void *user = g_proc.user;
        g_proc.user = nullptr;
        g_proc.done(user, a, b);  // posts to PERS
        run();
    }
    static std::vector<Bytes> reports() {
        std::vector<Bytes> out;
        for (const Bytes &m : g_pers) {
            if (id_of(m) == 0x1C17) {
                out.push_back(m);
            }
        }
        return out;
    }
};

TEST_F(CprelayTest, CommandsWhileOpeningAreSentInOrderOnceOpen) {
    const u32 opens = svcc_carrier_state().opens;
    ui(5);
    ui(6);
    ui(7);
    ui(0, 1, 1);  // an end command behind them
    EXPECT_EQ(cprelay_view().state, CPRELAY_OPENING);
    EXPECT_EQ(cp_log(), "") << "nothing before the carrier is open";
    EXPECT_EQ(svcc_carrier_state().opens, opens + 1) << "one carrier for all of them";
    EXPECT_EQ(cprelay_view().argument, 0x0102);
    EXPECT_EQ(g_proc.channel, 0x0102) << "the carrier's procedure runs on the argument's channel";
    opened();
    EXPECT_EQ(cp_log(), "v5 v6 v7 e ");
    // The procedure's progress also went to the requester's progress report 0x2C06.
    size_t progress = 0;
    for (const Bytes &m : g_pers) {
        if (id_of(m) == CPRELAY_MSG_SEND) {
            ++progress;
            EXPECT_EQ(m[12], 3);
            u16 channel = 0;
            std::memcpy(&channel, m.data() + 22, 2);
            EXPECT_EQ(channel, 0x0102);
        }
    }
    EXPECT_EQ(progress, 1u);
    EXPECT_EQ(cprelay_view().state, CPRELAY_OPEN);
    ui(9);
    EXPECT_EQ(cp_log(), "v5 v6 v7 e v9 ") << "open: at once";
}

// The acknowledged sender carries no relay: a mode-2 request is refused at once, nothing reaches
// call control, the relay is closed again (a later request tries afresh) and the requester hears
// the refusal.
TEST_F(CprelayTest, ModeTwoIsRefusedAtOnce) {
    for (int round = 0; round < 2; ++round) {
        evlog_test_clear();
        ui(5, 2);
        ui(0, 2, 1);
        EXPECT_TRUE(evlog_test_seen(FEAT_APPC_EVLOG_NO_CARRIER)) << round;
        EXPECT_EQ(cp_log(), "") << round;
        EXPECT_EQ(cprelay_view().state, CPRELAY_CLOSED) << round;
        EXPECT_EQ(cprelay_view().waiting, 1u) << "the end command that came after the refusal";
        const std::vector<Bytes> r = reports();
        ASSERT_EQ(r.size(), static_cast<size_t>(round + 1));
        const TaskMessage *m = reinterpret_cast<const TaskMessage *>(r.back().data());
        EXPECT_EQ(uimsg_u32(m, 12), 1u) << "closed, no end command owed";
        EXPECT_EQ(uimsg_u32(m, 16), FEAT_APPC_CARRIER_REFUSED);
        EXPECT_EQ(uimsg_u32(m, 20), 2u) << "the mode";
        in_pers([] { cprelay_start(); });
    }
}

TEST_F(CprelayTest, TheSeventeenthWaitingCommandIsRefused) {
    for (u8 v = 0; v < 17; ++v) {
        ui(v);
    }
    EXPECT_EQ(cprelay_view().waiting, 16u);
    EXPECT_TRUE(evlog_test_seen(CPRELAY_EVLOG_RING_FULL));
    opened();
    std::string expect;
    for (u8 v = 0; v < 16; ++v) {
        expect += "v" + std::to_string(v) + " ";
    }
    EXPECT_EQ(cp_log(), expect) << "the first 16, in order";
}

TEST_F(CprelayTest, CallControlsCloseNotice) {
    ui(3);
    opened();
    close_note();
    EXPECT_EQ(cp_log(), "v3 ") << "right after a value command: nothing changes";
    EXPECT_EQ(cprelay_view().state, CPRELAY_OPEN);
    ui(0, 1, 1);
    close_note();
    EXPECT_EQ(cp_log(), "v3 e c ");
    EXPECT_EQ(cprelay_view().state, CPRELAY_CLOSING);
}

TEST_F(CprelayTest, ResultsCloseReopenOrDropAndAreReported) {
    // a = 1: closed without an end command.
    ui(1);
    opened();
    result(1);
    EXPECT_EQ(cp_log(), "v1 ");
    EXPECT_EQ(cprelay_view().state, CPRELAY_CLOSED);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(uimsg_u32(reinterpret_cast<const TaskMessage *>(reports()[0].data()), 12), 1u);

    // a = 0 with commands waiting (arrived while closing): the carrier opens again.
    g_cp.clear();
    in_pers([] { cprelay_start(); });
    ui(2);
    close_note();  // closing
    ui(4);
    const u32 opens = svcc_carrier_state().opens;
    result(0);
    EXPECT_EQ(cprelay_view().state, CPRELAY_OPENING);
    EXPECT_EQ(svcc_carrier_state().opens, opens + 1);
    opened();
    EXPECT_EQ(cp_log(), "c v2 v4 ")
        << "no end owed from closing; the waiting values sent after reopening";

    // Another a while opening: an end command, the waiting commands dropped.
    g_cp.clear();
    in_pers([] { cprelay_start(); });
    ui(8);
    ui(9);
    result(5);
    EXPECT_EQ(cp_log(), "e ");
    EXPECT_EQ(cprelay_view().waiting, 0u);
    EXPECT_EQ(cprelay_view().state, CPRELAY_CLOSED);

    // A result while closed is not reported.
    const size_t n = reports().size();
    in_pers([] {
        const CarrierResult r{0, 7, 0, 0, 0};
        cprelay_on_result(&r);
    });
    EXPECT_EQ(reports().size(), n);
}

TEST_F(CprelayTest, AnUnknownModeOpensNoCarrier) {
    const u32 a = svcc_carrier_state().opens;
    ui(1, 3);
    EXPECT_TRUE(evlog_test_seen(CPRELAY_EVLOG_MODE));
    EXPECT_FALSE(evlog_test_seen(FEAT_APPC_EVLOG_NO_CARRIER));
    EXPECT_EQ(svcc_carrier_state().opens, a);
}

}  // namespace
