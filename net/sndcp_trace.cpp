// net/sndcp_trace.cpp: SNDCP trace classes and texts (PERS task).
#include "net/sndcp_trace.h"

#include <cstdio>
#include <cstring>

#include "BaseLibrary/bytebuffer.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "net/sndcp_context.h"
#include "net/sndcp_mm.h"
#include "net/sndcp_pdu.h"
#include "net/sndcp_s1.h"

namespace {

struct SinkTable {
    SndcpTraceSink sink[SNDCP_TRACE_CLASSES];
    u8 tx_payload;
    u8 rx_payload;
};
SinkTable *g_table = nullptr;

// One line. The longest line (an accept with the longest names) stays well below the buffer;
// the builder never writes past it. APN, PCO and payload texts are sized by their real lengths.
class Line {
  public:
    explicit Line(const char *word) { put(word); }
    Line &put(const char *s) {
        const size_t n = std::strlen(s);
        const size_t room = sizeof buf_ - 1 - len_;
        const size_t k = n < room ? n : room;
        std::memcpy(buf_ + len_, s, k);
        len_ += k;
        buf_[len_] = '\0';
        return *this;
    }
    Line &label(const char *l) {
        put(" ");
        put(l);
        return put(":");
    }
    Line &text(const char *l, const char *value) { return label(l).put(value); }
    Line &dd(const char *l, u32 v) { return fmt(l, "%02u", v % 100); }
    Line &dddd(const char *l, u32 v) { return fmt(l, "%04u", v % 10000); }
    Line &hex8(const char *l, const void *p) {
        return fmt(l, "%08X", static_cast<u32>(reinterpret_cast<uintptr_t>(p)));
    }
    Line &hex4(const char *l, u32 v) { return fmt(l, "0x%04X", v & 0xFFFF); }
    Line &ip(const char *l, u32 a) {
        char s[16];
        std::snprintf(s, sizeof s, "%03u.%03u.%03u.%03u", a >> 24, a >> 16 & 0xFF, a >> 8 & 0xFF,
                      a & 0xFF);
        return text(l, s);
    }
    Line &name(const char *l, SndcpField field, u32 v) {
        const char *n = sndcp_value_name(field, v);
        if (n == nullptr) {
            evlog_record_input(SNDCP_TRACE_EVLOG_UNNAMED, SYS_HERE(), static_cast<u32>(field), v);
            n = "";
        }
        return text(l, n);
    }
    char *take() const {
        char *t = static_cast<char *>(mem_alloc(len_ + 1));
        std::memcpy(t, buf_, len_ + 1);
        return t;
    }

  private:
    Line &fmt(const char *l, const char *f, u32 v) {
        char s[16];
        std::snprintf(s, sizeof s, f, v);
        return text(l, s);
    }
    char buf_[384]{};
    size_t len_ = 0;
};

// A name of this file's own vocabulary; empty with an event when the value has none.
const char *own_name(const char *const *names, u32 count, u32 field, u32 v) {
    if (v < count && names[v] != nullptr) {
        return names[v];
    }
    evlog_record_input(SNDCP_TRACE_EVLOG_UNNAMED, SYS_HERE(), field, v);
    return "";
}
constexpr u32 kOwnField = 0x100;  // event field numbers of this file's own vocabularies
constexpr const char *kResult[] = {"OK", "FAIL", "DENIED", "INTERRUPTED", "CANCELLED"};
constexpr const char *kReason[] = {nullptr,
                                   "BUSY",
                                   "LINK_ACCESS_DENIED",
                                   "CONTEXT_REQUEST_TX_FAILED",
                                   "CONTEXT_REQUEST_REJECTED_BY_FNE",
                                   "NO_RESPONSE_RECEIVED_FROM_FNE",
                                   "ALL_CONTEXTS_IN_USE"};
constexpr const char *kInterface[] = {"UNKNOWN", "INTERNAL", "MDP_SLIP", "MDP_PPP"};
constexpr const char *kState[] = {"CLOSED", "IDLE", "STANDBY", "READY", "READY_ROAMING"};

const char *result_name(u32 v) { return own_name(kResult, 5, kOwnField, v); }

void emit1(u32 cls, const Line &line) {
    SndcpTraceRecord r{1, {line.take(), nullptr, nullptr}};
    sndcp_trace_emit(cls, &r);
}

// "<word> " and two upper-case hex digits per octet from the read position to the end.
char *payload_text(const char *word, ByteBuffer *data) {
    const u16 pos = bbuf_read_pos(data);
    const u16 size = bbuf_size(data);
    const u32 n = size > pos ? size - pos : 0;
    const size_t w = std::strlen(word);
    char *t = static_cast<char *>(mem_alloc(w + 1 + 2 * size_t{n} + 1));
    std::memcpy(t, word, w);
    t[w] = ' ';
    static constexpr char kHex[] = "0123456789ABCDEF";
    char *at = t + w + 1;
    u8 chunk[64];
    for (u32 done = 0; done < n;) {
        const u16 want = static_cast<u16>(n - done < sizeof chunk ? n - done : sizeof chunk);
        const u16 got = bbuf_peek_at(data, chunk, want, static_cast<u16>(pos + done));
        if (got == 0) {
            break;
        }
        for (u16 i = 0; i < got; ++i) {
            *at++ = kHex[chunk[i] >> 4];
            *at++ = kHex[chunk[i] & 0x0F];
        }
        done += got;
    }
    *at = '\0';
    return t;
}

// "APN:" and the octet as three decimal digits (one octet) or the octets as characters.
char *apn_text(u8 len, const u8 *apn) {
    if (len == 0 || apn == nullptr) {
        return nullptr;
    }
    char *t = static_cast<char *>(mem_alloc(4 + size_t{len} + 4));
    if (len == 1) {
        std::snprintf(t, 8, "APN:%03u", apn[0]);
    } else {
        std::memcpy(t, "APN:", 4);
        std::memcpy(t + 4, apn, len);
        t[4 + len] = '\0';
    }
    return t;
}
// "PCO:0x" and two upper-case hex digits per octet.
char *pco_text(u8 len, const u8 *pco) {
    if (len == 0 || pco == nullptr) {
        return nullptr;
    }
    char *t = static_cast<char *>(mem_alloc(6 + 2 * size_t{len} + 1));
    std::memcpy(t, "PCO:0x", 6);
    for (u32 i = 0; i < len; ++i) {
        std::snprintf(t + 6 + 2 * i, 3, "%02X", pco[i]);
    }
    t[6 + 2 * len] = '\0';
    return t;
}

void context_body(Line &l, const SndcpContext *c) {
    l.dd("NSAPI", c->nsapi)
        .dd("clId", c->cl_id)
        .name("NAT", SndcpField::NAT, c->nat)
        .ip("IpAddr", c->ip_addr)
        .dddd("MTU", c->mtu)
        .name("PComp", SndcpField::PCOMP, c->pcomp)
        .name("DComp", SndcpField::DCOMP, c->dcomp)
        .dd("PDUPM", c->pdupm);
}

void free_table_if_empty() {
    for (SndcpTraceSink s : g_table->sink) {
        if (s != nullptr) {
            return;
        }
    }
    mem_free(g_table);
    g_table = nullptr;
}

}  // namespace

bool sndcp_trace_on(u32 cls) {
    return g_table != nullptr && cls < SNDCP_TRACE_CLASSES && g_table->sink[cls] != nullptr;
}

void sndcp_trace_reset(void) {
    mem_free(g_table);
    g_table = nullptr;
}

void sndcp_trace_emit(u32 cls, SndcpTraceRecord *record) {
    if (!sndcp_trace_on(cls)) {
        evlog_record(SNDCP_TRACE_EVLOG_OFF, SYS_HERE(), cls, 0);
        return;
    }
    g_table->sink[cls](record);
}

void sndcp_trace_set(u32 cls, u32 mode, SndcpTraceSink sink) {
    const bool payload_class = cls == SNDCP_TRACE_TX_DATA || cls == SNDCP_TRACE_RX_DATA;
    const bool once_class = cls == SNDCP_TRACE_CONTEXT || cls == SNDCP_TRACE_STATE;
    if (cls >= SNDCP_TRACE_CLASSES || mode > 2 || (mode == 2 && !payload_class && !once_class)) {
        evlog_record_input(SNDCP_TRACE_EVLOG_SET, SYS_HERE(), cls, mode);
        return;
    }
    if (mode == 0) {
        if (g_table != nullptr) {
            g_table->sink[cls] = nullptr;
            free_table_if_empty();
        }
        return;
    }
    if (g_table == nullptr) {
        g_table = static_cast<SinkTable *>(mem_alloc(sizeof(SinkTable)));
        *g_table = SinkTable{};
    }
    g_table->sink[cls] = sink;
    if (cls == SNDCP_TRACE_TX_DATA) {
        g_table->tx_payload = mode == 2 ? 1 : 0;
    } else if (cls == SNDCP_TRACE_RX_DATA) {
        g_table->rx_payload = mode == 2 ? 1 : 0;
    }
    if (mode == 2 && once_class) {
        if (cls == SNDCP_TRACE_CONTEXT) {
            sndcp_context_trace_all();
        } else {
            sndcp_trace_state(sndcp_mm_get_state());
        }
        sndcp_trace_set(cls, 0, nullptr);
    } else if (sink == nullptr) {
        free_table_if_empty();
    }
}

// ---- Class 0 ------------------------------------------------------------------------------------

void sndcp_trace_con_req(u32 registered, u8 cl_id, const void *ops) {
    if (!sndcp_trace_on(SNDCP_TRACE_CONTROL)) {
        return;
    }
    Line l("ConReq");
    if (registered != 0) {
        l.dd("clId", cl_id);
    } else {
        l.text("clId", "NA");
    }
    l.hex8("clAddr", ops).text("Result", registered != 0 ? "OK" : "FAIL");
    emit1(SNDCP_TRACE_CONTROL, l);
}

void sndcp_trace_dis_req(u8 cl_id) {
    if (!sndcp_trace_on(SNDCP_TRACE_CONTROL)) {
        return;
    }
    Line l("DisReq");
    l.dd("clId", cl_id).text("Result", "OK");
    emit1(SNDCP_TRACE_CONTROL, l);
}

void sndcp_trace_est_req(const SndcpEstReq *r) {
    if (!sndcp_trace_on(SNDCP_TRACE_CONTROL)) {
        return;
    }
    Line l("EstReq");
    l.dd("clId", r->cl_id)
        .dd("clHdl", r->cl_hdl)
        .name("AddrType", SndcpField::NAT, r->addr_type)
        .ip("IpAddr", r->ip_addr)
        .text("InterfaceType", own_name(kInterface, 4, kOwnField + 1, r->interface_type));
    emit1(SNDCP_TRACE_CONTROL, l);
}

void sndcp_trace_est_cnf(u8 cl_id, const SndcpEstCnf *c) {
    if (!sndcp_trace_on(SNDCP_TRACE_CONTROL)) {
        return;
    }
    Line l("EstCnf");
    l.dd("clId", cl_id).dd("clHdl", c->cl_hdl).text("Result", result_name(c->result));
    if (c->result == SNDCP_RESULT_OK) {
        l.ip("IpAddr", c->ip_addr).dddd("MTU", c->mtu);
    } else {
        // Reason 0 (SNDCP closed) has no name.
        l.text("Reason", c->reason == 0 ? "" : own_name(kReason, 7, kOwnField + 2, c->reason));
    }
    emit1(SNDCP_TRACE_CONTROL, l);
}

void sndcp_trace_rel_req(const SndcpRelReq *r) {
    if (!sndcp_trace_on(SNDCP_TRACE_CONTROL)) {
        return;
    }
    Line l("RelReq");
    l.dd("clId", r->cl_id).dd("clHdl", r->cl_hdl);
    emit1(SNDCP_TRACE_CONTROL, l);
}

void sndcp_trace_rel_cnf(u8 cl_id, u8 cl_hdl) {
    if (!sndcp_trace_on(SNDCP_TRACE_CONTROL)) {
        return;
    }
    Line l("RelCnf");
    l.dd("clId", cl_id).dd("clHdl", cl_hdl).text("Result", "OK");
    emit1(SNDCP_TRACE_CONTROL, l);
}

void sndcp_trace_con_ind(u8 cl_id, const SndcpConInd *i) {
    if (!sndcp_trace_on(SNDCP_TRACE_CONTROL)) {
        return;
    }
    Line l("ConInd");
    l.dd("clId", cl_id)
        .dd("snHdl", i->sn_hdl)
        .text("Connection", i->connection == 0 ? "RELEASED" : "ESTABLISHED")
        .ip("IpAddr", i->ip_addr)
        .dddd("MTU", i->mtu);
    emit1(SNDCP_TRACE_CONTROL, l);
}

void sndcp_trace_con_rsp(const SndcpConRsp *r) {
    if (!sndcp_trace_on(SNDCP_TRACE_CONTROL)) {
        return;
    }
    Line l("ConRsp");
    l.dd("clId", r->cl_id).dd("snHdl", r->sn_hdl);
    emit1(SNDCP_TRACE_CONTROL, l);
}

// ---- Classes 1 and 2 ----------------------------------------------------------------------------

void sndcp_trace_tx_data_req(u8 cl_id, ByteBuffer *data) {
    if (!sndcp_trace_on(SNDCP_TRACE_TX_DATA)) {
        return;
    }
    Line l("TxDataReq");
    l.dd("clId", cl_id).hex8("dataHdl", data);
    SndcpTraceRecord r{
        2,
        {l.take(), g_table->tx_payload != 0 ? payload_text("TxPayload", data) : nullptr, nullptr}};
    sndcp_trace_emit(SNDCP_TRACE_TX_DATA, &r);
}

void sndcp_trace_tx_data_cnf(u8 cl_id, const SndcpTxDataCnf *c) {
    if (!sndcp_trace_on(SNDCP_TRACE_TX_DATA)) {
        return;
    }
    Line l("TxDataCnf");
    l.dd("clId", cl_id).text("Result", result_name(c->result)).hex8("dataHdl", c->data);
    SndcpTraceRecord r{2, {l.take(), nullptr, nullptr}};
    sndcp_trace_emit(SNDCP_TRACE_TX_DATA, &r);
}

void sndcp_trace_rx_data_ind(u8 cl_id, ByteBuffer *data) {
    if (!sndcp_trace_on(SNDCP_TRACE_RX_DATA)) {
        return;
    }
    Line l("RxDataInd");
    l.dd("clId", cl_id).hex8("dataHdl", data);
    SndcpTraceRecord r{
        2,
        {l.take(), g_table->rx_payload != 0 ? payload_text("RxPayload", data) : nullptr, nullptr}};
    sndcp_trace_emit(SNDCP_TRACE_RX_DATA, &r);
}

void sndcp_trace_rx_data_rsp(u8 cl_id, const ByteBuffer *data) {
    if (!sndcp_trace_on(SNDCP_TRACE_RX_DATA)) {
        return;
    }
    Line l("RxDataRsp");
    l.dd("clId", cl_id).hex8("dataHdl", data);
    SndcpTraceRecord r{2, {l.take(), nullptr, nullptr}};
    sndcp_trace_emit(SNDCP_TRACE_RX_DATA, &r);
}

// ---- Class 3 ------------------------------------------------------------------------------------

void sndcp_trace_activation_req(const SndcpActivationRequest *q) {
    if (!sndcp_trace_on(SNDCP_TRACE_PDU)) {
        return;
    }
    Line l("LLCTxDataReq");
    l.text("PDU", "ActivationReq")
        .dd("Version", q->version)
        .dd("NSAPI", q->nsapi)
        .name("NAT", SndcpField::NAT, q->nat)
        .ip("IpAddr", q->nat == SNDCP_NAT_IPV4_STATIC ? q->ip_addr : 0)
        .name("DSUT", SndcpField::DSUT, q->dsut)
        .name("UDPC", SndcpField::UDPC, q->udpc)
        .name("IPHC", SndcpField::IPHC, q->iphc)
        .dd("TCPSS", q->tcpss)
        .dd("UDPSS", q->udpss)
        .name("MDPCO", SndcpField::MDPCO, q->mdpco);
    SndcpTraceRecord r{3, {l.take(), apn_text(q->apn_len, q->apn), pco_text(q->pco_len, q->pco)}};
    sndcp_trace_emit(SNDCP_TRACE_PDU, &r);
}

void sndcp_trace_accept(const SndcpActivationAccept *a) {
    if (!sndcp_trace_on(SNDCP_TRACE_PDU)) {
        return;
    }
    Line l("LLCRxDataInd");
    l.text("PDU", "ActivationAccept")
        .dd("NSAPI", a->nsapi)
        .dd("PDUPM", a->pdupm)
        .name("Ready", SndcpField::READY, a->ready_code)
        .name("Stdby", SndcpField::STANDBY, a->standby_code)
        .name("NAT", SndcpField::NAT, a->nat)
        .ip("IpAddr", a->ip_addr)
        .name("IPHC", SndcpField::IPHC, a->iphc)
        .dd("TCPSS", a->tcpss)
        .dd("UDPSS", a->udpss)
        .name("MTU", SndcpField::MTU, a->mtu_code)
        .name("UDPC", SndcpField::UDPC, a->udpc)
        .name("MDPCO", SndcpField::MDPCO, a->mdpco)
        .hex4("DAC", a->dac);
    SndcpTraceRecord r{3, {l.take(), apn_text(a->apn_len, a->apn), pco_text(a->pco_len, a->pco)}};
    sndcp_trace_emit(SNDCP_TRACE_PDU, &r);
}

void sndcp_trace_reject(u32 nsapi, u32 reason) {
    if (!sndcp_trace_on(SNDCP_TRACE_PDU)) {
        return;
    }
    Line l("LLCRxDataInd");
    l.text("PDU", "ActivationReject")
        .dd("NSAPI", nsapi)
        .name("Reason", SndcpField::REJECT_REASON, reason);
    SndcpTraceRecord r{3, {l.take(), nullptr, nullptr}};
    sndcp_trace_emit(SNDCP_TRACE_PDU, &r);
}

void sndcp_trace_activation_cmd(const SndcpActivationCmd *c) {
    if (!sndcp_trace_on(SNDCP_TRACE_PDU)) {
        return;
    }
    Line l("LLCRxDataInd");
    l.text("PDU", "ActivationCmd")
        .dd("Version", c->version)
        .dd("NSAPI", c->nsapi)
        .name("NAT", SndcpField::NAT, c->nat)
        .ip("IpAddr", c->ip_addr);
    SndcpTraceRecord r{3, {l.take(), apn_text(c->apn_len, c->apn), nullptr}};
    sndcp_trace_emit(SNDCP_TRACE_PDU, &r);
}

void sndcp_trace_deactivation(u32 sent, u32 nsapi, u32 type) {
    if (!sndcp_trace_on(SNDCP_TRACE_PDU)) {
        return;
    }
    Line l(sent != 0 ? "LLCTxDataReq" : "LLCRxDataInd");
    l.text("PDU", "DeactivationReq").dd("NSAPI", nsapi).name("Type", SndcpField::DEACT_TYPE, type);
    SndcpTraceRecord r{3, {l.take(), nullptr, nullptr}};
    sndcp_trace_emit(SNDCP_TRACE_PDU, &r);
}

// ---- Classes 4 and 5 ----------------------------------------------------------------------------

void sndcp_trace_data_header(u32 sent, const SndcpDataHeader *h) {
    const u32 cls = sent != 0 ? SNDCP_TRACE_TX_HEADER : SNDCP_TRACE_RX_HEADER;
    if (!sndcp_trace_on(cls)) {
        return;
    }
    Line l(sent != 0 ? "LLCTxDataReq" : "LLCRxDataInd");
    l.text("PDU", h->delivery == SNDCP_DELIVERY_UNCONFIRMED ? "UUserData" : "CUserData")
        .dd("NSAPI", h->nsapi)
        .name("PComp", SndcpField::PCOMP, h->pcomp)
        .name("DComp", SndcpField::DCOMP, h->dcomp);
    emit1(cls, l);
}

// ---- Classes 6 and 7 ----------------------------------------------------------------------------

void sndcp_trace_context_created(const SndcpContext *c) {
    if (!sndcp_trace_on(SNDCP_TRACE_CONTEXT)) {
        return;
    }
    Line l("Context:CREATED");
    context_body(l, c);
    emit1(SNDCP_TRACE_CONTEXT, l);
}

void sndcp_trace_context_destroyed(u32 nsapi) {
    if (!sndcp_trace_on(SNDCP_TRACE_CONTEXT)) {
        return;
    }
    Line l("Context:DESTROYED");
    l.dd("NSAPI", nsapi).put(" ");
    emit1(SNDCP_TRACE_CONTEXT, l);
}

void sndcp_trace_context_count(u32 count) {
    if (!sndcp_trace_on(SNDCP_TRACE_CONTEXT)) {
        return;
    }
    char s[16];
    std::snprintf(s, sizeof s, "Contexts:%02u", count % 100);
    emit1(SNDCP_TRACE_CONTEXT, Line(s));
}

void sndcp_trace_context_active(const SndcpContext *c) {
    if (!sndcp_trace_on(SNDCP_TRACE_CONTEXT)) {
        return;
    }
    Line l("Context:ACTIVE");
    context_body(l, c);
    emit1(SNDCP_TRACE_CONTEXT, l);
}

void sndcp_trace_state(u32 state) {
    if (!sndcp_trace_on(SNDCP_TRACE_STATE)) {
        return;
    }
    Line l("State:");
    l.put(own_name(kState, 5, kOwnField + 3, state));
    emit1(SNDCP_TRACE_STATE, l);
}
