// radio_hw/rf.h: the RF layer's services used by the board tasks: the RF requests that reach the
// IO_HI task.
//
// Calls: rf_message_9001 in the IO_HI task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

// The handler of message RF_MSG_9001 (board/iohi.h) delivered to the IO_HI task.
void rf_message_9001(TaskMessage *message);
