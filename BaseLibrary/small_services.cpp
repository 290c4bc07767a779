// BaseLibrary/small_services.cpp
#include "BaseLibrary/small_services.h"

#include "platform/hw/regbus.h"
#include "platform/regs/leon2_regs.h"

// The program image's section bounds, from the linker.
extern "C" {
extern const char __executable_start[];
extern const char etext[];
extern const char __data_start[];
extern const char edata[];
extern const char __bss_start[];
extern const char end[];
}

namespace {
bool within(const void *p, const char *lo, const char *hi) {
    const auto a = reinterpret_cast<uintptr_t>(p);
    return a >= reinterpret_cast<uintptr_t>(lo) && a < reinterpret_cast<uintptr_t>(hi);
}
}  // namespace

void wdog_kick(void) { reg_write32(LEON2_WATCHDOG, LEON2_WATCHDOG_RELOAD); }

bool sys_is_data_pointer(const void *p) {
    return within(p, __data_start, edata) || within(p, __bss_start, end);
}

bool sys_is_code_pointer(const void *fn) { return within(fn, __executable_start, etext); }
