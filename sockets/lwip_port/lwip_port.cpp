// sockets/lwip_port/lwip_port.cpp: the platform functions that arch/cc.h hands lwIP.
#include "sockets/lwip_port/arch/cc.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

extern "C" void lwip_port_diag(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

// A failed lwIP assertion means the stack's own state is broken: nothing after it can be
// trusted, so the boot ends here.
extern "C" void lwip_port_assert(const char *message, const char *file, int line) {
    std::fprintf(stderr, "lwIP assertion failed: %s (%s:%d)\n", message, file, line);
    std::abort();
}
