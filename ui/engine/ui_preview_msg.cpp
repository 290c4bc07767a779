// ui/engine/ui_preview_msg.cpp
#include "ui/engine/ui_preview_msg.h"

#include "board/platform_table.h"
#include "ui/engine/ui_preview.h"
#include "ui/engine/uimsg_head.h"

namespace {
constexpr u32 SELECTION_KIND = 2;
bool to_own_node(const TaskMessage *m) { return uimsg_dest_node(m) == board_local_platform(); }
}  // namespace

// 0x1C11 addressed to this unit.
void ui_preview_on_complete(const TaskMessage *msg) {
    if (to_own_node(msg)) {
        ui_preview_complete(msg);
    }
}

// 0x1C12 of kind 2 addressed to this unit arms the preview with its selection (u16 at 16).
void ui_preview_on_selection(const TaskMessage *msg) {
    if (to_own_node(msg) && uimsg_u32(msg, 12) == SELECTION_KIND) {
        ui_preview_arm(uimsg_u16(msg, 16));
    }
}
