// tests/features/feat_ptt_test.cpp: the transmit sources in the PERS task, with call control as a
// recorder: a press keys call control (0x1803) and asks for the transmission as operation 0x1804
// through the operation registry, a release ends it (0x1806, 0x1864, 0x1866) and unkeys; source
// 1's two inputs, presses for another unit, deferred presses and their replay, blocked types and
// the channel watchdog.
#include "features/feat_ptt.h"

#include <algorithm>
#include <cstring>

#include "board/platform_table.h"
#include "features/feat_appf.h"
#include "features/feat_emerg.h"
#include "features/feat_inhibit.h"
#include "features/feat_status.h"
#include "features/feat_txsess.h"
#include "storage/config_db.h"
#include "tests/board/board_layer_fixture.h"

namespace {

using Bytes = std::vector<u8>;
std::vector<Bytes> g_pers;
std::vector<Bytes> g_cp;
u32 g_access = 0;
bool g_cp_answers = true;

Bytes copy(const TaskMessage *m) {
    const u8 *b = reinterpret_cast<const u8 *>(m);
    return Bytes(b, b + m->length);
}
u16 id_of(const Bytes &m) {
    u16 v;
    std::memcpy(&v, m.data() + 2, 2);
    return v;
}
u32 host32(const Bytes &m, u32 at) {
    u32 v;
    std::memcpy(&v, m.data() + at, 4);
    return v;
}

class FeatPttTest : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        db_init(true);  // no configuration: every source takes its defaults
        g_pers.clear();
        g_cp.clear();
        g_access = 0;
        g_cp_answers = true;
        task_create(TASK_PERS, [](TaskMessage *m) {
            g_pers.push_back(copy(m));
            if (m->id == 0x0C0B) {
                feat_opreg_on_0c0b(m);
                return;
            }
            if (m->id == 0x0C09) {
                feat_opreg_on_0c09(m);
                return;
            }
            (void)feat_ptt_handle_message(m);
        });
        // Call control: records its messages; while it answers, an operation is accepted
        // (0x0C0B) and its release ends it (0x0C09), naming the registry's slot.
        task_create(TASK_CP, [](TaskMessage *m) {
            g_cp.push_back(copy(m));
            if (!g_cp_answers || (m->id != FEAT_CP_OP_TX && m->id != FEAT_OPREG_MSG_RELEASE)) {
                return;
            }
            const u32 slot = feat_cp_op_slot(host32(copy(m), 12));
            alignas(8) u8 a[16] = {};
            TaskMessage *h = reinterpret_cast<TaskMessage *>(a);
            *h = TaskMessage{16, static_cast<MessageId>(m->id == FEAT_CP_OP_TX ? 0x0C0B : 0x0C09),
                             MSG_KIND_INLINE};
            std::memcpy(a + 8, &slot, 4);
            msg_send_copy(TASK_PERS, h);
        });
        for (u32 t : {TASK_PERS, TASK_CP}) {
            task_resume(t);
        }
        run();
        for (u32 t : {TASK_PERS, TASK_CP}) {
            task_release(t);
        }
        run();
        FeatPttOps ops{};
        ops.request_data_access = [] { return g_access; };
        feat_ptt_set_ops(&ops);
        feat_inhibit_set_for_tests(false, false);
        feat_appf_init();
        feat_ptt_init();
        feat_emerg_init();
        run();
        clear();
    }
    void TearDown() override {
        feat_ptt_set_ops(nullptr);
        BoardLayerTest::TearDown();
    }
    static void clear() {
        g_pers.clear();
        g_cp.clear();
    }

    // PttInputMessage: sub-code, on/off, source, node filter, input of source 1.
    static void input(u32 sub, u8 on, u32 source, u8 filter = 0, u8 which = 0) {
        alignas(8) u8 m[FEAT_PTT_INPUT_BYTES] = {};
        TaskMessage *h = reinterpret_cast<TaskMessage *>(m);
        h->length = sizeof m;
        h->id = FEAT_PTT_MSG_INPUT;
        h->kind = MSG_KIND_INLINE;
        m[8] = board_local_platform();
        m[10] = board_local_platform();
        be32_put(m + FEAT_PTT_IN_SUBCODE, sub);
        m[FEAT_PTT_IN_ON] = on;
        be32_put(m + FEAT_PTT_IN_SOURCE, source);
        m[FEAT_PTT_IN_NODE_FILTER] = filter;
        m[FEAT_PTT_IN_INPUT] = which;
        msg_send_copy(TASK_PERS, h);
        run();
    }
    static void press(u32 source, u8 which = 0) { input(0, 1, source, 0, which); }
    static void release(u32 source, u8 which = 0) { input(0, 0, source, 0, which); }

    // Call control's messages: the id, and for 0x1803 its flag, for 0x1804 the operation type.
    static std::vector<std::string> cp_log() {
        std::vector<std::string> out;
        for (const Bytes &m : g_cp) {
            char line[32];
            const u16 id = id_of(m);
            if (id == FEAT_TXS_MSG_SOURCE) {
                continue;  // the transmit source's messages have their own test
            }
            if (id == FEAT_PTT_CP_KEYED) {
                std::snprintf(line, sizeof line, "1803 %u", m[8]);
            } else if (id == FEAT_CP_OP_TX) {
                std::snprintf(line, sizeof line, "1804 type %u", feat_cp_op_type(host32(m, 12)));
            } else {
                std::snprintf(line, sizeof line, "%04X", id);
            }
            out.emplace_back(line);
        }
        return out;
    }
    static std::vector<Bytes> pers(u16 id) {
        std::vector<Bytes> out;
        for (const Bytes &m : g_pers) {
            if (id_of(m) == id) {
                out.push_back(m);
            }
        }
        return out;
    }
    // The source status values sent so far (0x2C05, each followed by the same as 0x142F).
    static std::vector<u32> status_values() {
        std::vector<u32> out;
        const auto a = pers(FEAT_PTT_MSG_STATUS_A);
        const auto b = pers(FEAT_PTT_MSG_STATUS_B);
        EXPECT_EQ(a.size(), b.size());
        for (const Bytes &m : a) {
            out.push_back(host32(m, 16));
        }
        return out;
    }
};

TEST_F(FeatPttTest, APressKeysAndAsksForTheTransmissionAndTheReleaseEndsIt) {
    press(0);
    EXPECT_EQ(cp_log(), (std::vector<std::string>{"1803 1", "1804 type 4", "1866"}));
    EXPECT_EQ(feat_ptt_state_for_tests(0), FEAT_PTT_TRANSMITTING);
    EXPECT_EQ(feat_ptt_any_keyed(), 1);
    EXPECT_EQ(pers(FEAT_PTT_MSG_FIRST_KEYED).size(), 1u);
    const auto keyed = pers(FEAT_PTT_UI_TX_NOTICE);
    ASSERT_EQ(keyed.size(), 1u);
    EXPECT_EQ(be32_get(keyed[0].data() + 24), 2u);  // event 2: the first source keyed

    clear();
    release(0);
    EXPECT_EQ(cp_log(), (std::vector<std::string>{"1806", "1864", "1866", "1803 0"}));
    EXPECT_EQ(feat_ptt_state_for_tests(0), FEAT_PTT_IDLE);
    EXPECT_EQ(feat_ptt_any_keyed(), 0);
    EXPECT_EQ(pers(FEAT_PTT_MSG_LAST_UNKEYED).size(), 1u);
    const auto unkeyed = pers(FEAT_PTT_UI_TX_NOTICE);
    ASSERT_EQ(unkeyed.size(), 1u);
    EXPECT_EQ(be32_get(unkeyed[0].data() + 24), 3u);
}

// A stopped transmission's end notice (0x1866) on a network that asks for an alert before
// transmitting waits for the alert to have sounded; without the flag it goes at once.
TEST_F(FeatPttTest, TheEndNoticeWaitsForTheAlertWhereTheNetworkAsksForOne) {
    static void (*s_done)(void);
    s_done = nullptr;
    FeatPttOps ops{};
    ops.request_data_access = [] { return g_access; };
    ops.alert_before_tx = [] { return u8{1}; };
    ops.alert_then = [](void (*done)(void)) { s_done = done; };
    feat_ptt_set_ops(&ops);
    const auto notices = [] {
        const auto log = cp_log();
        return std::count(log.begin(), log.end(), "1866");
    };
    msg_post_call(TASK_PERS, [](void *) { feat_ptt_stop_tx_notify(1); });
    run();
    EXPECT_EQ(notices(), 0);
    ASSERT_NE(s_done, nullptr);
    msg_post_call(TASK_PERS, [](void *) { s_done(); });
    run();
    EXPECT_EQ(notices(), 1) << "after the alert";
    msg_post_call(TASK_PERS, [](void *) { feat_ptt_stop_tx_notify(0); });
    run();
    EXPECT_EQ(notices(), 2) << "without the flag at once";
}

TEST_F(FeatPttTest, Source1EndsOnlyWhenBothItsInputsAreReleased) {
    press(1, 0);
    press(1, 1);
    release(1, 0);
    EXPECT_EQ(feat_ptt_state_for_tests(1), FEAT_PTT_TRANSMITTING);
    EXPECT_EQ(cp_log(), (std::vector<std::string>{"1803 1", "1804 type 4", "1866"}));
    release(1, 1);
    EXPECT_EQ(feat_ptt_state_for_tests(1), FEAT_PTT_IDLE);
    EXPECT_EQ(cp_log().back(), "1803 0");
}

TEST_F(FeatPttTest, PressesForAnotherUnitOrNoSourceChangeNothing) {
    input(0, 1, 0, static_cast<u8>(board_local_platform() + 1));
    input(0, 1, 3);
    input(0, 1, 0xFFFFFFFF);
    EXPECT_TRUE(g_cp.empty());
    for (u32 s = 0; s < FEAT_PTT_SOURCES; ++s) {
        EXPECT_EQ(feat_ptt_state_for_tests(s), FEAT_PTT_IDLE);
    }
    input(0, 1, 0, board_local_platform());  // addressed to this unit
    EXPECT_EQ(feat_ptt_state_for_tests(0), FEAT_PTT_TRANSMITTING);
}

TEST_F(FeatPttTest, DeferredPressesAreKeptDroppedOnReleaseAndReplayedInIndexOrder) {
    input(FEAT_PTT_SUB_DEFER, 1, FEAT_PTT_NO_SOURCE);
    press(0);
    EXPECT_EQ(cp_log(), (std::vector<std::string>{"1803 1"}));
    release(0);
    EXPECT_EQ(cp_log(), (std::vector<std::string>{"1803 1", "1803 0"}));
    EXPECT_EQ(feat_ptt_any_keyed(), 0);

    clear();
    press(2);
    press(0);
    EXPECT_EQ(cp_log(), (std::vector<std::string>{"1803 1"}));
    input(FEAT_PTT_SUB_DEFER, 0, FEAT_PTT_NO_SOURCE, 1);  // byte 24 set: replay
    EXPECT_EQ(feat_ptt_state_for_tests(0), FEAT_PTT_TRANSMITTING);
    EXPECT_EQ(feat_ptt_state_for_tests(2), FEAT_PTT_TRANSMITTING);
    // One transmission for both: requested once for source 0; source 2, of the higher
    // priority, then owns the transmitter.
    EXPECT_EQ(cp_log(), (std::vector<std::string>{"1803 1", "1804 type 4", "1866", "1866"}));
    EXPECT_EQ(feat_txs_current_for_tests(), 2u);
}

TEST_F(FeatPttTest, BlockedTypesRefuseAPressAndEndARunningTransmission) {
    feat_ptt_suspend(1);  // type mask 4: every source
    press(0);
    EXPECT_EQ(status_values(), (std::vector<u32>{1}));
    EXPECT_EQ(feat_ptt_state_for_tests(0), FEAT_PTT_IDLE);
    const auto log = cp_log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "1804 type 4"), 0);
    release(0);

    feat_ptt_resume();
    clear();
    press(0);
    ASSERT_EQ(feat_ptt_state_for_tests(0), FEAT_PTT_TRANSMITTING);
    clear();
    feat_ptt_suspend(1);
    run();
    EXPECT_EQ(status_values(), (std::vector<u32>{1}));
    EXPECT_EQ(cp_log().front(), "1806");
    EXPECT_EQ(feat_ptt_state_for_tests(0), FEAT_PTT_IDLE);
}

TEST_F(FeatPttTest, ARefusedDataAccessEndsTheSourceWithStatus1) {
    g_access = 3;
    press(0);
    EXPECT_EQ(status_values(), (std::vector<u32>{1}));
    EXPECT_EQ(feat_ptt_state_for_tests(0), FEAT_PTT_IDLE);
}

TEST_F(FeatPttTest, ADataAccessLeftUnansweredStopsTheRadio) {
    g_access = 2;  // wait: the answer never comes
    press(0);
    EXPECT_EQ(feat_ptt_state_for_tests(0), FEAT_PTT_AWAIT_CHANNEL);
    advance_ms(1900);
    run();
    EXPECT_EQ(feat_ptt_state_for_tests(0), FEAT_PTT_AWAIT_CHANNEL);
    EXPECT_DEATH(
        {
            advance_ms(200);
            run();
        },
        "fatal");
}

TEST_F(FeatPttTest, ADataAccessGrantedInTimeStarts) {
    g_access = 2;
    press(0);
    feat_ptt_data_access_result(0);
    run();
    EXPECT_EQ(feat_ptt_state_for_tests(0), FEAT_PTT_TRANSMITTING);
    advance_ms(3000);
    run();
    const auto granted = cp_log();
    EXPECT_EQ(std::count(granted.begin(), granted.end(), "1804 type 4"), 1);
}

}  // namespace

// ---- the transmit session ----------------------------------------------------------------------

namespace {

class FeatTxsTest : public FeatPttTest {
  protected:
    void TearDown() override {
        feat_txs_set_ops(nullptr);
        FeatPttTest::TearDown();
    }
    // The sources named in the 0x183B messages call control got.
    static std::vector<u32> sources() {
        std::vector<u32> out;
        for (const Bytes &m : g_cp) {
            if (id_of(m) == FEAT_TXS_MSG_SOURCE) {
                EXPECT_EQ(m.size(), FEAT_TXS_MSG_SOURCE_BYTES);
                out.push_back(host32(m, 8));
            }
        }
        return out;
    }
    static std::vector<std::string> all_cp() {
        std::vector<std::string> out;
        for (const Bytes &m : g_cp) {
            char line[16];
            std::snprintf(line, sizeof line, "%04X", id_of(m));
            out.emplace_back(line);
        }
        return out;
    }
};

TEST_F(FeatTxsTest, ASessionSelectsItsSourceRequestsTheTransmissionAndReleasesItAfterTheEnd) {
    press(0);
    EXPECT_EQ(all_cp(), (std::vector<std::string>{"1803", "183B", "1804", "1866"}));
    EXPECT_EQ(sources(), (std::vector<u32>{0}));
    EXPECT_EQ(feat_txs_state_for_tests(), 7u);  // transmitting
    clear();
    release(0);
    // The end: source none, the release (answered), then idle with source none again.
    EXPECT_EQ(sources(), (std::vector<u32>{FEAT_TXS_NO_SOURCE, FEAT_TXS_NO_SOURCE}));
    const auto log = all_cp();
    EXPECT_EQ(std::count(log.begin(), log.end(), "1806"), 1);
    EXPECT_EQ(feat_txs_state_for_tests(), 0u);
    EXPECT_EQ(feat_opreg_busy(), 0u);
}

TEST_F(FeatTxsTest, ARequestModeOtherThan1Or2OnlySelectsTheSource) {
    msg_post_call(TASK_PERS, [](void *) {
        const FeatTxStartRecord r{1, 0, 5, 1, 0, 0, 0, 0};
        feat_tx_session_start(&r);
    });
    run();
    EXPECT_EQ(all_cp(), (std::vector<std::string>{"183B"}));
    EXPECT_EQ(sources(), (std::vector<u32>{1}));
    EXPECT_EQ(feat_txs_state_for_tests(), 0u);
}

// The guards watch our own components: call control that never answers the operation (3.5 s),
// a step list whose service request never completes (25 s).
TEST_F(FeatTxsTest, CallControlThatNeverAnswersTheOperationStopsTheRadioAfter3500ms) {
    g_cp_answers = false;
    press(0);
    ASSERT_EQ(feat_txs_state_for_tests(), 3u);
    advance_ms(FEAT_TXS_OP_GUARD_MS - 20);
    run();
    EXPECT_EXIT(
        {
            advance_ms(40);
            run();
        },
        // The registry's answer watchdog and the session's guard run out in the same tick: the
        // guard, started first, stops the radio and its record names the wait (state 3, the
        // registry's access state 1; the registry busy).
        testing::ExitedWithCode(4), "fatal: code=0x103 aux=0x100 ");
}

TEST_F(FeatTxsTest, AStepListWhoseRequestNeverCompletesStopsTheRadioAfter25s) {
    FeatTxsOps ops{};
    ops.send_status_message = [](u32) { return u8{1}; };  // its completion never comes
    feat_txs_set_ops(&ops);
    press(0);
    ASSERT_EQ(feat_txs_state_for_tests(), 6u);  // list B after the operation started
    advance_ms(FEAT_TXS_STEPS_GUARD_MS - 20);
    run();
    EXPECT_EQ(feat_txs_state_for_tests(), 6u);
    EXPECT_EXIT(
        {
            advance_ms(40);
            run();
        },
        testing::ExitedWithCode(4), "fatal: code=0x.*6 ");
    // Its completion moves the list on.
    EXPECT_EQ(feat_txs_data_done(2), 0);
    EXPECT_EQ(feat_txs_data_done(1), 1);
    run();
    EXPECT_EQ(feat_txs_state_for_tests(), 7u);
}

// A status send's end reaches the step that asked for it by its registry slot; another slot's end
// leaves the step waiting.
TEST_F(FeatTxsTest, TheEndOfTheStatusSendMovesTheStepListOn) {
    FeatTxsOps ops{};
    ops.send_status_message = [](u32) { return u8{1}; };
    feat_txs_set_ops(&ops);
    press(0);
    ASSERT_EQ(feat_txs_state_for_tests(), 6u);
    static u32 s_slot;
    const auto done = [](u32 slot) {
        s_slot = slot;
        msg_post_call(TASK_PERS, [](void *) { feat_status_done(s_slot); });
        run();
    };
    done(2);
    done(0xFF);
    EXPECT_EQ(feat_txs_state_for_tests(), 6u);
    done(1);
    EXPECT_EQ(feat_txs_state_for_tests(), 7u);
}

}  // namespace
