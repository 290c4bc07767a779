// ui/engine/uimsg_filter.cpp
#include "ui/engine/uimsg_filter.h"

#include <array>

#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_mirror.h"
#include "ui/engine/ui_mode_common.h"
#include "ui/engine/ui_preview.h"
#include "ui/engine/uimsg_dispatch.h"
#include "ui/engine/uimsg_head.h"

namespace {

// What the head-less class (destination sub-address 6) may carry.
constexpr std::array<MessageId, 6> kHeadlessIds = {0x1C7F, 0x1CAA, 0x1CAB, 0x1CAE, 0x1D5F, 0x1D87};

// What may come from a node that is no registered head: the system messages and the
// announcement of a new head.
bool system_id(MessageId id) {
    return (id >= 0x1C00 && id <= 0x1C03) || id == 0x1C67 || id == 0x1C6A || id == 0x1C7D ||
           id == 0x1C81;
}

bool headless_id(MessageId id) {
    for (MessageId h : kHeadlessIds) {
        if (h == id) {
            return true;
        }
    }
    return false;
}

}  // namespace

UiFilterOutcome uimsg_filter_pass(const UiMessage *msg) {
    const TaskMessage *m = &msg->head;
    const MessageId id = m->id;
    if (uimsg_dest_sub(m) == UIMSG_SUB_HEADLESS && !headless_id(id)) {
        return UiFilterOutcome::DROP_HEADLESS;
    }
    if (ui_msg_from_known_head(msg) == 0 && !system_id(id)) {
        return UiFilterOutcome::DROP_UNKNOWN;
    }
    const u8 from_current = ui_msg_from_current_head(msg);
    if (from_current != 0 && ui_preview_capture(msg) != 0) {
        return UiFilterOutcome::CAPTURED;
    }
    ui_head_mirror(msg);
    u8 index = UI_HEAD_INDEX_NONE;
    if (ui_head_from_node(uimsg_src_node(m), &index) == 0) {
        return UiFilterOutcome::DROP_NO_HEAD;
    }
    if (from_current == 0 && ui_msg_head_independent(msg) == 0) {
        return UiFilterOutcome::DROP_OTHER_HEAD;
    }
    return UiFilterOutcome::DISPATCH;
}

u8 UiMessageFilter(const UiMessage *msg) {
    if (uimsg_filter_pass(msg) != UiFilterOutcome::DISPATCH) {
        return 0;
    }
    return UiMessageDispatcher(&msg->head);
}
