// sockets/hostlink_netif.cpp: the IP stack's interface on the host link: configuration, the
// receive drain in task 10 and the stack's output into the device.
#include "sockets/hostlink_netif.h"

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "lwip/ip4.h"
#include "lwip/netif.h"
#include "lwip/pbuf.h"
#include "platform/byteorder.h"
#include "platform/hw/regbus.h"
#include "platform/kernel/kernel.h"
#include "platform/regs/hostlink.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

constexpr u32 NET_TASK = 10;  // SISCM_LOW_LATENCY: the IP stack's task
constexpr u32 LINK_DB = 1;

struct Link {
    netif nif;
    KInterrupt irq;
    bool started;
    u32 local;
    u32 peer;
    HostLinkCounters counters;
    bool rx_dropping;  // inside a run of drops: the event is recorded at its first
    bool tx_dropping;
    u8 tx_words[HOSTLINK_MTU + 3];
};

Link g_link;

// A configured IPv4 address field (4 bytes, first octet first), or 0 when it is not there.
u32 read_address(u32 field) {
    if (!db_initialised() || !db_is_open(LINK_DB) || db_record_count(nullptr, field) == 0 ||
        db_field_element_count(nullptr, field, 0) != 4) {
        return 0;
    }
    u8 bytes[4] = {};
    if (db_read_array(nullptr, field, 0, sizeof bytes, DB_OUT_8, bytes, false) != 4) {
        return 0;
    }
    return be32_get(bytes);
}

u32 address_or_default(u32 field, u32 fallback, bool record) {
    const u32 configured = read_address(field);
    if (configured != 0) {
        return configured;
    }
    // A closed database is the start's own fault to report; a field missing from an open one is
    // this link's.
    if (record && db_initialised() && db_is_open(LINK_DB)) {
        evlog_record(HOSTLINK_EVLOG_DEFAULT_ADDRESS, SYS_HERE(), field, fallback);
    }
    return fallback;
}

ip4_addr_t lwip_address(u32 address) {
    ip4_addr_t a;
    ip4_addr_set_u32(&a, lwip_htonl(address));
    return a;
}

// ---- Transmit ---------------------------------------------------------------------------------

void tx_drop(u32 length) {
    ++g_link.counters.tx_dropped;
    if (!g_link.tx_dropping) {
        g_link.tx_dropping = true;
        evlog_record_input(HOSTLINK_EVLOG_TX_DROPPED, SYS_HERE(), length, g_link.counters.tx_dropped);
    }
}

err_t link_output(netif *, pbuf *p, const ip4_addr_t *) {
    const u32 length = p->tot_len;
    if (length == 0 || length > HOSTLINK_MTU) {
        tx_drop(length);
        return ERR_BUF;
    }
    if ((reg_read32(HOSTLINK_REG_STATUS) & HOSTLINK_ST_TX_ROOM) == 0) {
        tx_drop(length);
        return ERR_MEM;
    }
    u8 *bytes = g_link.tx_words;
    pbuf_copy_partial(p, bytes, static_cast<u16_t>(length), 0);
    bytes[length] = bytes[length + 1] = bytes[length + 2] = 0;
    for (u32 i = 0; i < length; i += 4) {
        reg_write32(HOSTLINK_TX_BUFFER + i, be32_get(bytes + i));
    }
    reg_write32(HOSTLINK_REG_TX_LEN, length);
    reg_write32(HOSTLINK_REG_CTRL, HOSTLINK_CTRL_TX_SEND);
    ++g_link.counters.tx_packets;
    g_link.tx_dropping = false;
    return ERR_OK;
}

err_t link_init(netif *n) {
    n->name[0] = 'h';
    n->name[1] = 'l';
    n->mtu = HOSTLINK_MTU;
    n->output = link_output;
    n->hwaddr_len = 0;
    n->flags = NETIF_FLAG_LINK_UP;  // point to point: no broadcast, no address resolution
    return ERR_OK;
}

// ---- Receive ----------------------------------------------------------------------------------

// One waiting packet into a buffer chain and up the stack; the device's copy is dropped.
void rx_one(u32 length) {
    pbuf *p = length <= HOSTLINK_MTU
                  ? pbuf_alloc(PBUF_RAW, static_cast<u16_t>(length), PBUF_POOL)
                  : nullptr;
    if (p == nullptr) {
        ++g_link.counters.rx_no_buffer;
        if (!g_link.rx_dropping) {
            g_link.rx_dropping = true;
            evlog_record_input(HOSTLINK_EVLOG_RX_NO_BUFFER, SYS_HERE(), length,
                               g_link.counters.rx_no_buffer);
        }
        reg_write32(HOSTLINK_REG_CTRL, HOSTLINK_CTRL_RX_POP);
        return;
    }
    u32 offset = 0;
    for (pbuf *q = p; q != nullptr; q = q->next) {
        reg_read_block(HOSTLINK_RX_BUFFER + offset, q->payload, q->len);
        offset += q->len;
    }
    reg_write32(HOSTLINK_REG_CTRL, HOSTLINK_CTRL_RX_POP);
    g_link.rx_dropping = false;
    ++g_link.counters.rx_packets;
    if (g_link.nif.input(p, &g_link.nif) != ERR_OK) {
        pbuf_free(p);
    }
}

void rx_drain(void *) {
    for (u32 n = 0; n < HOSTLINK_RX_BATCH; ++n) {
        if ((reg_read32(HOSTLINK_REG_STATUS) & HOSTLINK_ST_RX_READY) == 0) {
            kintr_unmask(HOSTLINK_VECTOR);  // a packet arriving from here on interrupts again
            return;
        }
        rx_one(reg_read32(HOSTLINK_REG_RX_LEN));
    }
    msg_post_call(NET_TASK, rx_drain);  // more wait: after the task's other messages
}

u32 rx_isr(u32 vector, uintptr_t) {
    kintr_mask(vector);
    kintr_acknowledge(vector);
    return KINTR_HANDLED | KINTR_CALL_DSR;
}

void rx_dsr(u32, u32, uintptr_t) { msg_post_call(NET_TASK, rx_drain); }

}  // namespace

void hostlink_netif_start(void) {
    if (g_link.started) {
        fatal(0, 0, SYS_HERE());
    }
    g_link.local = address_or_default(HOSTLINK_FIELD_LOCAL_ADDRESS,
                                      HOSTLINK_DEFAULT_LOCAL_ADDRESS, true);
    g_link.peer = address_or_default(HOSTLINK_FIELD_PEER_ADDRESS,
                                     HOSTLINK_DEFAULT_PEER_ADDRESS, true);
    const ip4_addr_t ip = lwip_address(g_link.local);
    const ip4_addr_t mask = lwip_address(HOSTLINK_NETMASK);
    const ip4_addr_t gw = lwip_address(g_link.peer);
    if (netif_add(&g_link.nif, &ip, &mask, &gw, nullptr, link_init, ip4_input) == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    netif_set_default(&g_link.nif);
    netif_set_up(&g_link.nif);
    g_link.started = true;

    if (kintr_attached(HOSTLINK_VECTOR) == &g_link.irq) {
        kintr_detach(&g_link.irq);
    }
    kintr_create(HOSTLINK_VECTOR, 0, 0, rx_isr, rx_dsr, &g_link.irq);
    kintr_attach(&g_link.irq);
    // A packet that arrived before the start left the masked line pending: it interrupts now.
    kintr_unmask(HOSTLINK_VECTOR);
}

bool hostlink_netif_started(void) { return g_link.started; }

u32 hostlink_local_address(void) {
    return g_link.started ? g_link.local
                          : address_or_default(HOSTLINK_FIELD_LOCAL_ADDRESS,
                                               HOSTLINK_DEFAULT_LOCAL_ADDRESS, false);
}

u32 hostlink_peer_address(void) {
    return g_link.started ? g_link.peer
                          : address_or_default(HOSTLINK_FIELD_PEER_ADDRESS,
                                               HOSTLINK_DEFAULT_PEER_ADDRESS, false);
}

HostLinkCounters hostlink_counters(void) { return g_link.counters; }
