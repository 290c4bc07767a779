// ui/engine/uimsg_call.h: the dispatcher's call, status and display reactions to UI messages.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

u8 uimsg_on_indication(const TaskMessage *msg);
void uimsg_on_call_request(const TaskMessage *msg);
void uimsg_on_head_mode_report(const TaskMessage *msg);
void uimsg_on_call_progress(const TaskMessage *msg);
void uimsg_on_1c29(const TaskMessage *msg);
void uimsg_on_1c47(const TaskMessage *msg);
void uimsg_on_1c4b(const TaskMessage *msg);
void uimsg_on_1c68(const TaskMessage *msg);
void uimsg_on_1c6c(const TaskMessage *msg);
void uimsg_on_1c70(const TaskMessage *msg);
u8 uimsg_on_call_list_update(const TaskMessage *msg, u8 latch);  // the new latch
void uimsg_on_1c80(const TaskMessage *msg);
void uimsg_on_1c82(const TaskMessage *msg);
void uimsg_on_1c83(const TaskMessage *msg);
void uimsg_on_1c84(const TaskMessage *msg);
u8 uimsg_on_1c86(const TaskMessage *msg);
void uimsg_on_1c89(const TaskMessage *msg);
void uimsg_on_1c9d(const TaskMessage *msg);
void uimsg_on_1ca1(const TaskMessage *msg);
void uimsg_on_1ca2(const TaskMessage *msg);
void uimsg_on_call_setup(const TaskMessage *msg);
u8 uimsg_on_call_list_reset(const TaskMessage *msg, u8 latch);
void uimsg_on_call_command(const TaskMessage *msg);
void uimsg_on_1cb0(const TaskMessage *msg, u8 head);
void uimsg_on_1cbb(const TaskMessage *msg);
u8 uimsg_on_result_notice(const TaskMessage *msg, u8 found, u8 head);
void uimsg_on_1cca(const TaskMessage *msg);
u8 uimsg_on_1cd3(const TaskMessage *msg);
void uimsg_on_1ce0(const TaskMessage *msg);
void uimsg_on_1cec(const TaskMessage *msg);
void uimsg_on_1d1c(const TaskMessage *msg);
void uimsg_on_echo_request(const TaskMessage *msg);
void uimsg_on_1d42(const TaskMessage *msg);
void uimsg_on_1d4c(const TaskMessage *msg);
void uimsg_on_key23_report(const TaskMessage *msg);

// The text of a result dialog (0x1CBD code 5, from offset 13), and the event line of a report
// from a node that names no head (0x1C86 words 3 to 5).
constexpr u32 UIMSG_RESULT_TEXT_BYTES = 41;
enum : s32 {
    UIMSG_CALL_EVLOG_NO_HEAD = 226,
    UIMSG_CALL_EVLOG_SETUP = 133,  // 0x1CAA with a word 16 other than 0 and 1 (words 16, 20)
};
// 0x1CAE's u16 after the command: the flag of command 1 and the value of command 4.
constexpr u32 UIMSG_CALL_COMMAND_FLAG_AT = 304;
