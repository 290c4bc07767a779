// BaseLibrary/doubleLinkNode.cpp
// The C library's assertion routine is declared only without NDEBUG; the assertions of
// doubleLinkNode_Remove hold in every build.
#undef NDEBUG
#include <assert.h>

#include "BaseLibrary/doubleLinkNode.h"

#include <cstdio>
#include <cstdlib>

#include "platform/kernel/kernel.h"

// The assertions of doubleLinkNode_Remove report this file name and these lines, whatever the
// build's NDEBUG setting: the crash reports of the radio name them so.
static constexpr const char *DLN_ASSERT_FILE = "BaseLibrary/doubleLinkNode";
static constexpr unsigned DLN_ASSERT_LINE_NEXT = 158;
static constexpr unsigned DLN_ASSERT_LINE_PREV = 159;

// A list that fails its walk stops the calling thread: the text goes to the standard error
// stream and the thread never runs again, as on the board where it spins for ever.
[[noreturn]] static void dln_halt(const char *text) {
    std::fputs(text, stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    KThread *self = kthread_self();
    if (self == nullptr) {
        std::abort();
    }
    for (;;) {
        kthread_suspend(self);
    }
}

static void dln_check_or_halt(const doubleLinkNode *head) {
    const char *text = doubleLinkNode_Check(head);
    if (text != nullptr) {
        dln_halt(text);
    }
}

const char *doubleLinkNode_Check(const doubleLinkNode *head) {
    const doubleLinkNode *previous = head;
    const doubleLinkNode *current = head->next;
    for (u32 steps = 1;; ++steps) {
        if (current->prev != previous) {
            return "current->prev == previous";
        }
        if (current == head) {
            return nullptr;
        }
        if (steps >= DOUBLE_LINK_NODE_MAX_LIST) {
            return "count != DOUBLE_LINK_NODE_MAX_LIST";
        }
        previous = current;
        current = current->next;
    }
}

void doubleLinkNode_Init(doubleLinkNode *head) {
    head->prev = head;
    head->next = head;
    dln_check_or_halt(head);
}

u32 doubleLinkNode_Count(const doubleLinkNode *head) {
    u32 count = 0;
    for (const doubleLinkNode *n = head->next; n != head && count < DOUBLE_LINK_NODE_MAX_LIST;
         n = n->next) {
        ++count;
    }
    return count;
}

int doubleLinkNode_IsEmpty(const doubleLinkNode *head) {
    dln_check_or_halt(head);
    return head->next == head ? 1 : 0;
}

void doubleLinkNode_Append(doubleLinkNode *head, doubleLinkNode *node) {
    node->prev = head->prev;
    node->next = head;
    head->prev->next = node;
    head->prev = node;
    dln_check_or_halt(head);
}

void doubleLinkNode_Remove(doubleLinkNode *node) {
    if (node->next == node) {
        __assert_fail("node->next != node", DLN_ASSERT_FILE, DLN_ASSERT_LINE_NEXT, __func__);
    }
    if (node->prev == node) {
        __assert_fail("node->prev != node", DLN_ASSERT_FILE, DLN_ASSERT_LINE_PREV, __func__);
    }
    doubleLinkNode *before = node->prev;
    doubleLinkNode *after = node->next;
    before->next = after;
    after->prev = before;
    dln_check_or_halt(before);
    dln_check_or_halt(after);
}
