// tests/instrumentation/eclient_test.cpp: the engine client table in the PERS task with a CP
// task stand-in that answers every registration "opened" (the audio data link's own answers are
// tested with it, in tests/features/feat_alink_test.cpp): ten slots and the eleventh
// refused, data before the opened event, the owner's acquire and release, and an abort.
#include "instrumentation/eclient.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "instrumentation/instr.h"
#include "runtime/message.h"
#include "tests/board/board_layer_fixture.h"

namespace {

std::vector<std::pair<u32, u32>> g_calls;  // (slot, event)
std::vector<u16> g_cp;                      // ids the CP task received
void callback(u32 slot, u32 event) { g_calls.emplace_back(slot, event); }

// The CP side's stand-in: every registration is opened with the handle slot + 1.
void open_client(const TaskMessage *message) {
    EclientRegisterMsg in;
    std::memcpy(&in, message, sizeof in);
    EclientEventMsg out{};
    out.head = TaskMessage{sizeof out, ECLIENT_NOTE_EVENT, MSG_KIND_INLINE};
    out.event = ECLIENT_EV_OPENED;
    out.handle = in.slot + 1;
    out.slot = in.slot;
    msg_send_copy(TASK_PERS, &out.head);
}

class EclientTest : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        g_calls.clear();
        g_cp.clear();
        eclient_test_reset();
        task_create(TASK_PERS, [](TaskMessage *m) {
            if (m->id == ECLIENT_NOTE_EVENT) {
                eclient_on_event(m);
            }
        });
        task_create(TASK_CP, [](TaskMessage *m) {
            g_cp.push_back(m->id);
            if (m->id == ECLIENT_MSG_REGISTER) {
                open_client(m);
            }
        });
        for (u32 t : {TASK_PERS, TASK_CP}) {
            task_resume(t);
        }
        run();
        for (u32 t : {TASK_PERS, TASK_CP}) {
            task_release(t);
        }
        run();
    }
    static void in_pers(void (*fn)(void)) {
        void *p = msg_alloc_call(TASK_PERS, [](void *a) {
            void (*f)(void);
            std::memcpy(&f, a, sizeof f);
            f();
        }, sizeof fn);
        std::memcpy(p, &fn, sizeof fn);
        msg_post(TASK_PERS);
        run();
    }
    static void event(u32 ev, u32 handle, u32 slot) {
        EclientEventMsg m{};
        m.head = TaskMessage{sizeof m, ECLIENT_NOTE_EVENT, MSG_KIND_INLINE};
        m.event = ev;
        m.handle = handle;
        m.slot = slot;
        msg_send_copy(TASK_PERS, &m.head);
        run();
    }
};

TEST_F(EclientTest, TenSlotsOpenAndTheEleventhIsRefused) {
    static u32 slots[11];
    in_pers([] {
        // Data before the opened event is reported not sent and nothing goes out.
        slots[0] = eclient_register(100, 7, callback);
        eclient_send(100, reinterpret_cast<const u8 *>("ab"), 2);
    });
    EXPECT_EQ(g_calls, (std::vector<std::pair<u32, u32>>{{0, ECLIENT_EV_NOT_SENT}, {0, 0}}));
    in_pers([] {
        for (u32 i = 1; i < 11; ++i) {
            slots[i] = eclient_register(static_cast<u16>(100 + i), 0, callback);
        }
    });
    for (u32 i = 0; i < 10; ++i) {
        EXPECT_EQ(slots[i], i);
        EXPECT_EQ(eclient_handle_of_slot(i), i + 1) << "opened by the CP side";
    }
    EXPECT_EQ(slots[10], ECLIENT_NONE);
    EXPECT_EQ(std::count(g_cp.begin(), g_cp.end(), ECLIENT_MSG_REGISTER), 10);
    EXPECT_EQ(eclient_current_slot(), 9u);
    g_cp.clear();
    in_pers([] { eclient_send(103, reinterpret_cast<const u8 *>("xyz"), 3); });
    EXPECT_EQ(g_cp, std::vector<u16>{ECLIENT_MSG_DATA});
    EXPECT_EQ(g_calls.back(), (std::pair<u32, u32>{3, ECLIENT_EV_SENT}));
}

TEST_F(EclientTest, OwnerAcquireReleaseAndAbort) {
    in_pers([] {
        eclient_register(1, 0, callback);
        eclient_register(2, 0, callback);
    });
    g_calls.clear();
    event(ECLIENT_EV_ACQUIRED, 1, 0);
    event(ECLIENT_EV_ACQUIRED, 2, 1);  // a second owner: nothing
    EXPECT_EQ(eclient_owner(), 1u);
    event(ECLIENT_EV_RELEASED, 2, 1);  // not the owner: nothing
    EXPECT_EQ(eclient_owner(), 1u);
    event(ECLIENT_EV_RELEASED, 1, 0);
    EXPECT_EQ(eclient_owner(), 0u);
    EXPECT_EQ(g_calls, (std::vector<std::pair<u32, u32>>{{0, ECLIENT_EV_ACQUIRED},
                                                         {0, ECLIENT_EV_RELEASED}}));
    // An abort of a handle not in the table only clears the current slot.
    event(ECLIENT_EV_ABORTED, 77, 0);
    EXPECT_EQ(eclient_current_slot(), ECLIENT_NONE);
    EXPECT_EQ(eclient_key_of_slot(0), 1u);
    event(ECLIENT_EV_ABORTED, 2, 1);
    EXPECT_EQ(eclient_key_of_slot(1), 0u) << "freed";
    event(4, 1, 0);
    EXPECT_TRUE(recorded(ECLIENT_EVLOG_EVENT));
}

}  // namespace

namespace {

TEST_F(EclientTest, LineInputs41And43GoToTheEngineOnlyWhileAClientIsCurrent) {
    in_pers([] { instr_input_hook(41, 1, 0, 0); });
    EXPECT_TRUE(g_cp.empty()) << "no client is current";
    in_pers([] { eclient_register(5, 0, callback); });  // opened: the current slot
    g_cp.clear();
    in_pers([] {
        instr_input_hook(41, 1, 0, 0);
        instr_input_hook(42, 1, 0, 0);
        instr_input_hook(43, 0, 0, 0);
    });
    EXPECT_EQ(g_cp, (std::vector<u16>{ECLIENT_MSG_CODE, ECLIENT_MSG_CODE}));
}

}  // namespace
