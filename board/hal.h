// board/hal.h: the HAL task (9): the hardware watchdog tick, the volume level, display and indicator
// requests.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

void hal_task_start(void);
void hal_handle_message(TaskMessage *message);

// Input 0..29 of the HAL's input word: 4 when the input has no mask on this board, else 1 while
// its bits are clear (active) and 0 while they are set.
u32 hal_input_state(u32 input);
