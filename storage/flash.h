// storage/flash.h: the parallel flash driver: requests queued to the DATABASE task, programs and erases
// polled to completion.
//
// Start-up: flash_init once, from the start routine, before any other flash operation.
#pragma once
#include "platform/types.h"

void flash_init(void);
