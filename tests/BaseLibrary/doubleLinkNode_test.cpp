// tests/BaseLibrary/doubleLinkNode_test.cpp: the intrusive list: its sanity walk at the limits,
// unlinking, and the fatal end of a caller that meets a broken list.
#include "BaseLibrary/doubleLinkNode.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tests/platform/kernel/kernel_fixture.h"
#include "tests/runtime/fatal_text.h"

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

// The fatal path needs the kernel (it masks interrupts first), as every firmware context has it.
class DoubleLinkNodeDeath : public KernelTest {};

TEST_F(DoubleLinkNodeDeath, RemovingASelfLinkedNodeFailsTheAssertion) {
    doubleLinkNode head;
    doubleLinkNode_Init(&head);
    EXPECT_EXIT(doubleLinkNode_Remove(&head), testing::ExitedWithCode(EXIT_FATAL),
                "BaseLibrary/doubleLinkNode:158: doubleLinkNode_Remove: Assertion `node->next != "
                "node' failed.\n" + fatal_text(158, 0));
    doubleLinkNode odd{};
    doubleLinkNode other{};
    odd.next = &other;
    odd.prev = &odd;
    EXPECT_EXIT(doubleLinkNode_Remove(&odd), testing::ExitedWithCode(EXIT_FATAL),
                "BaseLibrary/doubleLinkNode:159.*node->prev != node.*\n" + fatal_text(159, 0));
}

TEST_F(DoubleLinkNodeDeath, ABrokenListIsFatalWithTheText) {
    doubleLinkNode head;
    std::vector<Item> items(3);
    link_by_hand(&head, items);
    items[1].link.prev = &head;
    Item extra{9, {}};
    EXPECT_EXIT(doubleLinkNode_Append(&head, &extra.link), testing::ExitedWithCode(EXIT_FATAL),
                "current->prev == previous\n" + fatal_text(0, 0));
}

class DoubleLinkNodeThreads : public KernelTest {};

// A thread that meets a broken list ends in the fatal path: the operation never returns.
TEST_F(DoubleLinkNodeThreads, ABrokenListInAThreadIsFatal) {
    doubleLinkNode head;
    std::vector<Item> items(3);
    link_by_hand(&head, items);
    items[2].link.prev = &items[0].link;
    Item extra{9, {}};
    EXPECT_EXIT(
        {
            spawn("victim", 5, [&] {
                doubleLinkNode_Append(&head, &extra.link);
                std::fputs("returned\n", stderr);
            });
            kernel_advance_ms(100);
        },
        testing::ExitedWithCode(EXIT_FATAL), "current->prev == previous\n" + fatal_text(0, 0));
}

}  // namespace
