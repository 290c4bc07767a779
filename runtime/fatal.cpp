// runtime/fatal.cpp
#include "hooks/fatal.h"

#include <cstdio>

#include "platform/diag.h"
#include "platform/kernel/kernel.h"
#include "runtime/crash.h"

// Interrupts go first, so nothing runs between the failure and its record. The line on the
// diagnostic stream is for whoever watches the board; the record in the kept RAM is the
// system's own.
void fatal(u32 code, u32 aux, const void *caller) {
    kintr_disable();
    char line[96];
    std::snprintf(line, sizeof line, "fatal: code=0x%x aux=0x%x caller=%p\n", code, aux, caller);
    diag_write(line);
    crash_record(code, aux, caller, CRASH_TYPE_FATAL, __builtin_frame_address(0));
}
