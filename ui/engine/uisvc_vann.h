// ui/engine/uisvc_vann.h: the voice-announcement settings and triggers.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

void uimsg_vann_battery(const TaskMessage *msg);
void uisvc_vann_load_settings(void);
void uisvc_vann_cancel_all(void);
