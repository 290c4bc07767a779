/* sockets/lwip_port/lwip_hooks.h: the hooks lwIP calls on its IP input and forwarding paths.
 * The socket layer defines them (sockets/ip_hooks.cpp): address translation, forwarding, the
 * echo flag and the choice of link by the longest matching network. */
#ifndef RADIO_LWIP_HOOKS_H
#define RADIO_LWIP_HOOKS_H

#include "lwip/arch.h"

#ifdef __cplusplus
extern "C" {
#endif

struct pbuf;
struct netif;
struct ip4_addr;

/* Non-zero: the hook took the packet (and freed it); 0: lwIP handles it. */
int lwip_hook_ip4_input(struct pbuf *p, struct netif *input_netif);
/* 1: forward, 0: drop, -1: lwIP decides. dest is in network order. */
int lwip_hook_ip4_canforward(struct pbuf *p, u32_t dest);
/* The link for dest: the longest matching network's (NULL: the stack's own choice). */
struct netif *lwip_hook_ip4_route_src(const struct ip4_addr *src, const struct ip4_addr *dest);

#ifdef __cplusplus
}
#endif

#endif /* RADIO_LWIP_HOOKS_H */
