// tests/features/feat_power_test.cpp: the power-down sequence in the PERS task, in simulated
// time, with the CP task as a stand-in that answers 0x184D with 0x0C3A (or stays silent), the
// storage flush and the final action as stand-ins: the hooks' count, step 7 once, the CP step
// once, the head's report, the 5,000 ms timer and its bounded flush, and the kinds.
#include "features/feat_power.h"

#include <cstring>
#include <vector>

#include "board/platform_table.h"
#include "runtime/message.h"
#include "tests/board/board_layer_fixture.h"

namespace {

struct World {
    bool cp_answers = true;
    bool flush_completes = true;
    std::vector<u8> cp_power_down;  // byte 8 of each 0x184D
    std::vector<u32> finals;        // kinds of the final actions taken
    u64 final_ms = 0;
    u32 flushes = 0;
    std::vector<int> hook_calls;    // order of the hooks' calls
    FeatShutdownDone dones[FEAT_SHUTDOWN_HOOKS] = {};
};
World *w;

template <int N>
void hook(FeatShutdownDone done) {
    w->hook_calls.push_back(N);
    w->dones[N] = done;
}
template <int N>
void hook_done_at_once(FeatShutdownDone done) {
    w->hook_calls.push_back(N);
    done(0);
}

class FeatPowerTest : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        board_platforms_init();
        world_ = World{};
        w = &world_;
        feat_shutdown_test_reset();
        feat_shutdown_set_ops({});
        feat_shutdown_set_test_hooks(
            {.final_action =
                 [](u32 kind) {
                     w->finals.push_back(kind);
                     w->final_ms = sys_time_ms();
                 },
             .storage_flush =
                 [](void (*done)(void)) {
                     ++w->flushes;
                     if (w->flush_completes) {
                         done();
                     }
                 }});
        task_create(TASK_PERS, [](TaskMessage *m) {
            if (m->id == FEAT_MSG_SHUTDOWN) {
                u32 kind = 0;
                std::memcpy(&kind, reinterpret_cast<u8 *>(m) + 12, 4);
                feat_shutdown_begin(__builtin_bswap32(kind));
                return;
            }
            feat_pers_powerdown_handler(m);
        });
        task_create(TASK_CP, [](TaskMessage *m) {
            if (m->id == FEAT_MSG_CP_POWER_DOWN) {
                w->cp_power_down.push_back(reinterpret_cast<u8 *>(m)[8]);
                if (w->cp_answers) {
                    msg_send_byte(TASK_PERS, FEAT_NOTE_CP_DOWN, 0);
                }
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
        start_ms_ = sys_time_ms();
    }
    void TearDown() override {
        feat_shutdown_test_reset();
        BoardLayerTest::TearDown();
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
    static void head_done(u8 node, u8 flag) {
        alignas(8) u8 m[16] = {};
        const TaskMessage head{sizeof m, FEAT_MSG_HEAD_DONE, MSG_KIND_INLINE};
        std::memcpy(m, &head, sizeof head);
        m[10] = node;
        m[12] = flag;
        msg_send_copy(TASK_PERS, reinterpret_cast<const TaskMessage *>(m));
        run();
    }
    u64 since_start() const { return w->final_ms - start_ms_; }

    World world_;
    u64 start_ms_ = 0;
};

TEST_F(FeatPowerTest, SixHooksThatFinishAtOnceLeadToOneAudioStepAndTheHeadEndsIt) {
    in_pers([] {
        EXPECT_EQ(feat_add_shutdown_hook(hook_done_at_once<0>), 1u);
        EXPECT_EQ(feat_add_shutdown_hook(hook_done_at_once<1>), 1u);
        EXPECT_EQ(feat_add_shutdown_hook(hook_done_at_once<2>), 1u);
        EXPECT_EQ(feat_add_shutdown_hook(hook_done_at_once<3>), 1u);
        EXPECT_EQ(feat_add_shutdown_hook(hook_done_at_once<4>), 1u);
        EXPECT_EQ(feat_add_shutdown_hook(hook_done_at_once<5>), 1u);
    });
    feat_post_shutdown(FEAT_SHUTDOWN_RESTART);
    run();
    EXPECT_EQ(w->hook_calls, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    FeatShutdownView v = feat_shutdown_view();
    EXPECT_EQ(v.audio_steps, 1u);
    EXPECT_EQ(v.outstanding, 0u);
    ASSERT_EQ(w->cp_power_down, std::vector<u8>{0});
    EXPECT_EQ(v.cp_steps, 1u);
    EXPECT_EQ(w->flushes, 1u);
    EXPECT_TRUE(w->finals.empty());  // the head has not reported yet
    // A report of another slot sets its bit only; the own node's flag ends the sequence.
    head_done(board_local_platform(), 0);
    EXPECT_TRUE(w->finals.empty());
    head_done(board_local_platform(), 1);
    EXPECT_EQ(w->finals, std::vector<u32>{FEAT_SHUTDOWN_RESTART});
    EXPECT_LT(since_start(), 100u);
    // A registration after the start is refused; the timer takes no second final action.
    in_pers([] { EXPECT_EQ(feat_add_shutdown_hook(hook<0>), 0u); });
    advance_ms(8'000);
    EXPECT_EQ(w->finals.size(), 1u);
}

TEST_F(FeatPowerTest, HooksFinishingInAnyOrderOrTwiceRunStepSevenOnce) {
    in_pers([] {
        feat_add_shutdown_hook(hook<0>);
        feat_add_shutdown_hook(hook<1>);
        feat_add_shutdown_hook(hook<2>);
    });
    feat_post_shutdown(FEAT_SHUTDOWN_HOLD);
    run();
    EXPECT_EQ(feat_shutdown_view().audio_steps, 0u);
    w->dones[2](0);
    run();
    w->dones[0](0);
    run();
    EXPECT_EQ(feat_shutdown_view().audio_steps, 0u);
    w->dones[1](0);
    w->dones[1](0);  // a hook that reports twice
    w->dones[2](0);
    run();
    EXPECT_EQ(feat_shutdown_view().audio_steps, 1u);
    EXPECT_EQ(w->cp_power_down.size(), 1u);
    EXPECT_EQ(w->flushes, 1u);
}

TEST_F(FeatPowerTest, WithoutTheHeadTheTimerTakesTheFinalActionAfterFiveSeconds) {
    feat_post_shutdown(FEAT_SHUTDOWN_OFF);
    run();
    ASSERT_EQ(w->cp_power_down, std::vector<u8>{1});  // kind 0 erases the overrides
    advance_ms(FEAT_SHUTDOWN_TIMER_MS - 100);
    EXPECT_TRUE(w->finals.empty());
    advance_ms(200);
    EXPECT_EQ(w->finals, std::vector<u32>{FEAT_SHUTDOWN_OFF});
    EXPECT_NEAR(static_cast<double>(since_start()), FEAT_SHUTDOWN_TIMER_MS, 30);
    EXPECT_EQ(w->flushes, 1u);  // the CP step's flush; the timer's path found it done
    EXPECT_TRUE(recorded(FEAT_POWER_EVLOG_TIMER));
}

TEST_F(FeatPowerTest, AHookThatNeverFinishesStillGetsTheStorageFlushedBeforeTheFinalAction) {
    in_pers([] { feat_add_shutdown_hook(hook<0>); });
    feat_post_shutdown(FEAT_SHUTDOWN_RESTART);
    run();
    EXPECT_EQ(feat_shutdown_view().audio_steps, 0u);
    EXPECT_EQ(w->flushes, 0u);
    advance_ms(FEAT_SHUTDOWN_TIMER_MS + 50);
    EXPECT_EQ(w->flushes, 1u);
    EXPECT_EQ(w->finals, std::vector<u32>{FEAT_SHUTDOWN_RESTART});
    EXPECT_TRUE(w->cp_power_down.empty());  // the audio and CP steps were passed over
}

TEST_F(FeatPowerTest, AFlushThatNeverCompletesHoldsTheTimersFinalActionOnlyForItsBound) {
    w->cp_answers = false;
    w->flush_completes = false;
    feat_post_shutdown(FEAT_SHUTDOWN_LOOP);
    run();
    advance_ms(FEAT_SHUTDOWN_TIMER_MS + 50);
    EXPECT_EQ(w->flushes, 1u);
    EXPECT_TRUE(w->finals.empty());
    advance_ms(FEAT_SHUTDOWN_FLUSH_MS);
    EXPECT_EQ(w->finals, std::vector<u32>{FEAT_SHUTDOWN_LOOP});
    EXPECT_TRUE(recorded(FEAT_POWER_EVLOG_FLUSH_LATE));
}

TEST_F(FeatPowerTest, KindsThreeAndFiveAndRequestsWhileRunning) {
    // Kind 3 calls no hook and still reaches the CP step and the final action.
    in_pers([] { feat_add_shutdown_hook(hook<0>); });
    feat_post_shutdown(FEAT_SHUTDOWN_NO_HOOKS);
    run();
    EXPECT_TRUE(w->hook_calls.empty());
    EXPECT_EQ(w->cp_power_down.size(), 1u);
    // A request of kind 0 while kind 3 runs is ignored.
    feat_post_shutdown(FEAT_SHUTDOWN_OFF);
    run();
    EXPECT_EQ(feat_shutdown_view().kind, FEAT_SHUTDOWN_NO_HOOKS);
    advance_ms(FEAT_SHUTDOWN_TIMER_MS + 50);
    EXPECT_EQ(w->finals, std::vector<u32>{FEAT_SHUTDOWN_NO_HOOKS});

    // Kind 5 only marks the start; kind 1 after it runs the whole sequence.
    feat_shutdown_test_reset();
    *w = World{};
    feat_shutdown_set_test_hooks({.final_action = [](u32 kind) { w->finals.push_back(kind); },
                                  .storage_flush = [](void (*done)(void)) { done(); }});
    EXPECT_EQ(feat_shutdown_started(), 0u);
    feat_post_shutdown(FEAT_SHUTDOWN_MARK);
    run();
    EXPECT_EQ(feat_shutdown_started(), 1u);
    EXPECT_TRUE(w->cp_power_down.empty());
    feat_post_shutdown(FEAT_SHUTDOWN_RESTART);
    run();
    EXPECT_EQ(w->cp_power_down.size(), 1u);
    // A second 0x0C3A does not flush again.
    msg_send_byte(TASK_PERS, FEAT_NOTE_CP_DOWN, 0);
    run();
    EXPECT_EQ(feat_shutdown_view().cp_steps, 1u);
    EXPECT_EQ(feat_shutdown_view().flushes, 1u);
}

TEST_F(FeatPowerTest, TheRestartRequestIsOneShotAndHeldWhileBlocked) {
    feat_shutdown_set_blocked(true);
    feat_request_shutdown();
    run();
    EXPECT_EQ(feat_shutdown_started(), 0u);
    feat_shutdown_set_blocked(false);
    feat_request_shutdown();
    run();
    EXPECT_EQ(feat_shutdown_view().kind, FEAT_SHUTDOWN_RESTART);
    EXPECT_EQ(feat_shutdown_started(), 1u);
}

using FeatPowerDeathTest = FeatPowerTest;
TEST_F(FeatPowerDeathTest, ASeventhHookIsFatal) {
    EXPECT_EXIT(
        {
            in_pers([] {
                for (int i = 0; i < 7; ++i) {
                    feat_add_shutdown_hook(hook<0>);
                }
            });
        },
        testing::ExitedWithCode(4), "");
}

}  // namespace
