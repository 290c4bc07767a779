// board/iohi.h: the IO_HI task (4): its init hook brings the board and the DSP up; its handler serves
// RF requests and motion-sensor data. Also the PERIODIC_INDICATOR task (13), a plain thread.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

void iohi_task_start(void);
void iohi_message_handler(TaskMessage *message);
void iohi_periodic_task_start(void);
void iohi_periodic_thread(void);
void iohi_boot_mode_check(void);
