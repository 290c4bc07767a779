// BaseLibrary/small_services.h: small services of the base library: the hardware watchdog
// reload and the classification of pointers used by the task layer's sanity checks.
//
// Calls: any thread, DSR or alarm function; none of them blocks.
#pragma once
#include "platform/types.h"

// Reloads the hardware watchdog. The only place that touches the watchdog register.
void wdog_kick(void);

// True when p lies in the program's initialised data or zero-initialised data (which holds the
// heap region); false for code, constant data, stacks and anything else.
bool sys_is_data_pointer(const void *p);

// True when fn lies inside the program text.
bool sys_is_code_pointer(const void *fn);
template <class R, class... A>
bool sys_is_code_pointer(R (*fn)(A...)) {
    return sys_is_code_pointer(reinterpret_cast<const void *>(fn));
}
