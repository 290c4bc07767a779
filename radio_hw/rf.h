// radio_hw/rf.h: the RF layer's services used by the board tasks: the RF requests that reach the
// IO_HI task, the channel query and the transmit state read from the FPGA.
//
// Calls: rf_message_9001 in the IO_HI task; the queries from any task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr u32 RF_CHANNEL_MAGIC = 0x13578642;

// The handler of message RF_MSG_9001 (board/iohi.h) delivered to the IO_HI task.
void rf_message_9001(TaskMessage *message);
// The u32 at byte 20 of the channel object when its magic is RF_CHANNEL_MAGIC, else the same
// word of the current channel object; 0 when there is none.
u32 rf_channel_query(const void *channel);
// 1 when the 3-bit state field (bits 0-2) of FPGA register 2 equals 2 (transmitting), else 0.
u32 rf_fpga_reg2_state_is2(void);
