// tests/runtime/svcfw_test.cpp: the service-request framework between a client task (CP) and
// a service task (PERS) in simulated time: lazy binding, calls both ways, closing from either
// side while messages are in flight, and the time-out timer. Every test ends with the heap where
// it began: no request, object or timer outlives its last message.
#include "runtime/svcfw.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/evlog.h"
#include "tests/runtime/task_fixture.h"

namespace {

constexpr u32 CLIENT = TASK_CP;
constexpr u32 SERVICE = TASK_PERS;

// What the tasks saw, in order; each entry names the task it ran in.
struct World {
    std::vector<std::string> log;
    SvcfwNode root;
    SvcfwNode child;
    SvcfwObject root_object;  // caller storage on the service side
    int factories = 0;
    SvcfwTimerHandle timer;
    u64 callback_tick = 0;
};
World *g;

std::string in_task(const std::string &what) {
    return what + "@" + (task_current() == CLIENT ? "client" : task_current() == SERVICE ? "service" : "?");
}

void ignore(TaskMessage *) {}

// --- the service side

void service_handler(SvcfwObject *object, void *payload) {
    const u32 value = *static_cast<u32 *>(payload);
    g->log.push_back(in_task("call " + std::to_string(value)));
    auto *answer = static_cast<u32 *>(svcfw_alloc_call(object->request, sizeof(u32)));
    *answer = value * 10;
    svcfw_post(object->request);
}

void child_service_handler(SvcfwObject *object, void *payload) {
    const bool parent_ok = svcfw_get_parent_object(object) == &g->root_object;
    g->log.push_back(in_task(std::string("child call, parent ") + (parent_ok ? "ok" : "wrong")));
}

void root_destructor(SvcfwObject *object) {
    g->log.push_back(in_task(object == &g->root_object ? "root destroyed" : "wrong destroyed"));
}

SvcfwObject *root_factory(SvcfwRequest *request) {
    ++g->factories;
    g->log.push_back(in_task("root bound"));
    return svcfw_object_init(&g->root_object, request, root_destructor, service_handler);
}

SvcfwObject *child_factory(SvcfwRequest *request) {
    ++g->factories;
    g->log.push_back(in_task("child bound"));
    return svcfw_object_new(request, child_service_handler);
}

SvcfwObject *busy_factory(SvcfwRequest *request) {
    ++g->factories;
    return svcfw_object_new(request, svcfw_object_close_3);
}

// --- the client side

void client_handler(SvcfwNode *node, void *payload) {
    const u32 *words = static_cast<u32 *>(payload);
    if (words[1] == SVCFW_CLOSE_MARK) {
        g->log.push_back(in_task("closed " + std::to_string(words[0])));
        return;
    }
    g->log.push_back(in_task(std::string(node == &g->root ? "root" : "child") + " answer " +
                             std::to_string(words[0])));
}

void call(SvcfwNode *node, u32 value) {
    *static_cast<u32 *>(svcfw_alloc_service_call(node, sizeof(u32))) = value;
    svcfw_post_service(node->request);
}

void open_root(SvcfwFactory factory) {
    svcfw_node_init(nullptr, &g->root, client_handler);
    svcfw_request_new(&g->root, SERVICE, factory);
}

class SvcfwTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        bind(CLIENT, ignore);
        bind(SERVICE, ignore);
        g = &world_;
        evlog_test_clear();
        blocks_at_start_ = live_blocks();
    }
    void TearDown() override {
        EXPECT_EQ(live_blocks(), blocks_at_start_) << "a record outlived its messages";
        TaskTest::TearDown();
    }
    // Runs fn in the client task and then everything that follows from it.
    static void in_client(void (*fn)(void *)) {
        msg_post_call(CLIENT, fn);
        run();
    }
    World world_;
    u32 blocks_at_start_ = 0;
};

using Log = std::vector<std::string>;

TEST_F(SvcfwTest, CallsTravelBothWaysAndCloseDestroysTheTreeInTheServiceTask) {
    in_client([](void *) {
        open_root(root_factory);
        call(&g->root, 1);
        svcfw_node_init(&g->root, &g->child, client_handler);
        svcfw_request_new(&g->child, SERVICE, child_factory);
        call(&g->child, 2);
    });
    // CP runs before PERS: the answer is handled as soon as it is posted.
    EXPECT_EQ(world_.log, (Log{"root bound@service", "call 1@service", "root answer 10@client",
                               "child bound@service", "child call, parent ok@service"}));
    world_.log.clear();
    in_client([](void *) {
        call(&g->root, 3);
        svcfw_node_close(&g->root);  // the child is closed too
        EXPECT_EQ(g->root.request, nullptr);
        EXPECT_EQ(g->child.request, nullptr);
        EXPECT_EQ(g->child.parent, nullptr);
    });
    // The call posted before the close finds the client gone: the object is destroyed instead.
    EXPECT_EQ(world_.log, (Log{"root destroyed@service"}));
    EXPECT_EQ(world_.factories, 2);
}

// A call posted and the node closed before the service handles it: the call destroys the
// object instead of delivering, and the request goes with the last message.
TEST_F(SvcfwTest, CloseWhileACallIsInFlight) {
    in_client([](void *) {
        open_root(root_factory);
        call(&g->root, 1);
    });
    ASSERT_EQ(world_.log, (Log{"root bound@service", "call 1@service", "root answer 10@client"}));
    world_.log.clear();
    in_client([](void *) {
        SvcfwRequest *request = g->root.request;
        call(&g->root, 2);
        svcfw_node_close(&g->root);
        EXPECT_EQ(request->owner, nullptr);
        EXPECT_EQ(request->service_calls, 2u);  // the call and the unbind
    });
    EXPECT_EQ(world_.log, (Log{"root destroyed@service"}));
}

TEST_F(SvcfwTest, AClientThatLeavesBeforeTheFirstCallNeverBinds) {
    in_client([](void *) {
        open_root(root_factory);
        call(&g->root, 1);
        svcfw_node_close(&g->root);
    });
    EXPECT_EQ(world_.factories, 0);
    EXPECT_TRUE(world_.log.empty());
}

TEST_F(SvcfwTest, AFirstCallUnderAnUnboundParentIsDropped) {
    in_client([](void *) {
        open_root(root_factory);
        svcfw_node_init(&g->root, &g->child, client_handler);
        svcfw_request_new(&g->child, SERVICE, child_factory);
        call(&g->child, 1);
    });
    EXPECT_EQ(world_.factories, 0);
    EXPECT_TRUE(world_.log.empty());
    in_client([](void *) { svcfw_node_close(&g->root); });
}

TEST_F(SvcfwTest, AServiceThatCannotTakeTheClientAnswersWithTheClosingNotice) {
    in_client([](void *) {
        open_root(busy_factory);
        call(&g->root, 1);
    });
    EXPECT_EQ(world_.log, (Log{"closed 3@client"}));
    EXPECT_EQ(world_.root.request->bound, nullptr);
    // Closing an unbound request frees it at once; no message goes to the service.
    in_client([](void *) { svcfw_node_close(&g->root); });
    EXPECT_EQ(world_.factories, 1);
}

TEST_F(SvcfwTest, ANodeWithARequestCannotGetASecond) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(in_client([](void *) {
                    open_root(root_factory);
                    svcfw_request_new(&g->root, SERVICE, root_factory);
                }),
                testing::ExitedWithCode(EXIT_FATAL), "fatal: ");
}

// --- the time-out timer

void on_timer(SvcfwTimerHandle *handle) {
    g->log.push_back(in_task("timer"));
    g->callback_tick = kclock_ticks();
}

TEST_F(SvcfwTest, TheTimerCallsBackInItsOwnTaskOnce) {
    static u64 started;
    in_client([](void *) {
        svcfw_timer_init(&g->timer, on_timer);
        started = kclock_ticks();
        svcfw_timer_start(&g->timer, 41);  // 5 ticks, plus one
    });
    kernel_advance_ms(200);
    EXPECT_EQ(world_.log, (Log{"timer@client"}));
    EXPECT_EQ(world_.callback_tick, started + 6);
    in_client([](void *) { svcfw_timer_cancel(&g->timer); });
    EXPECT_EQ(world_.timer.timer, nullptr);
}

TEST_F(SvcfwTest, AStoppedTimerStaysQuietAndZeroCallsBackAtOnce) {
    in_client([](void *) {
        svcfw_timer_init(&g->timer, on_timer);
        svcfw_timer_start(&g->timer, 30);
        svcfw_timer_stop(&g->timer);
    });
    kernel_advance_ms(200);
    EXPECT_TRUE(world_.log.empty());
    EXPECT_NE(world_.timer.timer, nullptr);  // stopped, not gone
    in_client([](void *) { svcfw_timer_start(&g->timer, 0); });
    EXPECT_EQ(world_.log, (Log{"timer@client"}));
    in_client([](void *) { svcfw_timer_cancel(&g->timer); });
}

// Cancelled while its expiry waits in the task's mailbox: the expiry frees the timer and the
// callback does not run.
TEST_F(SvcfwTest, CancelWhileAnExpiryIsQueued) {
    in_client([](void *) {
        svcfw_timer_init(&g->timer, on_timer);
        svcfw_timer_start(&g->timer, 20);
        SvcfwTimer *timer = g->timer.timer;
        kcpu_consume_ns(100'000'000);  // the task is busy while the alarm fires and posts
        EXPECT_EQ(timer->expiries_in_flight, 1u);
        svcfw_timer_cancel(&g->timer);
        EXPECT_EQ(g->timer.timer, nullptr);
    });
    kernel_advance_ms(100);
    EXPECT_TRUE(world_.log.empty());
}

TEST_F(SvcfwTest, OnlyTheOwningTaskMayStopItsTimer) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    in_client([](void *) {
        svcfw_timer_init(&g->timer, on_timer);
        svcfw_timer_start(&g->timer, 30);
    });
    EXPECT_EXIT(
        {
            msg_post_call(SERVICE, [](void *) { svcfw_timer_stop(&g->timer); });
            run();
        },
        testing::ExitedWithCode(EXIT_FATAL), fatal_text(CLIENT, SERVICE));
    in_client([](void *) { svcfw_timer_cancel(&g->timer); });
}

}  // namespace
