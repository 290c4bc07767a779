// board/hal.cpp
#include "board/hal.h"

// MINIMAL BODY until board/ is built: there is no HAL yet.
void hal_task_start(void) {}

// MINIMAL BODY until board/ is built: nothing is served yet.
void hal_handle_message(TaskMessage *message) {}

// MINIMAL BODY until board/ is built: no input has a mask.
u32 hal_input_state(u32 input) {
    return 4;
}
