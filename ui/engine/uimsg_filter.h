// ui/engine/uimsg_filter.h: the UI message filter, between the radio side's UI messages and the
// UI message dispatcher (ui/engine/uimsg_dispatch.h). In the operating modes every UI message
// (0x1C00..0x1FFF) passes it, in five stages:
//   1. destination sub-address 6: only 0x1C7F, 0x1CAA, 0x1CAB, 0x1CAE, 0x1D5F and 0x1D87 go on;
//   2. a source node that is no registered head: only the system messages 0x1C00..0x1C03,
//      0x1C67, 0x1C6A, 0x1C7D and 0x1C81 go on;
//   3. from the current head: offered to the status preview, which may hold it (then the filter
//      answers 0 and nothing else happens);
//   4. the source head's status mirror is updated;
//   5. a source node that is no registered head is dropped here; the dispatcher sees messages
//      of the current head, and of the other head only the head-independent ids
//      (ui_msg_head_independent).
// So before the first head is registered nothing is dispatched at all.
//
// Calls: the engine task only; the filter keeps no state.
#pragma once
#include "platform/types.h"

struct UiMessage;

constexpr u8 UIMSG_SUB_HEADLESS = 6;  // destination sub-address of the head-less class

// The dispatcher's result when the message was dispatched, else 0.
u8 UiMessageFilter(const UiMessage *msg);

// Where a message left the filter: the stages above without the dispatch, with their effects
// (the preview's capture, the mirror). UiMessageFilter dispatches exactly the DISPATCH ones.
enum class UiFilterOutcome : u8 {
    DROP_HEADLESS,    // stage 1: sub-address 6 with another id
    DROP_UNKNOWN,     // stage 2: an unknown node with an id other than the system ones
    CAPTURED,         // stage 3: held by the status preview
    DROP_NO_HEAD,     // stage 5: mirrored, but no registered head has the node
    DROP_OTHER_HEAD,  // stage 5: mirrored; from the other head and not head-independent
    DISPATCH,         // stage 5: mirrored and handed to the dispatcher
};
UiFilterOutcome uimsg_filter_pass(const UiMessage *msg);
