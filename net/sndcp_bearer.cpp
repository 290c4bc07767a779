// net/sndcp_bearer.cpp: the SNDCP IP bearer: its record in the PERS task, its link in task 10.
#include "net/sndcp_bearer.h"

#include <cstring>

#include "BaseLibrary/bytebuffer.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "net/nat_fwd.h"
#include "net/sndcp_post.h"
#include "net/sndcp_s1.h"
#include "otap/transfer/otap_entity.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "sockets/net_link.h"
#include "sockets/net_socket.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

constexpr u32 kNetTask = TASK_SISCM_LOW_LATENCY;
constexpr u32 kOwnerTask = TASK_PERS;
constexpr u32 kDb = 1;
constexpr u8 kIpProtoUdp = 17;
constexpr u8 kClHdl = 0;

enum : u32 { kReqNone = 0, kReqOutstanding = 1, kReqLinkUp = 2 };
enum : u32 { kRelNone = 0, kRelLinkDown = 1, kRelOutstanding = 2 };
enum : u32 { kDirTx = 0, kDirRx = 1 };

// The bearer's record: PERS task only.
struct Bearer {
    u8 slot;
    u16 network;
    const IpBearerEvents *events;
    u8 cl_id;
    u32 request_state;
    u32 release_state;
    u16 fwd_profile;
    u16 otap_profile;
    u8 queue_limit;
    u8 queue_lifetime;
    u32 address;
};
Bearer *g_bearer = nullptr;

// The link: task 10 only.
struct Link {
    bool present;
    u16 index;
};
Link g_link{false, 0};

// ---- task 10: the link ------------------------------------------------------------------------

struct LinkUp {
    u32 address;
    u16 mtu;
    u8 queue_limit;
    u8 queue_lifetime;
    u16 fwd_profile;
};

struct TxDone {
    ByteBuffer *data;
    u32 result;
    u8 record;  // the bearer still had its record when the datagram came back
};

struct RxData {
    ByteBuffer *data;
    u8 cl_id;
};

void link_add(void *) {
    if (!g_link.present) {
        g_link.index = net_link_add(sndcp_bearer_link_output);
        g_link.present = true;
    }
}

void link_remove(void *) {
    if (g_link.present) {
        net_link_remove(g_link.index);
        g_link.present = false;
    }
}

void link_up(void *payload) {
    const LinkUp u = sndcp_posted<LinkUp>(payload);
    if (!g_link.present) {
        return;
    }
    net_link_set_ipaddr(g_link.index, u.address);
    net_link_set_netmask(g_link.index, 0);
    net_link_set_gateway(g_link.index, 0);
    net_link_set_mtu(g_link.index, u.mtu);
    net_link_up(g_link.index);
    net_link_set_tx_queue(g_link.index, u.queue_limit, u.queue_lifetime);
    if (u.fwd_profile != 0) {
        net_link_enable_nat(g_link.index);
        nat_fwd_apply(g_link.index, u.fwd_profile);
    }
}

void link_down(void *) {
    if (g_link.present) {
        net_link_down(g_link.index);
    }
}

void link_default(void *) {
    if (g_link.present) {
        net_link_set_default(g_link.index);
    }
}

// The sockets bound to a sent UDP datagram's source port hear whether it went out.
void report_to_sockets(ByteBuffer *data, u32 result) {
    u8 head[10] = {};
    if (bbuf_peek_at(data, head, 1, 0) < 1) {
        evlog_record_input(SNDCP_BEARER_EVLOG_SHORT, SYS_HERE(), bbuf_unread(data), 0);
        return;
    }
    if ((head[0] >> 4) != 4) {
        evlog_record_input(SNDCP_BEARER_EVLOG_NOT_IPV4, SYS_HERE(), head[0], 0);
        return;
    }
    if (bbuf_peek_at(data, head, sizeof head, 0) < sizeof head) {
        evlog_record_input(SNDCP_BEARER_EVLOG_SHORT, SYS_HERE(), bbuf_unread(data), 0);
        return;
    }
    const u16 fragment = static_cast<u16>(((head[6] << 8) | head[7]) & 0x1FFF);
    if (head[9] != kIpProtoUdp || fragment != 0) {
        return;
    }
    const u16 ihl = static_cast<u16>((head[0] & 0x0F) * 4);
    u8 port[2] = {};
    if (bbuf_peek_at(data, port, 2, ihl) < 2) {
        evlog_record_input(SNDCP_BEARER_EVLOG_SHORT, SYS_HERE(), bbuf_unread(data), 0);
        return;
    }
    const NetReportSentRequest report{static_cast<u16>((port[0] << 8) | port[1]),
                                      result == 0 ? u32{NET_OK} : u32{NET_ERR_INTERFACE}};
    net_socket_report_sent(&report);
}

void tx_done(void *payload) {
    const TxDone d = sndcp_posted<TxDone>(payload);
    if (d.data == nullptr) {
        return;
    }
    report_to_sockets(d.data, d.result);
    if (d.result != 0 && d.record != 0 && g_link.present) {
        NetBuf *packet = net_buf_take_from_bytebuf(d.data);
        if (packet != nullptr) {
            net_link_reject(g_link.index, packet, NET_LINK_HOST_UNREACHABLE);
        }
    } else {
        bbuf_free(d.data);
    }
    if (d.record != 0 && g_link.present) {
        const NetLinkReady ready{g_link.index};
        net_link_tx_ready(&ready);
    }
}

void rx_input(void *payload) {
    const RxData r = sndcp_posted<RxData>(payload);
    if (g_link.present && r.data != nullptr) {
        NetBuf *packet = net_buf_from_bytebuf(r.data);
        if (packet == nullptr) {
            evlog_record(SNDCP_BEARER_EVLOG_NO_BUFFER, SYS_HERE(), kDirRx, bbuf_unread(r.data));
        } else {
            net_link_input(g_link.index, packet);
        }
    }
    const SndcpRxDataRsp rsp{r.cl_id, r.data};
    sndcp_s1_rx_data_rsp(&rsp);
}

// ---- the PERS task: the record ----------------------------------------------------------------

// A 16-bit setting; an absent one reads 0.
u32 setting(u32 id, u16 network) {
    if (db_field_element_count(nullptr, id, network) == 0) {
        return 0;
    }
    return db_read_field(nullptr, id, network, 0, 16, false, false);
}

// An array setting of exactly count octets; false (recorded) for another element count.
bool octets(u32 id, u16 network, u8 *out, u16 count) {
    const u8 have = db_field_element_count(nullptr, id, network);
    if (have != count ||
        db_read_array(nullptr, id, network, count, DB_OUT_8, out, false) != count) {
        evlog_record_input(SNDCP_BEARER_EVLOG_CONFIG, SYS_HERE(), id, have);
        return false;
    }
    return true;
}

void announce_down(const Bearer &b) {
    if (b.otap_profile != SNDCP_BEARER_NO_OTAP) {
        otap_post_bearer_down(b.address);
    }
}

void report_connect(const Bearer &b, u32 status, u32 address) {
    if (b.events != nullptr && b.events->connect_result != nullptr) {
        b.events->connect_result(b.slot, status, address);
    }
}

void est_req(void) {
    Bearer *b = g_bearer;
    if (b == nullptr || b->request_state != kReqNone) {
        // A lost context may ask while an establish is still outstanding: at the input rate.
        evlog_record_input(SNDCP_BEARER_EVLOG_EST_REQ, SYS_HERE(), b != nullptr,
                           b != nullptr ? b->request_state : 0);
        return;
    }
    b->request_state = kReqOutstanding;
    if (!db_is_open(kDb)) {
        fatal(0, kDb, SYS_HERE());
    }
    const u16 net = b->network;
    u8 address[4] = {};
    u8 fwd = 0;
    u8 limit = 0;
    u8 lifetime = 0;
    // A programmed configuration that cannot be read does not change before the next start:
    // the selection hears a failure it does not retry.
    if (!octets(SNDCP_BEARER_FIELD_ADDRESS, net, address, 4) ||
        !octets(SNDCP_BEARER_FIELD_FWD_PROFILE, net, &fwd, 1) ||
        !octets(SNDCP_BEARER_FIELD_QUEUE_LIMIT, net, &limit, 1) ||
        !octets(SNDCP_BEARER_FIELD_QUEUE_LIFETIME, net, &lifetime, 1)) {
        b->request_state = kReqNone;
        report_connect(*b, IP_BEARER_FAILED, 0);
        return;
    }
    b->fwd_profile = fwd;
    b->queue_limit = limit;
    b->queue_lifetime = lifetime;
    b->otap_profile = setting(SNDCP_BEARER_FIELD_OTAP, net) != 0
                          ? static_cast<u16>(setting(SNDCP_BEARER_FIELD_OTAP_PROFILE, net))
                          : SNDCP_BEARER_NO_OTAP;
    SndcpEstReq req{};
    req.cl_id = b->cl_id;
    req.cl_hdl = kClHdl;
    req.addr_type = setting(SNDCP_BEARER_FIELD_DYNAMIC, net) != 0 ? 1 : 0;
    req.ip_addr =
        (u32{address[0]} << 24) | (u32{address[1]} << 16) | (u32{address[2]} << 8) | address[3];
    req.interface_type = SNDCP_IF_INTERNAL;
    req.version_selector = setting(SNDCP_BEARER_FIELD_VERSION, net);
    req.guard_s = static_cast<u16>(setting(SNDCP_BEARER_FIELD_GUARD, net));
    sndcp_s1_est_req(&req);
}

u32 status_of_reason(u32 reason) {
    if (reason == SNDCP_REASON_REJECTED) {
        return IP_BEARER_FAILED;
    }
    return reason <= SNDCP_REASON_ALL_CONTEXTS_IN_USE ? IP_BEARER_REFUSED : IP_BEARER_OTHER;
}

void on_est_cnf(void *payload) {
    const SndcpEstCnf cnf = sndcp_posted<SndcpEstCnf>(payload);
    Bearer *b = g_bearer;
    if (b == nullptr) {
        return;
    }
    if (cnf.cl_hdl != kClHdl) {
        evlog_record_input(SNDCP_BEARER_EVLOG_HANDLE, SYS_HERE(), 0, cnf.cl_hdl);
    }
    if (b->request_state != kReqOutstanding) {
        return;
    }
    if (cnf.result != SNDCP_RESULT_OK) {
        b->request_state = kReqNone;
        report_connect(*b, status_of_reason(cnf.reason), 0);
        return;
    }
    b->request_state = kReqLinkUp;
    b->address = cnf.ip_addr;
    sndcp_post_to(kNetTask, LinkUp{cnf.ip_addr, cnf.mtu, b->queue_limit, b->queue_lifetime, b->fwd_profile},
         link_up);
    if (b->otap_profile != SNDCP_BEARER_NO_OTAP) {
        OtapBearerDesc desc{};
        desc.link_kind = SNDCP_BEARER_OTAP_KIND;
        desc.mtu = cnf.mtu;
        desc.link_rate = SNDCP_BEARER_OTAP_RATE;
        desc.metric = SNDCP_BEARER_OTAP_METRIC;
        desc.profile = b->otap_profile;
        otap_post_bearer_up(cnf.ip_addr, &desc);
    }
    b->request_state = kReqNone;
    report_connect(*b, IP_BEARER_CONNECTED, b->address);
}

void on_rel_cnf(void *payload) {
    const u8 cl_hdl = sndcp_posted<u8>(payload);
    Bearer *b = g_bearer;
    if (b == nullptr) {
        return;
    }
    if (cl_hdl != kClHdl) {
        evlog_record_input(SNDCP_BEARER_EVLOG_HANDLE, SYS_HERE(), 1, cl_hdl);
    }
    if (b->release_state == kRelOutstanding) {
        b->release_state = kRelNone;
        if (b->events != nullptr && b->events->disconnected != nullptr) {
            b->events->disconnected(b->slot);
        }
    }
}

void on_con_ind(void *payload) {
    const SndcpConInd ind = sndcp_posted<SndcpConInd>(payload);
    Bearer *b = g_bearer;
    if (b == nullptr) {
        return;
    }
    msg_post_call(kNetTask, link_down);
    if (b->events != nullptr && b->events->down != nullptr) {
        b->events->down(b->slot);
    }
    announce_down(*b);
    const SndcpConRsp rsp{b->cl_id, ind.sn_hdl};
    sndcp_s1_con_rsp(&rsp);
    est_req();
}

void on_tx_data_cnf(void *payload) {
    const SndcpTxDataCnf cnf = sndcp_posted<SndcpTxDataCnf>(payload);
    sndcp_post_to(kNetTask, TxDone{cnf.data, cnf.result, static_cast<u8>(g_bearer != nullptr)}, tx_done);
}

void on_rx_data_ind(void *payload) {
    const RxData r = sndcp_posted<RxData>(payload);
    if (g_bearer == nullptr) {
        const SndcpRxDataRsp rsp{r.cl_id, r.data};
        sndcp_s1_rx_data_rsp(&rsp);
        return;
    }
    sndcp_post_to(kNetTask, r, rx_input);
}

void on_output(void *payload) {
    ByteBuffer *data = sndcp_posted<ByteBuffer *>(payload);
    if (g_bearer == nullptr) {
        bbuf_free(data);
        return;
    }
    const SndcpTxDataReq req{g_bearer->cl_id, data};
    sndcp_s1_tx_data_req(&req);
}

// The indications arrive in the PERS task with records that live for the call: each is copied
// into a deferred call of the same task, where the record is handled.
const SndcpClientOps kClient{
    .est_cnf = [](const SndcpEstCnf *cnf) { sndcp_post_to(kOwnerTask, *cnf, on_est_cnf); },
    .rel_cnf = [](const u8 *cl_hdl) { sndcp_post_to(kOwnerTask, *cl_hdl, on_rel_cnf); },
    .con_ind = [](const SndcpConInd *ind) { sndcp_post_to(kOwnerTask, *ind, on_con_ind); },
    .tx_data_cnf = [](const SndcpTxDataCnf *cnf) { sndcp_post_to(kOwnerTask, *cnf, on_tx_data_cnf); },
    .rx_data_ind =
        [](ByteBuffer *const *data) {
            sndcp_post_to(kOwnerTask, RxData{*data, g_bearer != nullptr ? g_bearer->cl_id : u8{0}},
                 on_rx_data_ind);
        },
};

Bearer &record(void) {
    if (g_bearer == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    return *g_bearer;
}

}  // namespace

u8 sndcp_bearer_open(u8 slot, const IpBearerEvents *events, u16 network_index) {
    if (g_bearer == nullptr) {
        auto *b = static_cast<Bearer *>(mem_alloc(sizeof(Bearer)));
        std::memset(b, 0, sizeof *b);
        if (sndcp_s1_con_req(&kClient, &b->cl_id) == 0) {
            mem_free(b);
            return 0;
        }
        g_bearer = b;
        msg_post_call(kNetTask, link_add);
    }
    Bearer &b = *g_bearer;
    b.slot = slot;
    b.events = events;
    b.network = network_index;
    b.request_state = kReqNone;
    b.release_state = kRelNone;
    b.fwd_profile = 0;
    b.otap_profile = SNDCP_BEARER_NO_OTAP;
    b.queue_limit = 0;
    b.queue_lifetime = 0;
    return 1;
}

void sndcp_bearer_close(void) {
    if (g_bearer == nullptr) {
        return;
    }
    msg_post_call(kNetTask, link_remove);
    sndcp_s1_dis_req(g_bearer->cl_id);
    mem_free(g_bearer);
    g_bearer = nullptr;
}

void sndcp_bearer_connect(void) {
    (void)record();
    est_req();
}

void sndcp_bearer_disconnect(void) {
    Bearer &b = record();
    if (b.release_state != kRelNone) {
        fatal(b.release_state, 0, SYS_HERE());
    }
    b.release_state = kRelLinkDown;
    msg_post_call(kNetTask, link_down);
    announce_down(b);
    b.release_state = kRelOutstanding;
    const SndcpRelReq req{b.cl_id, kClHdl};
    sndcp_s1_rel_req(&req);
}

void sndcp_bearer_set_default(void) {
    (void)record();
    msg_post_call(kNetTask, link_default);
}

const IpBearerOps *sndcp_bearer_ops(void) {
    static const IpBearerOps ops{sndcp_bearer_open, sndcp_bearer_close, sndcp_bearer_connect,
                                 sndcp_bearer_disconnect, sndcp_bearer_set_default};
    return &ops;
}

void sndcp_bearer_link_output(NetBuf *packet) {
    ByteBuffer *data = net_buf_to_bytebuf(packet);
    if (data == nullptr) {
        evlog_record(SNDCP_BEARER_EVLOG_NO_BUFFER, SYS_HERE(), kDirTx, net_buf_len(packet));
        return;
    }
    sndcp_post_to(kOwnerTask, data, on_output);
}
