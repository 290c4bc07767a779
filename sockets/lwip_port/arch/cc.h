/* sockets/lwip_port/arch/cc.h: what lwIP needs from the compiler and the platform.
 *
 * lwIP's own arch.h brings the fixed-width types from <stdint.h> and <inttypes.h>. The byte order
 * is the processor's: lwIP converts to network order itself where a header is built or read.
 * Diagnostics go to the port's lwip_port_diag, on the diagnostic stream; a failed lwIP assertion
 * is a broken invariant of the stack and ends in lwip_port_assert, which takes the fatal path.
 */
#ifndef RADIO_LWIP_ARCH_CC_H
#define RADIO_LWIP_ARCH_CC_H

/* The C library's <endian.h> may have defined it already, with the same meaning. */
#ifndef BYTE_ORDER
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
#define BYTE_ORDER BIG_ENDIAN
#else
#define BYTE_ORDER LITTLE_ENDIAN
#endif
#endif

/* x is a parenthesised printf argument list: LWIP_PLATFORM_DIAG(("%d", n)). */
#define LWIP_PLATFORM_DIAG(x) \
    do {                      \
        lwip_port_diag x;     \
    } while (0)
#define LWIP_PLATFORM_ASSERT(message) lwip_port_assert((message), __FILE__, __LINE__)

/* The value sys_arch_protect hands back to sys_arch_unprotect (the scheduler lock nests). */
typedef int sys_prot_t;

#ifdef __cplusplus
extern "C" {
#endif

void lwip_port_diag(const char *format, ...) __attribute__((format(printf, 1, 2)));
void lwip_port_assert(const char *message, const char *file, int line) __attribute__((noreturn));

#ifdef __cplusplus
}
#endif

#endif /* RADIO_LWIP_ARCH_CC_H */
