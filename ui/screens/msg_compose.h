// ui/screens/msg_compose.h: the message composer's openers that other screens use, and its
// request for the message side's status.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

// Opens the composer with the position display's page as its text; 1 when it opened.
u8 msg_compose_position(void);

// 0x1D7D (the UI message head only) to the PERS task: the message side reports its status
// (0x1D7C) in answer.
constexpr MessageId MSG_STATUS_REQUEST = 0x1D7D;
void msg_status_request(void);
