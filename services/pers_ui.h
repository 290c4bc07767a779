// services/pers_ui.h: the PERS task's side of the UI crossing.
//
// uimsg_forward_to_mmi copies every UI message (0x1C00-0x1FFF) that reaches the PERS task to the
// UI engine (UIMMI_ENGINE): a destination outside the engine's head nodes 7..11 becomes the own
// node with sub-address 0, and the source becomes the own node with sub-address 4 (forwarded).
// The link's messages for a remote head go to the head link's carrier first, as they stand
// (services/head_link.h). The PERS task's message keeps its destination bytes; bytes 10 and 11
// stay rewritten for the later stages. The 0x2Cxx requests that answer the UI engine follow
// (rsvc_2cxx_handle).
//
// rsvc_24xx_handle: console replies, the I/O port service's and the GPS receiver's requests
// (0x2400-0x2408); every other message goes to the serial command interface's view.
//
// Calls: the PERS task; rsvc_24xx_handle also the UILOW task for the block 0x2400-0x27FF.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"
#include "ui/engine/uimsg_head.h"

void uimsg_forward_to_mmi(TaskMessage *message);
void rsvc_2cxx_handle(TaskMessage *message);
void rsvc_24xx_handle(TaskMessage *message);
void rsvc_board_request_handle(TaskMessage *message);

// The replies to the UI's member-list details request (0x2C16) and group information requests
// (0x2C19, 0x2C1B, 0x2C1C), built into m (made with the reply's id); group information answers
// false when no reply goes out (0x2C19 for no group). A field that is not programmed reads 0.
constexpr MessageId RSVC_MSG_LIST_DETAILS = 0x1CAB;
constexpr MessageId RSVC_MSG_GROUP_INFO = 0x1CAE;
constexpr u32 RSVC_LIST_DETAILS_BYTES = 604;
constexpr u32 RSVC_GROUP_INFO_BYTES = 308;
void rsvc_list_details_reply(const TaskMessage *request, UiMessageBuf<RSVC_LIST_DETAILS_BYTES> &m);
bool rsvc_group_info_reply(const TaskMessage *request, UiMessageBuf<RSVC_GROUP_INFO_BYTES> &m);

enum : s32 {
    RSVC_EVLOG_FIELD_ABSENT = 216,  // a UI request read a field that is not programmed (id, field)
};
