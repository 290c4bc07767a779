// net/pdnet_bearer.cpp: the conventional packet-data IP bearer (network task).
#include "net/pdnet_bearer.h"

#include "BaseLibrary/bytebuffer.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "net/nat_fwd.h"
#include "net/pdnet_gate.h"
#include "net/pdnet_sap.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "sockets/net_link.h"
#include "sockets/net_socket.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

constexpr u32 kTask = TASK_SISCM_LOW_LATENCY;
constexpr u32 kDb = 1;
constexpr u8 kClosed = 0xFF;
constexpr u16 kNoNetwork = 0xFFFF;
constexpr u32 kModeConfirmed = 3;
constexpr u8 kIpProtoUdp = 17;

struct Bearer {
    u8 slot;
    const IpBearerEvents *events;
    u16 network;
    u8 configured;
    u16 link;
    u32 address;
    u32 own_llid;
};
Bearer g{kClosed, nullptr, kNoNetwork, 0, 0, 0, 0};

u32 field(u32 id, u8 bits) {
    if (!db_has_instance(nullptr, id, g.network) ||
        db_field_element_count(nullptr, id, g.network) == 0) {
        return 0;
    }
    return db_read_field(nullptr, id, g.network, 0, bits, false, false);
}

struct Settings {
    u8 no_resolution;
    u16 profile;
    u16 queue_limit;
    u32 queue_lifetime;
};

bool read_settings(Settings *s) {
    if (!db_is_open(kDb)) {
        fatal(0, kDb, SYS_HERE());
    }
    if (field(PDNET_FIELD_ENABLED, 8) == 0) {
        return false;
    }
    s->no_resolution = static_cast<u8>(field(PDNET_FIELD_NO_RESOLUTION, 8) != 0);
    g.own_llid = field(PDNET_FIELD_OWN_LLID, 32) & PDNET_LLID_ALL;
    const u8 count = db_has_instance(nullptr, PDNET_FIELD_OWN_ADDRESS, g.network)
                         ? db_field_element_count(nullptr, PDNET_FIELD_OWN_ADDRESS, g.network)
                         : 0;
    if (count < 4) {
        evlog_record(PDNET_EVLOG_BEARER_ADDRESS, SYS_HERE(), g.network, count);
        return false;
    }
    u32 address = 0;
    for (u16 i = 0; i < 4; ++i) {
        address = (address << 8) |
                  (db_read_field(nullptr, PDNET_FIELD_OWN_ADDRESS, g.network, i, 8, false, false) &
                   0xFF);
    }
    g.address = address;
    s->profile = static_cast<u16>(field(PDNET_FIELD_FWD_PROFILE, 16));
    s->queue_limit = static_cast<u16>(field(PDNET_FIELD_QUEUE_LIMIT, 8));
    s->queue_lifetime = field(PDNET_FIELD_QUEUE_LIFETIME, 8);
    return true;
}

void report_connect(u32 status) {
    if (g.events != nullptr && g.events->connect_result != nullptr) {
        g.events->connect_result(g.slot, status, g.address);
    }
}

bool link_up(void) { return g.configured != 0 && net_link_is_up(g.link); }

u32 llid_of(const u8 *hw) {
    return (static_cast<u32>(hw[0]) << 16) | (static_cast<u32>(hw[1]) << 8) | hw[2];
}

void output(NetBuf *packet, u32 sap, u32 mode, u32 llid, u8 use_grant) {
    if (!link_up()) {
        return;
    }
    ByteBuffer *unit = net_buf_to_bytebuf(packet);
    if (unit == nullptr) {
        evlog_record(PDNET_EVLOG_BEARER_NO_BUFFER, SYS_HERE(), sap, net_buf_len(packet));
        return;
    }
    const PdnetSendItem item{sap, 0, unit, mode, llid, nullptr, use_grant};
    pdnet_post_sap_send(&item);
}

// The UDP source port of an IPv4 datagram, 0 when it is none.
u16 udp_source_port(ByteBuffer *unit) {
    u8 head[24] = {};
    if (bbuf_peek_at(unit, head, sizeof head, 0) < 24 || (head[0] >> 4) != 4 ||
        head[9] != kIpProtoUdp) {
        return 0;
    }
    const u16 ihl = static_cast<u16>((head[0] & 0x0F) * 4);
    u8 port[2] = {};
    if (ihl < 20 || bbuf_peek_at(unit, port, 2, ihl) < 2) {
        return 0;
    }
    return static_cast<u16>((port[0] << 8) | port[1]);
}

}  // namespace

u8 pdnet_bearer_open(u8 slot, const IpBearerEvents *events, u16 network_index) {
    if (slot == kClosed || events == nullptr || network_index == kNoNetwork) {
        return 0;
    }
    {
        KSchedGuard lock;
        g.slot = slot;
        g.events = events;
        g.network = network_index;
    }
    msg_post_call(kTask, [](void *) { pdnet_netif_create(); });
    return 1;
}

void pdnet_netif_create(void) {
    if (g.slot == kClosed) {
        return;
    }
    Settings s{};
    g.configured = read_settings(&s) ? 1 : 0;
    if (g.configured != 0) {
        g.link = net_link_add(pdnet_owner_output);
        net_link_set_ipaddr(g.link, g.address);
        net_link_set_netmask(g.link, 0);
        net_link_set_gateway(g.link, 0);
        net_link_set_mtu(g.link, PDNET_MTU);
        net_link_set_tx_queue(g.link, s.queue_limit, s.queue_lifetime);
        if (s.no_resolution == 0) {
            const u8 own[3] = {static_cast<u8>(g.own_llid >> 16), static_cast<u8>(g.own_llid >> 8),
                               static_cast<u8>(g.own_llid)};
            const u8 target[3] = {0, 0, 0};
            net_link_set_resolution(g.link, PDNET_ARP_HW_TYPE, PDNET_ARP_HW_LEN, own, target,
                                    PDNET_ARP_PROTO, pdnet_ip_output, pdnet_arp_output);
        }
        if (s.profile != 0) {
            net_link_enable_nat(g.link);
            nat_fwd_apply(g.link, s.profile);
        }
    }
    pdnet_gate_start();
}

void pdnet_bearer_connect(void) {
    msg_post_call(kTask, [](void *) {
        if (g.slot == kClosed) {
            return;
        }
        if (g.configured == 0) {
            report_connect(IP_BEARER_FAILED);
            return;
        }
        net_link_up(g.link);
        if (pdnet_sap_open(PDNET_SAP_IP, 0, kTask, pdnet_ip_sent, pdnet_ip_receive) == 0) {
            evlog_record(PDNET_EVLOG_BEARER_SAP, SYS_HERE(), PDNET_SAP_IP, 0);
        }
        if (pdnet_sap_open(PDNET_SAP_ARP, 0, kTask, pdnet_arp_sent, pdnet_arp_receive) == 0) {
            evlog_record(PDNET_EVLOG_BEARER_SAP, SYS_HERE(), PDNET_SAP_ARP, 0);
        }
        report_connect(IP_BEARER_CONNECTED);
    });
}

void pdnet_bearer_disconnect(void) {
    msg_post_call(kTask, [](void *) {
        if (g.slot == kClosed) {
            return;
        }
        if (g.configured != 0) {
            net_link_down(g.link);
            pdnet_sap_close(PDNET_SAP_ARP, 0);
            pdnet_sap_close(PDNET_SAP_IP, 0);
        }
        if (g.events != nullptr && g.events->disconnected != nullptr) {
            g.events->disconnected(g.slot);
        }
    });
}

void pdnet_bearer_close(void) {
    msg_post_call(kTask, [](void *) {
        if (g.slot == kClosed) {
            return;
        }
        g.slot = kClosed;
        if (g.configured != 0) {
            net_link_remove(g.link);
            g.configured = 0;
        }
        pdnet_gate_stop();
    });
}

void pdnet_bearer_set_default(void) {
    msg_post_call(kTask, [](void *) {
        if (g.slot != kClosed && g.configured != 0) {
            net_link_set_default(g.link);
        }
    });
}

const IpBearerOps *pdnet_bearer_ops(void) {
    static const IpBearerOps ops{pdnet_bearer_open, pdnet_bearer_close, pdnet_bearer_connect,
                                 pdnet_bearer_disconnect, pdnet_bearer_set_default};
    return &ops;
}

void pdnet_ip_receive(ByteBuffer *unit, u32 source_llid, u32, const KeyRecord *) {
    if (unit != nullptr && link_up()) {
        NetBuf *packet = net_buf_from_bytebuf(unit);
        if (packet == nullptr) {
            evlog_record(PDNET_EVLOG_BEARER_NO_BUFFER, SYS_HERE(), PDNET_SAP_IP, bbuf_unread(unit));
        } else {
            if (source_llid != 0) {
                const u8 hw[3] = {static_cast<u8>(source_llid >> 16),
                                  static_cast<u8>(source_llid >> 8), static_cast<u8>(source_llid)};
                net_link_learn_sender(g.link, packet, hw);
            }
            net_link_input(g.link, packet);
        }
    }
    pdnet_post_rx_release(unit, 0);
}

void pdnet_arp_receive(ByteBuffer *unit, u32, u32, const KeyRecord *) {
    if (unit != nullptr && link_up()) {
        NetBuf *frame = net_buf_from_bytebuf(unit);
        if (frame == nullptr) {
            evlog_record(PDNET_EVLOG_BEARER_NO_BUFFER, SYS_HERE(), PDNET_SAP_ARP, bbuf_unread(unit));
        } else {
            net_link_resolution_input(g.link, frame);
        }
    }
    pdnet_post_rx_release(unit, 0);
}

void pdnet_ip_sent(ByteBuffer *unit, u32 result) {
    if (unit == nullptr) {
        evlog_record(PDNET_EVLOG_BEARER_NULL_UNIT, SYS_HERE(), PDNET_SAP_IP, result);
    } else {
        // The sockets of the datagram's source port hear the outcome (the key-management and
        // location senders wait for it).
        const u16 port = udp_source_port(unit);
        if (port != 0) {
            const NetReportSentRequest report{port, result == 0 ? u32{NET_OK}
                                                                : u32{NET_ERR_INTERFACE}};
            net_socket_report_sent(&report);
        }
        if (result == 0) {
            bbuf_free(unit);
        } else if (g.configured != 0) {
            NetBuf *packet = net_buf_take_from_bytebuf(unit);
            if (packet != nullptr) {
                net_link_reject(g.link, packet, NET_LINK_HOST_UNREACHABLE);
            }
        } else {
            bbuf_free(unit);
        }
    }
    if (g.configured != 0) {
        const NetLinkReady ready{g.link};
        net_link_tx_ready(&ready);
    }
}

void pdnet_arp_sent(ByteBuffer *unit, u32 result) {
    if (unit == nullptr) {
        evlog_record(PDNET_EVLOG_BEARER_NULL_UNIT, SYS_HERE(), PDNET_SAP_ARP, result);
        return;
    }
    bbuf_free(unit);
}

void pdnet_ip_output(const NetLinkHwPacket *packet) {
    output(packet->packet, PDNET_SAP_IP, kModeConfirmed, llid_of(packet->hwaddr), 1);
}

void pdnet_arp_output(const NetLinkHwPacket *packet) {
    u32 llid = llid_of(packet->hwaddr);
    if (llid == 0) {
        llid = PDNET_LLID_ALL;
    }
    output(packet->packet, PDNET_SAP_ARP, 0, llid, 1);
}

void pdnet_owner_output(NetBuf *packet) { output(packet, PDNET_SAP_IP, kModeConfirmed, 0, 1); }

PdnetBearerView pdnet_bearer_view(void) {
    return PdnetBearerView{g.slot, g.configured, g.link, g.address, g.own_llid};
}
void pdnet_bearer_reset_for_tests(void) { g = Bearer{kClosed, nullptr, kNoNetwork, 0, 0, 0, 0}; }
