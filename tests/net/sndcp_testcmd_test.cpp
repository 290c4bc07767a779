// The packet-data test commands of the command interface's 'w' classes 2 and 3: the arguments
// checked, the service-interface requests they make (SNDCP played by the test), the exact answers
// on the port with their zero octets, terminators and prompts, and the trace lines of the classes
// the switches set (the real trace).
#include <cstring>
#include <string>
#include <vector>

#include "BaseLibrary/bytebuffer.h"
#include "hooks/heap.h"
#include "net/sndcp_s1.h"
#include "net/sndcp_testcmd.h"
#include "net/sndcp_trace.h"
#include "tests/runtime/task_fixture.h"
#include "tests/support/task_call.h"

namespace {

std::vector<std::string> g_requests;  // what SNDCP heard
std::string g_port;                   // what the port got: T terminator, P prompt
const SndcpClientOps *g_client;
bool g_refuse;
std::string n(u32 v) { return std::to_string(v); }

const SndcpTestPortOps kPort{
    .write_raw =
        [](SciPortContext *, const void *b, u16 count) {
            EXPECT_LE(count, SNDCP_TEST_PIECE_MAX);
            g_port.append(static_cast<const char *>(b), count);
        },
    .prompt = [](SciPortContext *) { g_port += "P"; },
    .terminator = [](SciPortContext *) { g_port += "T"; },
};

SciPortContext *const kContext = reinterpret_cast<SciPortContext *>(0x2000);

ByteBuffer *buffer(const std::vector<u8> &bytes) {
    void *storage = mem_alloc(bytes.size());
    std::memcpy(storage, bytes.data(), bytes.size());
    return bbuf_create_full(storage, static_cast<u16>(bytes.size()), BBUF_OWNED);
}

class SndcpTestCmdTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        bind(TASK_PERS, [](TaskMessage *) {});
        g_requests.clear();
        g_port.clear();
        g_client = nullptr;
        g_refuse = false;
        sndcp_testcmd_set_port_ops(&kPort);
    }
    void TearDown() override {
        in_pers([] { sndcp_s1_command(kContext, 1, 0, ""); });
        in_pers([] { sndcp_trace_reset(); });
        sndcp_testcmd_set_port_ops(nullptr);
        TaskTest::TearDown();
    }
    static void in_pers(std::function<void()> body) {
        post_call_to_task(TASK_PERS, std::move(body));
        run();
    }
    static u32 command(u32 group, u32 sub, const std::string &text) {
        u32 status = 0;
        in_pers([&] {
            status =
                group == 2
                    ? sndcp_s1_command(kContext, sub, static_cast<u16>(text.size()), text.c_str())
                    : sndcp_s2_command(kContext, sub, static_cast<u16>(text.size()), text.c_str());
        });
        EXPECT_EQ(sndcp_test_context(), kContext);
        return status;
    }
    static void connect() {
        ASSERT_EQ(command(2, 0, ""), 0u);
        g_requests.clear();
        g_port.clear();
    }
};

std::string fixed(const char *text) { return std::string(text, std::strlen(text) + 1) + "P"; }

TEST_F(SndcpTestCmdTest, ConnectAndDisconnect) {
    EXPECT_EQ(command(2, 0, ""), 0u);
    EXPECT_EQ(g_port, fixed("S1:Connect:SUCCESS\r"));
    EXPECT_EQ(g_requests, (std::vector<std::string>{"con_req"}));
    g_port.clear();
    EXPECT_EQ(command(2, 1, ""), 0u);
    EXPECT_EQ(g_port, fixed("S1:Disconnect:SUCCESS\r"));
    EXPECT_EQ(g_requests, (std::vector<std::string>{"con_req", "dis_req 1"}));

    g_port.clear();
    g_refuse = true;
    EXPECT_EQ(command(2, 0, ""), 0u);
    EXPECT_EQ(g_port, fixed("S1:Connect:FAILED\r"));
}

TEST_F(SndcpTestCmdTest, ArgumentsAndTheRequestsTheyMake) {
    struct Case {
        u32 sub;
        const char *text;
        u32 status;
        const char *request;  // null: nothing sent
    };
    const Case cases[] = {
        {2, "0102010.000.000.001", 0, "est_req 1 0 2 167772161 0 1 60"},
        {2, "0001255.255.255.255", 0, "est_req 1 0 1 4294967295 0 0 60"},
        {2, "0202010.000.000.001", 3, nullptr},  // version selector 2
        {2, "0102256.000.000.001", 3, nullptr},  // a number above 255
        {2, "0102010,000.000.001", 3, nullptr},  // a comma for the first '.'
        {2, "01x2010.000.000.001", 3, nullptr},
        {2, "0102010.000.000.00", 3, nullptr},  // short
        {3, "", 0, "rel_req 1 0"},
        {4, "45000014", 0, "tx_req 1 45000014"},
        {4, "00f", 3, nullptr},  // an odd count of digits
        {4, "4G", 3, nullptr},
        {4, "", 3, nullptr},
        {5, "", 3, nullptr},
    };
    connect();
    for (const Case &c : cases) {
        g_requests.clear();
        EXPECT_EQ(command(2, c.sub, c.text), c.status) << c.sub << " " << c.text;
        EXPECT_EQ(g_requests, c.request != nullptr ? std::vector<std::string>{c.request}
                                                   : std::vector<std::string>{})
            << c.text;
    }
    EXPECT_TRUE(g_port.empty());
}

TEST_F(SndcpTestCmdTest, NothingIsSentForAClientThatIsNotConnected) {
    EXPECT_EQ(command(2, 2, "0102010.000.000.001"), 3u);
    EXPECT_EQ(command(2, 3, ""), 3u);
    EXPECT_EQ(command(2, 4, "4500"), 3u);
    EXPECT_TRUE(g_requests.empty());
}

TEST_F(SndcpTestCmdTest, IndicationsAreAnsweredOnThePort) {
    connect();
    struct Case {
        std::function<void()> indication;
        std::string port;
    };
    const Case cases[] = {
        {[] {
             const SndcpEstCnf c{0, 0, 0, 0x0A000001, 1500};
             g_client->est_cnf(&c);
         },
         "S1:ConActReq:SUCCESS 1500 010.000.000.001TP"},
        {[] {
             const SndcpEstCnf c{0, 1, 6, 0, 0};
             g_client->est_cnf(&c);
         },
         "S1:ConActReq:FAILED 6TP"},
        {[] {
             const u8 hdl = 0;
             g_client->rel_cnf(&hdl);
         },
         fixed("S1:ConDeactReq:SUCCESS\r")},
        {[] {
             const u8 hdl = 1;
             g_client->rel_cnf(&hdl);
         },
         ""},
        {[] {
             const SndcpConInd ind{0, 0, 0, 0};
             g_client->con_ind(&ind);
         },
         ""},
        {[] {
             const SndcpTxDataCnf c{buffer({1, 2}), 0};
             g_client->tx_data_cnf(&c);
         },
         fixed("S1:TxDataReq:SUCCESS\r")},
        {[] {
             const SndcpTxDataCnf c{buffer({1, 2}), 12};
             g_client->tx_data_cnf(&c);
         },
         "S1:TxDataReq:FAILED 2TP"},
        {[] {
             ByteBuffer *b = buffer({0x45, 0x00, 0xAB, 0x7E});
             u8 skipped = 0;
             bbuf_read(b, &skipped, 1);  // printed from the read position on
             g_client->rx_data_ind(&b);
         },
         "S1:RxData 00AB7ETP"},
    };
    const u32 before = live_blocks();
    for (const Case &c : cases) {
        g_port.clear();
        in_pers(c.indication);
        EXPECT_EQ(g_port, c.port);
    }
    EXPECT_EQ(g_requests, (std::vector<std::string>{"rx_rsp 1 3"}));
    EXPECT_EQ(live_blocks(), before);  // every datagram freed or handed back

    // A long datagram goes out in pieces the port takes.
    g_port.clear();
    in_pers([] {
        ByteBuffer *b = buffer(std::vector<u8>(400, 0xA5));
        g_client->rx_data_ind(&b);
    });
    std::string hex;
    for (int i = 0; i < 400; ++i) {
        hex += "A5";
    }
    EXPECT_EQ(g_port, "S1:RxData " + hex + "TP");
}

TEST_F(SndcpTestCmdTest, TraceSwitches) {
    struct Case {
        u32 sub;
        const char *text;
        u32 status;
        u32 trace_class;  // the class on afterwards, or 8 for none
    };
    const Case cases[] = {
        {2, "1", 0, SNDCP_TRACE_CONTROL},
        {2, "2", 3, 8},
        {4, "1", 0, SNDCP_TRACE_PDU},
        {3, "4", 0, SNDCP_TRACE_RX_DATA},
        {3, "2", 0, SNDCP_TRACE_TX_DATA},
        {3, "5", 3, 8},
        {5, "1", 0, SNDCP_TRACE_TX_HEADER},
        {5, "2", 0, SNDCP_TRACE_RX_HEADER},
        {5, "3", 3, 8},
        {0, "3", 3, 8},
        {1, "1", 0, SNDCP_TRACE_STATE},
        {0, "", 3, 8},
        {6, "0", 3, 8},
    };
    for (const Case &c : cases) {
        in_pers([] { sndcp_trace_reset(); });
        EXPECT_EQ(command(3, c.sub, c.text), c.status) << c.sub << " " << c.text;
        for (u32 k = 0; k < SNDCP_TRACE_CLASSES; ++k) {
            EXPECT_EQ(sndcp_trace_on(k), k == c.trace_class) << c.sub << " " << c.text << " " << k;
        }
    }
    // Sub 03 with 0 and sub 05 with 0 clear both classes.
    command(3, 3, "1");
    command(3, 3, "3");
    command(3, 3, "0");
    EXPECT_FALSE(sndcp_trace_on(SNDCP_TRACE_TX_DATA));
    EXPECT_FALSE(sndcp_trace_on(SNDCP_TRACE_RX_DATA));
}

TEST_F(SndcpTestCmdTest, TraceLinesGoToThePort) {
    command(3, 2, "1");
    g_port.clear();
    in_pers([] {
        const SndcpRelReq r{1, 0};
        sndcp_trace_rel_req(&r);
    });
    ASSERT_EQ(g_port.substr(0, 3), "S2:");
    EXPECT_EQ(g_port.substr(g_port.size() - 2), "TP");
    EXPECT_NE(g_port.find("RelReq"), std::string::npos) << g_port;

    // Transmit data with its payload: two lines.
    command(3, 3, "2");
    g_port.clear();
    in_pers([] {
        ByteBuffer *b = buffer({0x45, 0x01});
        sndcp_trace_tx_data_req(1, b);
        bbuf_free(b);
    });
    size_t lines = 0;
    for (size_t at = 0; (at = g_port.find("S2:", at)) != std::string::npos; ++at) {
        ++lines;
    }
    EXPECT_EQ(lines, 2u) << g_port;
    EXPECT_NE(g_port.find("4501"), std::string::npos) << g_port;
}

}  // namespace

// ---- SNDCP's service interface, wrapped -------------------------------------------------------
extern "C" {
u32 __wrap__Z16sndcp_s1_con_reqPK14SndcpClientOpsPh(const SndcpClientOps *ops, u8 *cl_id) {
    g_requests.push_back("con_req");
    if (g_refuse) {
        return 0;
    }
    g_client = ops;
    *cl_id = 1;
    return 1;
}
void __wrap__Z16sndcp_s1_dis_reqh(u8 cl_id) { g_requests.push_back("dis_req " + n(cl_id)); }
void __wrap__Z16sndcp_s1_est_reqPK11SndcpEstReq(const SndcpEstReq *r) {
    g_requests.push_back("est_req " + n(r->cl_id) + " " + n(r->cl_hdl) + " " + n(r->addr_type) +
                         " " + n(r->ip_addr) + " " + n(r->interface_type) + " " +
                         n(r->version_selector) + " " + n(r->guard_s));
}
void __wrap__Z16sndcp_s1_rel_reqPK11SndcpRelReq(const SndcpRelReq *r) {
    g_requests.push_back("rel_req " + n(r->cl_id) + " " + n(r->cl_hdl));
}
void __wrap__Z20sndcp_s1_tx_data_reqPK14SndcpTxDataReq(const SndcpTxDataReq *r) {
    std::string hex;
    char two[3];
    for (u16 i = 0; i < bbuf_unread(r->data); ++i) {
        u8 octet = 0;
        bbuf_peek_at(r->data, &octet, 1, i);
        std::snprintf(two, sizeof two, "%02X", octet);
        hex += two;
    }
    g_requests.push_back("tx_req " + n(r->cl_id) + " " + hex);
    bbuf_free(r->data);
}
void __wrap__Z20sndcp_s1_rx_data_rspPK14SndcpRxDataRsp(const SndcpRxDataRsp *r) {
    g_requests.push_back("rx_rsp " + n(r->cl_id) + " " + n(bbuf_unread(r->data)));
    bbuf_free(r->data);
}
}
