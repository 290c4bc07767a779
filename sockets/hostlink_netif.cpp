// sockets/hostlink_netif.cpp: the IP stack's interface on the host link.
// MINIMAL BODY until the interface is built: nothing is added to the stack.
#include "sockets/hostlink_netif.h"

void hostlink_netif_start(void) {}
u32 hostlink_local_address(void) { return HOSTLINK_DEFAULT_LOCAL_ADDRESS; }
u32 hostlink_peer_address(void) { return HOSTLINK_DEFAULT_PEER_ADDRESS; }
HostLinkCounters hostlink_counters(void) { return {}; }
