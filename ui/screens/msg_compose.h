// ui/screens/msg_compose.h: the message composer's openers that other screens use, and its
// request for the message side's status.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"
#include "ui/pw/pw_window.h"

struct MessageAlert;

// Opens the composer with the position display's page as its text; 1 when it opened.
u8 msg_compose_position(void);

// 0x1D7D (the UI message head only) to the PERS task: the message side reports its status
// (0x1D7C) in answer.
constexpr MessageId MSG_STATUS_REQUEST = 0x1D7D;
void msg_status_request(void);

// The message menu of the alert popup (screen 416) on the popup's alert; null when it did not
// open (the popup has no alert).
PwWindow *msg_menu_open(PwWindow *popup);
// The message menu of a received (kind 2) or sent (kind 3) message (screen 417), which owns the
// alert from here; null when it did not open (the caller keeps the alert).
PwWindow *msg_alert_menu_open(MessageAlert *alert);
