// runtime/crash.cpp
#include "runtime/crash.h"

// MINIMAL BODY until the crash recorder is built: traps keep the board's own handler.
void crash_install_trap_handlers(void) {}

// MINIMAL BODY until the crash recorder is built: there is no record to report.
void errdump_boot_check(void) {}

// MINIMAL BODY until the crash recorder is built: no record is ever pending.
bool errdump_report_pending(void) {
    return false;
}
