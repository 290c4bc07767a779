// tests/features/feat_rxmode_test.cpp: the receive-mode machine in the PERS task: its transition
// table (one table of every state and event), the modes call control gets and the report 0x2C3A,
// the UI events of user functions 9 and 10, the timer of user function 10 with its pause and
// resume by the receive-audio gate, and the current network's change message.
#include "features/feat_rxmode.h"

#include <cstring>
#include <map>
#include <vector>

#include "features/feat_curnet.h"
#include "features/feat_lines.h"
#include "features/feat_ptt.h"
#include "features/feat_selection.h"
#include "platform/byteorder.h"
#include "storage/config_db.h"
#include "tests/board/board_layer_fixture.h"

namespace {

using Bytes = std::vector<u8>;
std::vector<Bytes> g_pers;
std::map<u32, u32> g_config;  // field -> value, for every network
void (*g_gate)(u32) = nullptr;

u16 id_of(const Bytes &m) {
    u16 v;
    std::memcpy(&v, m.data() + 2, 2);
    return v;
}

class FeatRxmodeTest : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        db_init(true);
        g_pers.clear();
        g_config.clear();
        g_gate = nullptr;
        task_create(TASK_PERS, [](TaskMessage *m) {
            const u8 *b = reinterpret_cast<const u8 *>(m);
            g_pers.emplace_back(b, b + m->length);
        });
        task_create(TASK_CP, [](TaskMessage *) {});
        for (u32 t : {TASK_PERS, TASK_CP}) {
            task_resume(t);
        }
        run();
        for (u32 t : {TASK_PERS, TASK_CP}) {
            task_release(t);
        }
        run();
        FeatRxmodeOps ops{};
        ops.config = [](u16, u32 field) {
            const auto it = g_config.find(field);
            return it != g_config.end() ? it->second : 0u;
        };
        ops.gate_listen = [](void (*report)(u32)) { g_gate = report; };
        feat_rxmode_set_ops(&ops);
        in_pers([] {
            feat_current_network_reset();
            feat_rxmode_init();
        });
        g_pers.clear();
    }
    void TearDown() override {
        feat_rxmode_set_ops(nullptr);
        BoardLayerTest::TearDown();
    }
    template <typename F>
    static void in_pers(F) {
        msg_post_call(TASK_PERS, [](void *) { F{}(); });
        run();
    }
    // The UI events posted since the last look, as {kind, value, a, b}.
    static std::vector<std::vector<u32>> ui_events() {
        std::vector<std::vector<u32>> out;
        for (const Bytes &m : g_pers) {
            if (id_of(m) == FEAT_MSG_UI_EVENT) {
                out.push_back({be32_get(m.data() + 12), be32_get(m.data() + 16), m[20], m[21]});
            }
        }
        return out;
    }
    static std::vector<u32> reports() {
        std::vector<u32> out;
        for (const Bytes &m : g_pers) {
            if (id_of(m) == FEAT_RXMODE_MSG_REPORT) {
                EXPECT_EQ(m.size(), 16u);
                EXPECT_EQ(m[8], 4);
                EXPECT_EQ(m[9], 2);
                u32 mode;
                std::memcpy(&mode, m.data() + 12, 4);
                out.push_back(mode);
            }
        }
        return out;
    }
    static void put(u32 state) {
        // Walks the machine into a state from 0 with the base off (fields cleared).
        static u32 target;
        target = state;
        in_pers([] {
            feat_rxmode_init();
            const u32 base = target == 1 || target == 4 || target == 5 ? 1 : 0;
            if (base != 0) {
                feat_rxmode_feed(FEAT_RXMODE_EV_BASE_ON, 0, 0);
            }
            if (target == 2 || target == 4) {
                feat_rxmode_feed(FEAT_RXMODE_EV_START, 0, 0);
            }
            if (target == 3 || target == 5) {
                feat_rxmode_feed(FEAT_RXMODE_EV_FN9_PRESS, 0, 0);
            }
        });
        ASSERT_EQ(feat_rxmode_state(), state);
    }
};

// The transition table: next state by state (rows) and event 0..8 (columns, 8 stands for any
// event above 7).
TEST_F(FeatRxmodeTest, EveryStateAndEventMovesAsTheTableSays) {
    const u32 next[6][9] = {
        {2, 2, 0, 3, 3, 0, 1, 0, 2},
        {4, 4, 1, 5, 5, 1, 1, 0, 4},
        {0, 2, 0, 3, 3, 2, 4, 2, 0},
        {2, 2, 3, 0, 3, 0, 5, 3, 2},
        {1, 4, 1, 5, 5, 4, 4, 2, 1},
        {4, 4, 1, 1, 5, 1, 5, 3, 4},
    };
    const u32 mode[6] = {0, 1, 1, 3, 1, 3};
    for (u32 s = 0; s < 6; ++s) {
        for (u32 e = 0; e < 9; ++e) {
            put(s);
            static u32 event;
            event = e == 8 ? 12 : e;
            in_pers([] { feat_rxmode_feed(event, 0, 0); });
            EXPECT_EQ(feat_rxmode_state(), next[s][e]) << "state " << s << " event " << e;
            EXPECT_EQ(feat_rxmode_get_mode(), mode[next[s][e]]) << "state " << s << " event " << e;
        }
    }
}

TEST_F(FeatRxmodeTest, UserFunction10GivesItsModeToCallControlAndItsTimerEndsIt) {
    g_config[0x32] = 10;  // s
    g_config[0x0F] = 1;   // the timed mode is 2
    in_pers([] { feat_rxmode_network_changed(0); });  // the first load reads the duration
    g_pers.clear();
    in_pers([] { feat_rxmode_start(1); });
    EXPECT_EQ(feat_rxmode_state(), 2u);
    EXPECT_EQ(reports(), (std::vector<u32>{2}));
    EXPECT_EQ(feat_get_rxmode(), 2u);  // call control's copy
    EXPECT_EQ(ui_events(), (std::vector<std::vector<u32>>{{9, 1, 0, 0}, {10, 0, 0, 1}}));
    g_pers.clear();
    advance_ms(10020);
    run();
    EXPECT_EQ(feat_rxmode_state(), 0u);
    EXPECT_EQ(feat_get_rxmode(), 0u);
    EXPECT_EQ(ui_events(), (std::vector<std::vector<u32>>{{10, 1, 2, 1}}));  // by the timer
    EXPECT_EQ(reports(), (std::vector<u32>{0}));
}

TEST_F(FeatRxmodeTest, UserFunction9DuringUserFunction10StopsTheTimerAndItsReleaseGoesToTheBase) {
    g_config[0x32] = 10;
    in_pers([] {
        feat_rxmode_network_changed(0);
        feat_rxmode_start(1);
    });
    EXPECT_NE(feat_rxmode_timer_remaining_for_tests(), 0u);
    in_pers([] { feat_rxmode_fn9_press(); });
    EXPECT_EQ(feat_rxmode_state(), 3u);
    EXPECT_EQ(feat_get_rxmode(), 3u);
    EXPECT_EQ(feat_rxmode_timer_remaining_for_tests(), 0u);
    in_pers([] { feat_rxmode_release(1); });
    EXPECT_EQ(feat_rxmode_state(), 0u);
    EXPECT_EQ(feat_get_rxmode(), 0u);
}

TEST_F(FeatRxmodeTest, TheGatePausesTheTimerAndItResumesWithTheRemainingTimeOrAfresh) {
    g_config[0x32] = 10;
    for (u32 timer_mode : {0u, 1u}) {
        g_config[0x10] = timer_mode;
        in_pers([] {
            feat_rxmode_init();
            feat_rxmode_network_changed(0);  // the first load reads the timer's settings
            feat_rxmode_start(1);
        });
        ASSERT_NE(g_gate, nullptr);
        advance_ms(4000);
        run();
        g_gate(1);  // the receive-audio gate is busy
        run();
        EXPECT_EQ(feat_rxmode_gate_busy(), 1);
        EXPECT_EQ(feat_rxmode_timer_remaining_for_tests(), 0u);
        advance_ms(30000);  // a paused timer does not run out
        run();
        EXPECT_EQ(feat_rxmode_state(), 2u);
        g_gate(0);
        run();
        const u32 left = feat_rxmode_timer_remaining_for_tests();
        if (timer_mode == 0) {
            EXPECT_NEAR(left, 6000, 50);
        } else {
            EXPECT_NEAR(left, 10000, 50);
        }
        advance_ms(left + 20);
        run();
        EXPECT_EQ(feat_rxmode_state(), 0u);
    }
}

TEST_F(FeatRxmodeTest, ANetworkWithTheBaseOptionGivesItsModeWithoutAKey) {
    g_config[0x0B] = 1;  // base on
    g_config[0x0C] = 1;  // base mode 2
    in_pers([] { feat_rxmode_network_changed(3); });
    EXPECT_EQ(feat_rxmode_state(), 1u);
    EXPECT_EQ(feat_get_rxmode(), 2u);
    // A network without the option forces the base off.
    g_config.erase(0x0B);
    in_pers([] { feat_rxmode_network_changed(4); });
    EXPECT_EQ(feat_rxmode_state(), 0u);
    EXPECT_EQ(feat_get_rxmode(), 0u);
}

// The service side's steps: an unusable scan list only recomputes the mode, and the return
// home re-applies the base option; neither ends the user's timed mode.
TEST_F(FeatRxmodeTest, TheListAndReturnStepsKeepTheUserFunctionAndFollowTheBaseOption) {
    in_pers([] { feat_rxmode_after_return(); });
    EXPECT_EQ(feat_rxmode_state(), 0u) << "before the first network load nothing moves";
    EXPECT_TRUE(g_pers.empty());

    g_config[0x0B] = 1;   // base on, base mode 1
    g_config[0x32] = 10;  // a 10 s timed mode
    in_pers([] { feat_rxmode_network_changed(0); });
    in_pers([] { feat_rxmode_start(1); });
    ASSERT_EQ(feat_rxmode_state(), 4u);
    ASSERT_EQ(feat_get_rxmode(), 1u);

    g_config[0x0F] = 1;  // the timed mode is now 2: only a recompute shows it
    g_pers.clear();
    in_pers([] { feat_rxmode_on_list(0); });
    EXPECT_EQ(feat_rxmode_state(), 4u);
    EXPECT_EQ(feat_get_rxmode(), 2u);
    EXPECT_EQ(reports(), std::vector<u32>{2});
    g_pers.clear();
    in_pers([] { feat_rxmode_on_list(0); });
    EXPECT_TRUE(reports().empty()) << "unchanged and not asked to notify";
    in_pers([] { feat_rxmode_on_list(1); });
    EXPECT_EQ(reports(), std::vector<u32>{2}) << "notify posts it again";

    g_config.erase(0x0B);  // the home network has no base option
    in_pers([] { feat_rxmode_after_return(); });
    EXPECT_EQ(feat_rxmode_state(), 2u) << "the base goes, the timed mode stays";
    g_config[0x0B] = 1;
    in_pers([] { feat_rxmode_after_return(); });
    EXPECT_EQ(feat_rxmode_state(), 4u);
    EXPECT_GT(feat_rxmode_timer_remaining_for_tests(), 0u) << "the timer was not touched";
}

TEST_F(FeatRxmodeTest, TheNetworkKindClassesAndTheChangeMessage) {
    const u32 kinds[][2] = {{1, 0}, {2, 2}, {3, 7}, {4, 4}, {5, 7}, {6, 6}, {0, 7}, {9, 7}};
    for (const auto &k : kinds) {
        EXPECT_EQ(feat_net_kind_class_of(k[0]), k[1]) << k[0];
    }
    u16 net = 9;
    EXPECT_EQ(feat_get_current_network(&net), 0);
    EXPECT_EQ(net, 0);
    in_pers([] { feat_set_current_network(1, 0); });  // the first: no message
    in_pers([] { feat_set_current_network(1, 0); });  // unchanged: no message
    u32 changes = 0;
    for (const Bytes &m : g_pers) {
        changes += id_of(m) == FEAT_CURNET_MSG_CHANGED ? 1 : 0;
    }
    EXPECT_EQ(changes, 0u);
    EXPECT_EQ(feat_get_current_network(&net), 1);
    in_pers([] { feat_invalidate_current_network(); });
    EXPECT_EQ(feat_get_current_network(&net), 0);
}

}  // namespace
