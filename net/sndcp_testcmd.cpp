// net/sndcp_testcmd.cpp: the S1 test client and the trace switches of the console's 'w' classes.
#include "net/sndcp_testcmd.h"

#include <cstdio>
#include <cstring>

#include "BaseLibrary/bytebuffer.h"
#include "hooks/heap.h"
#include "net/sndcp_post.h"
#include "net/sndcp_s1.h"
#include "net/sndcp_trace.h"

namespace {

constexpr u32 kDone = 0;
constexpr u32 kBadParameters = 3;
constexpr u16 kGuardS = 60;
constexpr u32 kVersionMax = 1;

SciPortContext *g_context = nullptr;
const SndcpTestPortOps *g_port = nullptr;
u8 g_cl_id = 0;
bool g_connected = false;

bool digit(char c) { return c >= '0' && c <= '9'; }
u32 hex_value(char c) {
    if (digit(c)) {
        return static_cast<u32>(c - '0');
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<u32>(c - 'A' + 10);
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<u32>(c - 'a' + 10);
    }
    return 16;
}

// ---- the port ---------------------------------------------------------------------------------

void write(const void *bytes, u32 count) {
    if (g_port == nullptr || g_port->write_raw == nullptr) {
        return;
    }
    const auto *at = static_cast<const u8 *>(bytes);
    while (count > 0) {
        const u16 piece =
            static_cast<u16>(count < SNDCP_TEST_PIECE_MAX ? count : SNDCP_TEST_PIECE_MAX);
        g_port->write_raw(g_context, at, piece);
        at += piece;
        count -= piece;
    }
}
void write_text(const char *text) { write(text, static_cast<u32>(std::strlen(text))); }
void terminator() {
    if (g_port != nullptr && g_port->terminator != nullptr) {
        g_port->terminator(g_context);
    }
}
void prompt() {
    if (g_port != nullptr && g_port->prompt != nullptr) {
        g_port->prompt(g_context);
    }
}
// A fixed answer that ends in CR goes out with its terminating zero octet, then the prompt.
void fixed(const char *text) {
    write(text, static_cast<u32>(std::strlen(text)) + 1);
    prompt();
}
// An answer completed by data: the terminator, then the prompt.
void end_line() {
    terminator();
    prompt();
}

// ---- the test client's indications (PERS task, each deferred) ---------------------------------

void on_est_cnf(void *p) {
    const SndcpEstCnf c = sndcp_posted<SndcpEstCnf>(p);
    char line[48];
    if (c.result == SNDCP_RESULT_OK) {
        const u32 a = c.ip_addr;
        std::snprintf(line, sizeof line, "S1:ConActReq:SUCCESS %04u %03u.%03u.%03u.%03u",
                      static_cast<unsigned>(c.mtu % 10000), (a >> 24) & 0xFF, (a >> 16) & 0xFF,
                      (a >> 8) & 0xFF, a & 0xFF);
    } else {
        std::snprintf(line, sizeof line, "S1:ConActReq:FAILED %u", c.reason % 10);
    }
    write_text(line);
    end_line();
}

void on_rel_cnf(void *p) {
    if (sndcp_posted<u8>(p) == 0) {
        fixed("S1:ConDeactReq:SUCCESS\r");
    }
}

void on_tx_data_cnf(void *p) {
    const SndcpTxDataCnf c = sndcp_posted<SndcpTxDataCnf>(p);
    bbuf_free(c.data);
    if (c.result == 0) {
        fixed("S1:TxDataReq:SUCCESS\r");
        return;
    }
    char line[32];
    std::snprintf(line, sizeof line, "S1:TxDataReq:FAILED %u", c.result % 10);
    write_text(line);
    end_line();
}

void on_rx_data_ind(void *p) {
    ByteBuffer *data = sndcp_posted<ByteBuffer *>(p);
    if (data != nullptr) {
        write_text("S1:RxData ");
        static constexpr char kHex[] = "0123456789ABCDEF";
        char piece[SNDCP_TEST_PIECE_MAX];
        u16 used = 0;
        const u16 count = bbuf_unread(data);
        for (u16 i = 0; i < count; ++i) {
            u8 octet = 0;
            bbuf_peek_at(data, &octet, 1, static_cast<u16>(data->read_pos + i));
            piece[used++] = kHex[octet >> 4];
            piece[used++] = kHex[octet & 0x0F];
            if (used == sizeof piece) {
                write(piece, used);
                used = 0;
            }
        }
        write(piece, used);
        end_line();
    }
    const SndcpRxDataRsp rsp{g_cl_id, data};
    sndcp_s1_rx_data_rsp(&rsp);
}

const SndcpClientOps kTestClient{
    .est_cnf = [](const SndcpEstCnf *c) { sndcp_post_pers(*c, on_est_cnf); },
    .rel_cnf = [](const u8 *hdl) { sndcp_post_pers(*hdl, on_rel_cnf); },
    .con_ind = [](const SndcpConInd *ind) { sndcp_post_pers(*ind, [](void *) {}); },
    .tx_data_cnf = [](const SndcpTxDataCnf *c) { sndcp_post_pers(*c, on_tx_data_cnf); },
    .rx_data_ind = [](ByteBuffer *const *d) { sndcp_post_pers(*d, on_rx_data_ind); },
};

// ---- commands ---------------------------------------------------------------------------------

void connect(void *) {
    u8 id = 0;
    if (!g_connected && sndcp_s1_con_req(&kTestClient, &id) != 0) {
        g_cl_id = id;
        g_connected = true;
        fixed("S1:Connect:SUCCESS\r");
    } else {
        fixed("S1:Connect:FAILED\r");
    }
}

void disconnect(void *) {
    if (g_connected) {
        sndcp_s1_dis_req(g_cl_id);
        g_connected = false;
    }
    fixed("S1:Disconnect:SUCCESS\r");
}

bool decimal(const char *at, u32 digits, u32 *value) {
    *value = 0;
    for (u32 i = 0; i < digits; ++i) {
        if (!digit(at[i])) {
            return false;
        }
        *value = *value * 10 + static_cast<u32>(at[i] - '0');
    }
    return true;
}

// "VVAA" then four three-digit numbers separated by '.' (characters 5 to 19 of the argument).
u32 establish(u16 length, const char *text) {
    u32 version = 0;
    u32 addr_type = 0;
    if (length < 19 || !decimal(text, 2, &version) || !decimal(text + 2, 2, &addr_type) ||
        version > kVersionMax) {
        return kBadParameters;
    }
    u32 address = 0;
    for (u32 part = 0; part < 4; ++part) {
        const char *at = text + 4 + part * 4;
        u32 value = 0;
        if (!decimal(at, 3, &value) || value > 255 || (part < 3 && at[3] != '.')) {
            return kBadParameters;
        }
        address = (address << 8) | value;
    }
    if (!g_connected) {
        return kBadParameters;
    }
    SndcpEstReq req{};
    req.cl_id = g_cl_id;
    req.cl_hdl = 0;
    req.addr_type = addr_type;
    req.ip_addr = address;
    req.interface_type = SNDCP_IF_UNKNOWN;
    req.version_selector = version;
    req.guard_s = kGuardS;
    sndcp_s1_est_req(&req);
    return kDone;
}

u32 send(u16 length, const char *text) {
    if (length == 0 || length % 2 != 0) {
        return kBadParameters;
    }
    for (u16 i = 0; i < length; ++i) {
        if (hex_value(text[i]) > 15) {
            return kBadParameters;
        }
    }
    if (!g_connected) {
        return kBadParameters;
    }
    const u16 count = static_cast<u16>(length / 2);
    auto *octets = static_cast<u8 *>(mem_alloc(count));
    for (u16 i = 0; i < count; ++i) {
        octets[i] = static_cast<u8>((hex_value(text[2 * i]) << 4) | hex_value(text[2 * i + 1]));
    }
    const SndcpTxDataReq req{g_cl_id, bbuf_create_full(octets, count, BBUF_OWNED)};
    sndcp_s1_tx_data_req(&req);
    return kDone;
}

// ---- trace printers (each record copied into a deferred call) ---------------------------------

void free_texts(const SndcpTraceRecord &r) {
    for (u32 i = 0; i < r.count && i < SNDCP_TRACE_TEXTS_MAX; ++i) {
        mem_free(r.text[i]);
    }
}

void print_line(const char *text) {
    write_text("S2:");
    if (text != nullptr) {
        write_text(text);
    }
    end_line();
}

void print_one(void *p) {
    const SndcpTraceRecord r = sndcp_posted<SndcpTraceRecord>(p);
    print_line(r.text[0]);
    free_texts(r);
}

void print_payload(void *p) {
    const SndcpTraceRecord r = sndcp_posted<SndcpTraceRecord>(p);
    print_line(r.text[0]);
    if (r.count > 1 && r.text[1] != nullptr) {
        print_line(r.text[1]);
    }
    free_texts(r);
}

void print_pdu(void *p) {
    const SndcpTraceRecord r = sndcp_posted<SndcpTraceRecord>(p);
    write_text("S2:");
    for (u32 i = 0; i < r.count && i < SNDCP_TRACE_TEXTS_MAX; ++i) {
        if (r.text[i] != nullptr) {
            write_text(r.text[i]);
        }
    }
    end_line();
    free_texts(r);
}

void sink_one(SndcpTraceRecord *r) { sndcp_post_pers(*r, print_one); }
void sink_payload(SndcpTraceRecord *r) { sndcp_post_pers(*r, print_payload); }
void sink_pdu(SndcpTraceRecord *r) { sndcp_post_pers(*r, print_pdu); }

SndcpTraceSink sink_of(u32 trace_class) {
    switch (trace_class) {
    case SNDCP_TRACE_TX_DATA:
    case SNDCP_TRACE_RX_DATA:
        return sink_payload;
    case SNDCP_TRACE_PDU:
        return sink_pdu;
    default:
        return sink_one;
    }
}

struct TraceSetting {
    u32 trace_class;
    u32 mode;
};

void post_set(u32 trace_class, u32 mode) {
    sndcp_post_pers(TraceSetting{trace_class, mode}, [](void *p) {
        const TraceSetting s = sndcp_posted<TraceSetting>(p);
        sndcp_trace_set(s.trace_class, s.mode, sink_of(s.trace_class));
    });
}

}  // namespace

u32 sndcp_s1_command(SciPortContext *context, u32 sub, u16 length, const char *text) {
    g_context = context;
    switch (sub) {
    case 0:
        msg_post_call(TASK_PERS, connect);
        return kDone;
    case 1:
        msg_post_call(TASK_PERS, disconnect);
        return kDone;
    case 2:
        return establish(length, text);
    case 3: {
        if (!g_connected) {
            return kBadParameters;
        }
        const SndcpRelReq req{g_cl_id, 0};
        sndcp_s1_rel_req(&req);
        return kDone;
    }
    case 4:
        return send(length, text);
    default:
        return kBadParameters;
    }
}

u32 sndcp_s2_command(SciPortContext *context, u32 sub, u16 length, const char *text) {
    g_context = context;
    if (length < 1 || !digit(text[0])) {
        return kBadParameters;
    }
    const u32 n = static_cast<u32>(text[0] - '0');
    switch (sub) {
    case 0:
    case 1:
        if (n > 2) {
            return kBadParameters;
        }
        post_set(sub == 0 ? SNDCP_TRACE_CONTEXT : SNDCP_TRACE_STATE, n);
        return kDone;
    case 2:
    case 4:
        if (n > 1) {
            return kBadParameters;
        }
        post_set(sub == 2 ? SNDCP_TRACE_CONTROL : SNDCP_TRACE_PDU, n);
        return kDone;
    case 3:
        if (n > 4) {
            return kBadParameters;
        }
        if (n == 0) {
            post_set(SNDCP_TRACE_TX_DATA, 0);
            post_set(SNDCP_TRACE_RX_DATA, 0);
        } else if (n <= 2) {
            post_set(SNDCP_TRACE_TX_DATA, n);
        } else {
            post_set(SNDCP_TRACE_RX_DATA, n - 2);
        }
        return kDone;
    case 5:
        if (n > 2) {
            return kBadParameters;
        }
        if (n == 0) {
            post_set(SNDCP_TRACE_TX_HEADER, 0);
            post_set(SNDCP_TRACE_RX_HEADER, 0);
        } else {
            post_set(n == 1 ? SNDCP_TRACE_TX_HEADER : SNDCP_TRACE_RX_HEADER, 1);
        }
        return kDone;
    default:
        return kBadParameters;
    }
}

SciPortContext *sndcp_test_context(void) { return g_context; }

void sndcp_testcmd_set_port_ops(const SndcpTestPortOps *ops) { g_port = ops; }
