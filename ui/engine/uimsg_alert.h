// ui/engine/uimsg_alert.h: the alert hold and alert messages.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

void uimsg_on_alert_hold_a(const TaskMessage *msg);
void uimsg_on_alert_hold_b(const TaskMessage *msg);
void uimsg_on_alert_hold_c(const TaskMessage *msg);
void uimsg_on_alert_hold_d(const TaskMessage *msg);
void uimsg_on_alert_command(const TaskMessage *msg);
void uimsg_alert_play_done(u16 value);  // an alert's play ended (0x1CA2)
