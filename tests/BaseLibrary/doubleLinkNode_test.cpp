// tests/BaseLibrary/doubleLinkNode_test.cpp: the intrusive list: its sanity walk at the limits,
// unlinking, and what happens to a caller that meets a broken list.
#include "BaseLibrary/doubleLinkNode.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "tests/platform/kernel/kernel_fixture.h"

namespace {

struct Item {
    int value;
    doubleLinkNode link;
};

// A list of n items linked by hand, so that lists past the limit can be built.
void link_by_hand(doubleLinkNode *head, std::vector<Item> &items) {
    doubleLinkNode *prev = head;
    for (Item &it : items) {
        it.link.prev = prev;
        prev->next = &it.link;
        prev = &it.link;
    }
    prev->next = head;
    head->prev = prev;
}

std::vector<int> values(doubleLinkNode *head) {
    std::vector<int> out;
    for (doubleLinkNode *n = head->next; n != head; n = n->next) {
        out.push_back(doubleLinkNode_Entry<Item>(n, offsetof(Item, link))->value);
    }
    return out;
}

TEST(DoubleLinkNode, EmptyAndSingleNodeLists) {
    doubleLinkNode head;
    doubleLinkNode_Init(&head);
    EXPECT_EQ(head.next, &head);
    EXPECT_EQ(head.prev, &head);
    EXPECT_NE(doubleLinkNode_IsEmpty(&head), 0);
    EXPECT_EQ(doubleLinkNode_Count(&head), 0u);
    EXPECT_EQ(doubleLinkNode_Check(&head), nullptr);

    Item one{7, {}};
    doubleLinkNode_Append(&head, &one.link);
    EXPECT_EQ(doubleLinkNode_IsEmpty(&head), 0);  // its next is the node
    EXPECT_EQ(doubleLinkNode_Count(&head), 1u);
    EXPECT_EQ(values(&head), std::vector<int>{7});
}

TEST(DoubleLinkNode, WalkAcceptsNinetyNineNodesAndRefusesAHundred) {
    struct Case {
        size_t nodes;
        const char *expected;  // null: sound
        u32 count;
    };
    const Case cases[] = {
        {98, nullptr, 98},
        {99, nullptr, 99},
        {100, "count != DOUBLE_LINK_NODE_MAX_LIST", 100},
        {150, "count != DOUBLE_LINK_NODE_MAX_LIST", 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.nodes);
        doubleLinkNode head;
        std::vector<Item> items(c.nodes);
        link_by_hand(&head, items);
        const char *text = doubleLinkNode_Check(&head);
        if (c.expected == nullptr) {
            EXPECT_EQ(text, nullptr);
        } else {
            ASSERT_NE(text, nullptr);
            EXPECT_STREQ(text, c.expected);
        }
        EXPECT_EQ(doubleLinkNode_Count(&head), c.count);
    }
}

TEST(DoubleLinkNode, WalkFindsAWrongBackLinkAnywhere) {
    for (size_t broken = 0; broken < 5; ++broken) {
        SCOPED_TRACE(broken);
        doubleLinkNode head;
        std::vector<Item> items(5);
        link_by_hand(&head, items);
        doubleLinkNode stray{};
        items[broken].link.prev = &stray;
        ASSERT_NE(doubleLinkNode_Check(&head), nullptr);
        EXPECT_STREQ(doubleLinkNode_Check(&head), "current->prev == previous");
    }
    doubleLinkNode head;
    std::vector<Item> items(3);
    link_by_hand(&head, items);
    head.prev = &items[0].link;  // the head's own back link is walked last
    EXPECT_STREQ(doubleLinkNode_Check(&head), "current->prev == previous");
}

TEST(DoubleLinkNode, AppendKeepsOrderAndRemoveUnlinksFromAnyPlace) {
    doubleLinkNode head;
    doubleLinkNode_Init(&head);
    std::array<Item, 4> items{{{1, {}}, {2, {}}, {3, {}}, {4, {}}}};
    for (Item &it : items) {
        doubleLinkNode_Append(&head, &it.link);
    }
    EXPECT_EQ(values(&head), (std::vector<int>{1, 2, 3, 4}));
    doubleLinkNode_Remove(&items[1].link);  // middle
    EXPECT_EQ(values(&head), (std::vector<int>{1, 3, 4}));
    doubleLinkNode_Remove(&items[3].link);  // last: the head's prev moves back
    EXPECT_EQ(head.prev, &items[2].link);
    doubleLinkNode_Remove(&items[0].link);  // first
    EXPECT_EQ(values(&head), std::vector<int>{3});
    doubleLinkNode_Remove(&items[2].link);
    EXPECT_NE(doubleLinkNode_IsEmpty(&head), 0);
    EXPECT_EQ(doubleLinkNode_Check(&head), nullptr);
}

TEST(DoubleLinkNodeDeath, RemovingASelfLinkedNodeFailsTheAssertion) {
    doubleLinkNode head;
    doubleLinkNode_Init(&head);
    EXPECT_DEATH(doubleLinkNode_Remove(&head),
                 "BaseLibrary/doubleLinkNode:158.*node->next != node");
    doubleLinkNode odd{};
    doubleLinkNode other{};
    odd.next = &other;
    odd.prev = &odd;
    EXPECT_DEATH(doubleLinkNode_Remove(&odd), "BaseLibrary/doubleLinkNode:159.*node->prev != node");
}

TEST(DoubleLinkNodeDeath, ABrokenListOutsideAThreadEndsTheProcessWithTheText) {
    doubleLinkNode head;
    std::vector<Item> items(3);
    link_by_hand(&head, items);
    items[1].link.prev = &head;
    Item extra{9, {}};
    EXPECT_DEATH(doubleLinkNode_Append(&head, &extra.link), "current->prev == previous");
}

class DoubleLinkNodeThreads : public KernelTest {};

// A thread that meets a broken list stops for good; the other threads go on.
TEST_F(DoubleLinkNodeThreads, ABrokenListHaltsOnlyTheCallingThread) {
    doubleLinkNode head;
    std::vector<Item> items(3);
    link_by_hand(&head, items);
    items[2].link.prev = &items[0].link;
    Item extra{9, {}};
    bool returned = false;
    int other_runs = 0;
    spawn("victim", 5, [&] {
        doubleLinkNode_Append(&head, &extra.link);
        returned = true;
    });
    spawn("other", 6, [&] {
        for (int i = 0; i < 3; ++i) {
            ++other_runs;
            kthread_delay(1);
        }
    });
    testing::internal::CaptureStderr();
    kernel_advance_ms(100);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(returned);
    EXPECT_EQ(other_runs, 3);
    EXPECT_NE(err.find("current->prev == previous"), std::string::npos);
}

}  // namespace
