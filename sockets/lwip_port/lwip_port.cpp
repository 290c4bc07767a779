// sockets/lwip_port/lwip_port.cpp: the platform functions that arch/cc.h hands lwIP and its
// protection.
#include "sockets/lwip_port/arch/cc.h"

#include <cstdarg>
#include <cstdio>

#include "hooks/fatal.h"
#include "lwip/mem.h"
#include "lwip/sys.h"
#include "lwip_hooks.h"
#include "platform/diag.h"
#include "platform/kernel/kernel.h"

namespace {
constexpr size_t LWIP_DIAG_TEXT_BYTES = 256;  // a longer message is cut
}

extern "C" void lwip_port_diag(const char *format, ...) {
    char text[LWIP_DIAG_TEXT_BYTES];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    diag_write(text);
}

// A failed lwIP assertion means the stack's own state is broken: nothing after it can be
// trusted, so it takes the fatal path (code: the assertion's line in lwIP's file, caller: the
// lwIP function that asserted), which keeps a crash record and restarts.
extern "C" void lwip_port_assert(const char *message, const char *file, int line) {
    char text[LWIP_DIAG_TEXT_BYTES];
    std::snprintf(text, sizeof text, "lwIP assertion failed: %s (%s:%d)\n", message, file, line);
    diag_write(text);
    fatal(static_cast<u32>(line), 0, __builtin_return_address(0));
}

// The stack's heap trim (a received packet cut to its IP length, a TCP segment cut to the
// window) leaves the block whole: the stack's own trim asserts when the block is the last one
// before the heap's end, a state a nearly full heap reaches under a peer's traffic, and a fatal
// there would let a peer restart the radio. A trimmed buffer keeps its whole block until it is
// freed, as with a C library allocator.
extern "C" void *__wrap_mem_trim(void *mem, mem_size_t size) {
    (void)size;
    return mem;
}

// The stack's lightweight protection: its heap, pools and buffer counts are changed under the
// scheduler lock, so buffers can be taken and freed from any task while task 10 runs the stack.
// Before the kernel is up there is one context and nothing to protect against (host tools and
// tests that run lwIP alone).
extern "C" sys_prot_t sys_arch_protect(void) {
    if (!kernel_inited()) {
        return 0;
    }
    ksched_lock();
    return 1;
}

extern "C" void sys_arch_unprotect(sys_prot_t locked) {
    if (locked != 0) {
        ksched_unlock();
    }
}

// The input and forwarding hooks (lwip_hooks.h) are the socket layer's: sockets/ip_hooks.cpp.
