/* sockets/lwip_port/lwipopts.h: the radio's lwIP options, every figure in one place with its reason.
 *
 * lwIP runs without an operating system layer for now (NO_SYS = 1): the caller owns the stack,
 * calls it from one context only, and drives its timers itself (tcp_tmr every
 * TCP_TMR_INTERVAL ms, etharp_tmr every ARP_TMR_INTERVAL ms). The IPv4 core is built: ARP on
 * Ethernet, ICMP, UDP and TCP, with lwIP's loopback interface for traffic to 127.0.0.1.
 * Memory comes from lwIP's own static heap and pools, never from the host allocator.
 */
#ifndef RADIO_LWIPOPTS_H
#define RADIO_LWIPOPTS_H

/* ---- System layer ------------------------------------------------------------------------ */
#define NO_SYS                  1
#define NO_SYS_NO_TIMERS        1   /* no sys_now(): the caller calls the protocol timers */
#define SYS_LIGHTWEIGHT_PROT    0   /* one calling context, nothing to protect against */
#define LWIP_SOCKET             0   /* the sequential APIs need the system layer */
#define LWIP_NETCONN            0

/* ---- Memory ------------------------------------------------------------------------------ */
/* lwIP aligns its heap and pool elements to this; the host needs its pointer size, where the
 * board's 32-bit processor needs 4. */
#define MEM_ALIGNMENT           8
#define MEM_LIBC_MALLOC         0
#define MEMP_MEM_MALLOC         0
/* The counts below are small first figures for the IP core alone; the network services size them
 * when they arrive. */
#define MEM_SIZE                16000  /* heap for outgoing datagrams and TCP send data: room for
                                          several full TCP_SND_BUF at once */
#define PBUF_POOL_SIZE          16     /* received frames waiting for the stack */
#define MEMP_NUM_PBUF           16     /* headers of pbufs that point at outside data */
#define MEMP_NUM_UDP_PCB        8
#define MEMP_NUM_TCP_PCB        8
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
#define IP_REASSEMBLY           0   /* off until a service sends datagrams above a link's MTU */
#define IP_FRAG                 0

#define TCP_MSS                 536    /* the segment size every IPv4 host accepts */
#define TCP_WND                 (4 * TCP_MSS)
#define TCP_SND_BUF             (4 * TCP_MSS)
#define TCP_SND_QUEUELEN        (4 * TCP_SND_BUF / TCP_MSS)

/* ---- Interfaces -------------------------------------------------------------------------- */
#define LWIP_NETIF_LOOPBACK     1   /* datagrams to the interface's own address loop back */
#define LWIP_HAVE_LOOPIF        1   /* the 127.0.0.1 interface */
#define LWIP_NETIF_STATUS_CALLBACK 0
#define LWIP_NETIF_LINK_CALLBACK   0

/* ---- Checks and statistics --------------------------------------------------------------- */
#define LWIP_STATS              0
#define LWIP_DEBUG_TIMERNAMES   0

#endif /* RADIO_LWIPOPTS_H */
