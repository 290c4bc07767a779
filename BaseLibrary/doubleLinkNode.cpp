// BaseLibrary/doubleLinkNode.cpp
#include "BaseLibrary/doubleLinkNode.h"

#include <cstdio>

#include "hooks/fatal.h"
#include "platform/diag.h"

// The assertions of doubleLinkNode_Remove report this file name and these lines: the crash
// reports of the radio name them so.
static constexpr const char *DLN_ASSERT_FILE = "BaseLibrary/doubleLinkNode";
static constexpr u32 DLN_ASSERT_LINE_NEXT = 158;
static constexpr u32 DLN_ASSERT_LINE_PREV = 159;

// A list operation met its list broken: the text for whoever watches, then the fatal path with
// the operation's caller.
[[noreturn]] static void dln_fail(const char *text, u32 code, const void *caller) {
    diag_write(text);
    diag_write("\n");
    fatal(code, 0, caller);
}

static void dln_check_or_fail(const doubleLinkNode *head, const void *caller) {
    const char *text = doubleLinkNode_Check(head);
    if (text != nullptr) {
        dln_fail(text, 0, caller);
    }
}

[[noreturn]] static void dln_assert_fail(const char *expression, u32 line, const void *caller) {
    char text[128];
    std::snprintf(text, sizeof text, "%s:%u: doubleLinkNode_Remove: Assertion `%s' failed.",
                  DLN_ASSERT_FILE, line, expression);
    dln_fail(text, line, caller);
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
    dln_check_or_fail(head, __builtin_return_address(0));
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
    dln_check_or_fail(head, __builtin_return_address(0));
    return head->next == head ? 1 : 0;
}

void doubleLinkNode_Append(doubleLinkNode *head, doubleLinkNode *node) {
    node->prev = head->prev;
    node->next = head;
    head->prev->next = node;
    head->prev = node;
    dln_check_or_fail(head, __builtin_return_address(0));
}

void doubleLinkNode_Remove(doubleLinkNode *node) {
    const void *caller = __builtin_return_address(0);
    if (node->next == node) {
        dln_assert_fail("node->next != node", DLN_ASSERT_LINE_NEXT, caller);
    }
    if (node->prev == node) {
        dln_assert_fail("node->prev != node", DLN_ASSERT_LINE_PREV, caller);
    }
    doubleLinkNode *before = node->prev;
    doubleLinkNode *after = node->next;
    before->next = after;
    after->prev = before;
    dln_check_or_fail(before, caller);
    dln_check_or_fail(after, caller);
}
