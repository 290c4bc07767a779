// services/uimsg_body.h: the UI notices the scan state answers its requesters with.
//
// Calls: PERS task only.
#pragma once
#include "platform/types.h"

void uimsg_send_1cae(u32 first, u16 second, u32 node, u32 sub);
