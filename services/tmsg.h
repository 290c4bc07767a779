// services/tmsg.h: the text and status message service.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

void tmsg_load_settings(void);

// The framed serial-data path of call processing: 0x1815 (enable byte) and 0x181A (on) or
// 0x181B (off).
void tmsg_post_vdata_enable(u8 on);
void tmsg_post_vdata_switch(u8 on);
// 0x1816: transparent mode on (1) or off; 0x1817: the port that received framed data goes to.
void tmsg_post_transparent(u8 on);
void tmsg_post_vdata_target(u32 port);
// Stops the pending-reply timer and clears the pending flag.
void tmsg_clear_pending(void);
