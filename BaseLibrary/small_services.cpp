// BaseLibrary/small_services.cpp
#include "BaseLibrary/small_services.h"

#include "platform/hw/board_image.h"
#include "platform/hw/regbus.h"
#include "platform/regs/leon2_regs.h"

void wdog_kick(void) { reg_write32(LEON2_WATCHDOG, LEON2_WATCHDOG_RELOAD); }

bool sys_is_data_pointer(const void *p) { return board_image_data(p); }

bool sys_is_code_pointer(const void *fn) { return board_image_code(fn); }
