// BaseLibrary/doubleLinkNode.h: the intrusive, circular, doubly linked list of the base library.
//
// A list is a head node; the empty list is the head linked to itself (prev = next = head). Nodes
// are embedded in the records they link (doubleLinkNode_Entry finds the record back). A list
// holds at most DOUBLE_LINK_NODE_MAX_LIST - 1 = 99 nodes besides its head.
//
// Every operation that changes a list ends with a sanity walk of the lists it touched. A broken
// list (a node whose prev is not the node before it, or no return to the head within 100 steps)
// is the list's own invariant broken: the walk's text goes to the diagnostic stream and the
// operation ends in fatal (0, 0, the operation's caller).
//
// Calls: any task; the caller provides the exclusion (lists are not locked).
#pragma once
#include <cstddef>

#include "platform/types.h"

struct doubleLinkNode {
    doubleLinkNode *prev;
    doubleLinkNode *next;
};

constexpr u32 DOUBLE_LINK_NODE_MAX_LIST = 100;  // steps of the walk, the return to the head included

// Links the head to itself (an empty list) and checks it.
void doubleLinkNode_Init(doubleLinkNode *head);

// Walks the list from the head: null when it is sound, else "current->prev == previous" (a node
// whose prev is not the node before it) or "count != DOUBLE_LINK_NODE_MAX_LIST" (no return to the
// head within 100 steps).
const char *doubleLinkNode_Check(const doubleLinkNode *head);

// Nodes after the head along next, at most 100.
u32 doubleLinkNode_Count(const doubleLinkNode *head);

// Nonzero when the head's next is the head itself; checks the list first.
int doubleLinkNode_IsEmpty(const doubleLinkNode *head);

// Links node (kept by the list) at the end of the list, just before the head, and checks it.
void doubleLinkNode_Append(doubleLinkNode *head, doubleLinkNode *node);

// Unlinks node from its list and checks the list from both of its neighbours. The node's own
// links are left as they were. A node linked to itself is a failed assertion: its text
// ("BaseLibrary/doubleLinkNode:158: doubleLinkNode_Remove: Assertion `node->next != node'
// failed.", line 159 for "node->prev != node") goes to the diagnostic stream, then fatal (line,
// 0, the caller).
void doubleLinkNode_Remove(doubleLinkNode *node);

// The record of type T that holds node at byte offset `offset` (offsetof(T, member)).
template <class T>
T *doubleLinkNode_Entry(doubleLinkNode *node, size_t offset) {
    return reinterpret_cast<T *>(reinterpret_cast<u8 *>(node) - offset);
}
