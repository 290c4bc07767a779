// runtime/fatal.cpp
// MINIMAL BODY until the fatal-error path is built: there is no crash record yet.
#include "runtime/fatal.h"

#include <cstdio>

#include "platform/hw/board.h"
#include "platform/kernel/kernel.h"

void fatal(u32 code, u32 aux, const void *caller) {
    kintr_disable();
    std::fprintf(stderr, "fatal: code=0x%x aux=0x%x caller=%p\n", code, aux, caller);
    std::fflush(stderr);
    board_end_boot(BootEnd::FATAL, code);
}
