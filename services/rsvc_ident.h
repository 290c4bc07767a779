// services/rsvc_ident.h: identity text replies.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

void rsvc_reply_identity_text(TaskMessage *message);
