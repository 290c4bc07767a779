// tests/services/dreq_queue_test.cpp: the data request queue's chain: insertion by priority
// (a newcomer ahead of equal ones), removal of the head and of a middle request, the five slots
// with a sixth request refused before the chain is touched, the defaults of an empty slot and
// the bounds of a slot index.
#include "services/dreq_queue.h"

#include <gtest/gtest.h>

#include <vector>

#include "hooks/heap.h"
#include "platform/kernel/kernel.h"
#include "platform/libc/libc_heap.h"
#include "tests/runtime/fatal_text.h"
#include "tests/support/evlog_seen.h"

namespace {

class DreqQueueTest : public ::testing::Test {
  protected:
    void SetUp() override {
        kernel_init(KConfig{});
        libc_heap_init();
        mem_heap_init();
        evlog_test_clear();
        dreq_queue_reset();
    }
    void TearDown() override { kernel_shutdown(); }

    // A request of priority tagged with id in word 1.
    static u32 insert(u32 priority, u32 id) {
        DataRequest *r = dreq_alloc_record();
        r->priority = priority;
        r->word1 = id;
        return dreq_insert(r);
    }
    // The ids from the head down the chain.
    static std::vector<u32> chain() {
        std::vector<u32> ids;
        if (!dreq_head_present()) return ids;
        for (u32 i = dreq_get_head(); i != DREQ_NONE && ids.size() <= DREQ_SLOTS;
             i = dreq_get_next(i)) {
            ids.push_back(dreq_get_word1(i));
        }
        return ids;
    }
};

TEST_F(DreqQueueTest, InsertionOrdersByPriorityWithNewcomersAheadOfEqualOnes) {
    struct Case {
        const char *name;
        std::vector<u32> priorities;  // inserted in this order, ids 1, 2, ...
        std::vector<u32> chain;
    };
    const Case cases[] = {
        {"equal priority: the later first", {3, 8, 8}, {3, 2, 1}},
        {"lower than all: at the end", {8, 6, 3}, {1, 2, 3}},
        {"between: before the first not higher", {3, 10, 8, 6, 8}, {2, 5, 3, 4, 1}},
        {"higher than the head: new head", {3, 6, 12}, {3, 2, 1}},
    };
    for (const Case &k : cases) {
        dreq_queue_reset();
        for (u32 i = 0; i < k.priorities.size(); ++i) {
            EXPECT_EQ(insert(k.priorities[i], i + 1), i) << k.name;  // lowest free slot
        }
        EXPECT_EQ(chain(), k.chain) << k.name;
    }
}

TEST_F(DreqQueueTest, RemovingTheHeadOrAMiddleRequestRelinksTheChain) {
    insert(3, 1);                        // slot 0, the base
    insert(8, 2);                        // slot 1
    const u32 middle = insert(6, 3);     // slot 2
    insert(10, 4);                       // slot 3
    ASSERT_EQ(chain(), (std::vector<u32>{4, 2, 3, 1}));
    dreq_set_active(middle);
    dreq_remove(middle);
    EXPECT_EQ(dreq_get_active(), DREQ_NONE);
    EXPECT_EQ(chain(), (std::vector<u32>{4, 2, 1}));
    dreq_remove(dreq_get_head());
    EXPECT_EQ(chain(), (std::vector<u32>{2, 1}));
    EXPECT_EQ(dreq_head_priority(), 8u);
    // The freed slot is the first taken again.
    EXPECT_EQ(insert(7, 5), middle);
    EXPECT_EQ(chain(), (std::vector<u32>{2, 5, 1}));
    dreq_remove(middle);  // an empty slot afterwards: nothing
    dreq_remove(middle);
    EXPECT_EQ(chain(), (std::vector<u32>{2, 1}));
}

TEST_F(DreqQueueTest, ASixthRequestIsRefusedBeforeTheChainIsTouched) {
    for (u32 id = 1; id <= DREQ_SLOTS; ++id) insert(id == 1 ? 3 : 8, id);
    const std::vector<u32> before = chain();
    DataRequest *sixth = dreq_alloc_record();
    sixth->priority = 12;
    EXPECT_FALSE(dreq_slot_free());
    EXPECT_EQ(dreq_insert(sixth), DREQ_NONE);
    EXPECT_EQ(chain(), before);
    EXPECT_EQ(dreq_slot_alloc(sixth), DREQ_NONE);
    EXPECT_TRUE(evlog_test_seen(DREQ_EVLOG_QUEUE_FULL));
    mem_free(sixth);  // still the caller's
}

TEST_F(DreqQueueTest, AnEmptySlotAnswersItsDefaultsAndIgnoresSetters) {
    const u32 e = 2;
    dreq_set_state(e, 6);
    dreq_set_target(e, 9);
    dreq_set_linked(e, 1);
    dreq_count_attempt(e);
    dreq_mark_interrupted(e);
    dreq_set_started_reported(e);
    EXPECT_EQ(dreq_head_present(), 0);
    EXPECT_EQ(dreq_is_valid(e), 0);
    EXPECT_EQ(dreq_is_valid(7), 0);  // no fault for a large index here
    EXPECT_EQ(dreq_get_type(e), DREQ_TYPE_NONE);
    EXPECT_EQ(dreq_head_type(), DREQ_TYPE_NONE);
    EXPECT_EQ(dreq_get_word1(e), 12u);
    EXPECT_EQ(dreq_get_word2(e), 8u);
    EXPECT_EQ(dreq_get_target(e), 0xFFFF);
    EXPECT_EQ(dreq_get_target2(e), 0xFFFF);
    EXPECT_EQ(dreq_get_next(e), DREQ_NONE);
    EXPECT_EQ(dreq_get_linked(e), DREQ_NONE);
    EXPECT_EQ(dreq_get_state(e), 0u);
    EXPECT_EQ(dreq_get_priority(e), 0u);
    EXPECT_EQ(dreq_started_reported(e), 1);
    EXPECT_EQ(dreq_attempts_used_up(e), 0);
    EXPECT_EQ(dreq_is_client(e), 0);
    EXPECT_EQ(dreq_is_base(e), 0);
    EXPECT_EQ(dreq_get_ops(e), nullptr);
    EXPECT_EQ(dreq_get_failed_hook(e), nullptr);
    EXPECT_EQ(dreq_get_active(), DREQ_NONE);
    EXPECT_EQ(dreq_get_return_index(), DREQ_NONE);
    EXPECT_EQ(dreq_get_starting(), DREQ_NONE);
}

TEST_F(DreqQueueTest, AccessorsReadAndChangeTheRequestInTheirSlot) {
    static u32 interrupted_slot;
    static const DataRequestOps ops = {nullptr, nullptr,
                                       [](u32 slot, u32, u32) { interrupted_slot = slot; },
                                       nullptr, nullptr};
    DataRequest *r = dreq_alloc_record();
    EXPECT_EQ(r->linked, DREQ_NONE);
    r->priority = 3;
    r->base = 1;
    r->type = DREQ_TYPE_LIST;
    r->list_mode = 0;
    r->list_extra = 0;
    r->ops = &ops;
    const u32 i = dreq_insert(r);
    EXPECT_EQ(dreq_head_is_base(), 1);
    EXPECT_EQ(dreq_head_is_client(), 0);
    EXPECT_EQ(dreq_list_plain(i), 1);
    EXPECT_EQ(dreq_list_mode_is_0(i), 1);
    EXPECT_EQ(dreq_started_reported(i), 0);
    for (int n = 0; n < 3; ++n) dreq_count_attempt(i);
    EXPECT_EQ(dreq_attempts_used_up(i), 1);
    dreq_clear_attempts(i);
    EXPECT_EQ(dreq_attempts_used_up(i), 0);
    interrupted_slot = DREQ_NONE;
    dreq_mark_interrupted(i);
    EXPECT_EQ(interrupted_slot, i);
    EXPECT_EQ(dreq_was_interrupted(i), 1);
    EXPECT_EQ(dreq_get_finished_hook(i), nullptr);
}

TEST_F(DreqQueueTest, ASlotIndexAboveFourIsFatal) {
    EXPECT_EXIT(dreq_get_state(5), testing::ExitedWithCode(EXIT_FATAL), fatal_text(5, 5));
    EXPECT_EXIT(dreq_set_target(9, 1), testing::ExitedWithCode(EXIT_FATAL), fatal_text(9, 5));
}

}  // namespace
