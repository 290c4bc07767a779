/* sockets/lwip_port/lwipopts.h: the radio's lwIP options, every figure in one place with its reason.
 *
 * lwIP runs without an operating system layer (NO_SYS = 1) in task 10, where the network service
 * layer (sockets/net_socket.cpp) runs every step of the stack and posts its timers (tcp_tmr every
 * 250 ms, etharp_tmr every 5,000 ms). Packet buffers may be taken and freed from any task: the
 * stack's heap and pools are guarded by the scheduler lock (SYS_LIGHTWEIGHT_PROT, lwip_port.cpp).
 * The IPv4 core is built: ICMP, UDP and TCP, IP forwarding with the input and forwarding hooks,
 * and lwIP's loopback interface for traffic to 127.0.0.1.
 *
 * Memory comes from lwIP's own bounded heap and pools, never from the firmware's checked heap
 * (whose exhaustion would stop the radio): running out gives a null buffer or a dropped packet,
 * which the statistics count (net_stack_alloc_failures).
 */
#ifndef RADIO_LWIPOPTS_H
#define RADIO_LWIPOPTS_H

/* ---- System layer ------------------------------------------------------------------------ */
#define NO_SYS                  1
#define NO_SYS_NO_TIMERS        1   /* the caller calls the protocol timers (tcp_tmr, etharp_tmr) */
/* PPP arms its own one-shot timeouts: sys_timeout and sys_untimeout are the port's
 * (lwip_sys.cpp: a system timer each, expiring in task 10), not lwIP's sorted list. */
#define LWIP_TIMERS             1
#define LWIP_TIMERS_CUSTOM      1
#define SYS_LIGHTWEIGHT_PROT    1   /* buffers are taken and freed from every task */
#define LWIP_ALLOW_MEM_FREE_FROM_OTHER_CONTEXT 1  /* the heap under the same lock */
#define LWIP_SOCKET             0   /* the sequential APIs need the system layer */
#define LWIP_NETCONN            0

/* ---- Memory ------------------------------------------------------------------------------ */
/* lwIP aligns its heap and pool elements to this; the host needs its pointer size, where the
 * board's 32-bit processor needs 4. */
#define MEM_ALIGNMENT           8
#define MEM_LIBC_MALLOC         0
#define MEMP_MEM_MALLOC         0
/* The counts below are small first figures; the network services size them when they arrive. */
#define MEM_SIZE                16000  /* heap for outgoing datagrams and TCP send data: room for
                                          several full TCP_SND_BUF at once */
#define PBUF_POOL_SIZE          16     /* received frames waiting for the stack */
#define MEMP_NUM_PBUF           16     /* headers of pbufs that point at outside data */
#define MEMP_NUM_UDP_PCB        8      /* a ninth UDP socket is refused (NET_ERR_NO_SOCKET) */
#define MEMP_NUM_TCP_PCB        10     /* connections, with room for those closing */
#define MEMP_NUM_TCP_PCB_LISTEN 4
#define MEMP_NUM_TCP_SEG        32     /* at least TCP_SND_QUEUELEN: one full send queue */

/* ---- Protocols --------------------------------------------------------------------------- */
#define LWIP_IPV4               1
#define LWIP_IPV6               0
#define LWIP_ARP                1
#define LWIP_ETHERNET           1
#define LWIP_ICMP               1
#define LWIP_UDP                1
#define LWIP_TCP                1
#define LWIP_RAW                0
#define LWIP_DHCP               0
#define LWIP_AUTOIP             0
#define LWIP_IGMP               0
#define LWIP_DNS                0
#define IP_FORWARD              1   /* the network service layer's switch decides */
#define IP_REASSEMBLY           0   /* off until a service sends datagrams above a link's MTU */
#define IP_FRAG                 0

#define LWIP_SUPPORT_CUSTOM_PBUF 1   /* buffers over memory the stack does not own */
#define TCP_MSS                 536    /* the segment size every IPv4 host accepts */
#define TCP_WND                 (4 * TCP_MSS)
#define TCP_SND_BUF             (4 * TCP_MSS)
#define TCP_SND_QUEUELEN        (4 * TCP_SND_BUF / TCP_MSS)

/* ---- Interfaces -------------------------------------------------------------------------- */
#define LWIP_NETIF_LOOPBACK     1   /* datagrams to the interface's own address loop back */
#define LWIP_HAVE_LOOPIF        1   /* the 127.0.0.1 interface */
#define LWIP_NETIF_STATUS_CALLBACK 0
#define LWIP_NETIF_LINK_CALLBACK   0

/* ---- PPP over the data ports (net/dclient.cpp) ------------------------------------------ */
/* Two PPP units at once; a terminal dials and negotiates, the radio listens (passive, silent).
 * A terminal authenticates with PAP or CHAP only when credentials are configured: the radio then
 * checks them as the server side. Frames are fed by task 10 (pppos_input), never from an
 * interrupt. */
#define PPP_SUPPORT             1
#define PPPOS_SUPPORT           1
#define PPP_SERVER              1
#define PPP_IPV4_SUPPORT        1
#define MEMP_NUM_PPP_PCB        2
#define PAP_SUPPORT             1
#define CHAP_SUPPORT            1
#define MSCHAP_SUPPORT          0
#define EAP_SUPPORT             0
#define CCP_SUPPORT             0
#define MPPE_SUPPORT            0
#define VJ_SUPPORT              0
#define LWIP_PPP_API            0
#define PPP_INPROC_IRQ_SAFE     0
#define PRINTPKT_SUPPORT        0
#define PPP_NOTIFY_PHASE        0

/* ---- Checks and statistics --------------------------------------------------------------- */
/* The statistics count what could not be allocated; the rest stay off. */
#define LWIP_STATS              1
#define LWIP_STATS_DISPLAY      0
#define MEM_STATS               1
#define MEMP_STATS              1
#define LINK_STATS              0
#define ETHARP_STATS            0
#define IP_STATS                0
#define IPFRAG_STATS            0
#define ICMP_STATS              0
#define UDP_STATS               0
#define TCP_STATS               0
#define SYS_STATS               0
#define LWIP_DEBUG_TIMERNAMES   0

/* ---- Hooks (lwip_hooks.h, defined in sockets/ip_hooks.cpp): input, forwarding, routing ---- */
#define LWIP_HOOK_FILENAME      "lwip_hooks.h"
#define LWIP_HOOK_IP4_INPUT(pbuf, input_netif) lwip_hook_ip4_input((pbuf), (input_netif))
#define LWIP_HOOK_IP4_CANFORWARD(pbuf, dest) lwip_hook_ip4_canforward((pbuf), (dest))
#define LWIP_HOOK_IP4_ROUTE_SRC(src, dest) lwip_hook_ip4_route_src((src), (dest))

#endif /* RADIO_LWIPOPTS_H */
