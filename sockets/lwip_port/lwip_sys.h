// sockets/lwip_port/lwip_sys.h: the stack's timeouts over the system's timers (lwip_sys.cpp).
// lwIP calls sys_timeout and sys_untimeout by its own names (lwip/timeouts.h).
#pragma once
#include "platform/types.h"

enum : s32 {
    LWIPSYS_EVLOG_TIMEOUT_GONE = 5517,  // an expiry whose timeout was removed meanwhile (serial)
};

// Timeouts armed and not yet run or removed (tests).
u32 lwip_sys_pending_timeouts(void);
