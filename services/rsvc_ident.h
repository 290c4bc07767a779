// services/rsvc_ident.h: identity text replies. The UI's request 0x1C7C (u32 item at 12) is
// answered with 0x1C7D (88 bytes: the request's bytes 8 and 9 at 8 and 9, the own node at 10,
// the request's byte 9 at 11, u32 item at 12, u8 1 when a text follows at 16, u8 its length at
// 17, the NUL-terminated text (at most 31 characters) from 18, u32 unit identity word at 84 for
// item 4), posted to the PERS task, whose forwarding passes it to the UI engine. Items 0 to 3, 12
// and those above 13 are answered only for requests addressed to another node (product code,
// "BC not available", "FPGA not available", build name, "DSP not available", no text); item 9
// only while there is a current network; the others always.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr MessageId RSVC_MSG_IDENT_REQUEST = 0x1C7C;
constexpr MessageId RSVC_MSG_IDENT_REPLY = 0x1C7D;
constexpr u32 RSVC_IDENT_REPLY_BYTES = 88;
constexpr u32 RSVC_IDENT_TEXT_OFFSET = 18;
constexpr u32 RSVC_IDENT_FIELD_ITEM5 = 0x12212;
constexpr u32 RSVC_IDENT_FIELD_NETWORK = 0x11537;
constexpr u32 RSVC_IDENT_FIELD_ITEM11 = 0x1220B;

void rsvc_reply_identity_text(TaskMessage *message);
