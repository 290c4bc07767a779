// SNDCP trace: setting and clearing classes (the table's life, the payload flags, the once-prints
// of classes 6 and 7, modes without meaning), and the exact texts of the primitives and PDUs,
// including an APN of 255 octets and values without a name.
#include <string>
#include <vector>

#include "BaseLibrary/bytebuffer.h"
#include "net/sndcp_context.h"
#include "net/sndcp_mm.h"
#include "net/sndcp_pdu.h"
#include "net/sndcp_s1.h"
#include "net/sndcp_trace.h"
#include "tests/runtime/task_fixture.h"
#include "tests/support/evlog_seen.h"

namespace {

// Every record a sink got: its texts, "-" for a missing one.
std::vector<std::vector<std::string>> g_records;

void sink(SndcpTraceRecord *r) {
    std::vector<std::string> texts;
    for (u32 i = 0; i < r->count; ++i) {
        texts.emplace_back(r->text[i] != nullptr ? r->text[i] : "-");
        mem_free(r->text[i]);
    }
    g_records.push_back(texts);
}

class SndcpTraceTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        g_records.clear();
        evlog_test_clear();
        evlog_test_forget_input_lines();
        blocks_ = live_blocks();
    }
    void TearDown() override {
        sndcp_trace_reset();
        sndcp_context_table_free();
        EXPECT_EQ(live_blocks(), blocks_);
        TaskTest::TearDown();
    }
    static std::vector<std::string> last() {
        return g_records.empty() ? std::vector<std::string>{} : g_records.back();
    }
    u32 blocks_ = 0;
};

TEST_F(SndcpTraceTest, ClassesAndTheirTable) {
    const u32 before = live_blocks();
    const SndcpRelReq rel{1, 0};
    sndcp_trace_rel_req(&rel);  // off: nothing formatted
    EXPECT_TRUE(g_records.empty());

    sndcp_trace_set(SNDCP_TRACE_CONTROL, 1, sink);
    sndcp_trace_set(SNDCP_TRACE_STATE, 1, sink);
    EXPECT_GT(live_blocks(), before);
    sndcp_trace_rel_req(&rel);
    EXPECT_EQ(last(), (std::vector<std::string>{"RelReq clId:01 clHdl:00"}));

    // Modes without meaning change nothing.
    sndcp_trace_set(SNDCP_TRACE_CONTROL, 2, nullptr);
    sndcp_trace_set(SNDCP_TRACE_PDU, 3, sink);
    sndcp_trace_set(SNDCP_TRACE_CLASSES, 1, sink);
    EXPECT_TRUE(evlog_test_seen(SNDCP_TRACE_EVLOG_SET));
    EXPECT_TRUE(sndcp_trace_on(SNDCP_TRACE_CONTROL));
    EXPECT_FALSE(sndcp_trace_on(SNDCP_TRACE_PDU));

    // Clearing the last class frees the table; the next set starts with every other class off.
    sndcp_trace_set(SNDCP_TRACE_CONTROL, 0, nullptr);
    EXPECT_GT(live_blocks(), before);
    sndcp_trace_set(SNDCP_TRACE_STATE, 0, nullptr);
    EXPECT_EQ(live_blocks(), before);
    sndcp_trace_set(SNDCP_TRACE_PDU, 1, sink);
    EXPECT_FALSE(sndcp_trace_on(SNDCP_TRACE_CONTROL));
    EXPECT_FALSE(sndcp_trace_on(SNDCP_TRACE_STATE));

    // A record emitted to a class that is off is recorded; nothing is freed.
    char text[] = "x";
    SndcpTraceRecord r{1, {text, nullptr, nullptr}};
    sndcp_trace_emit(SNDCP_TRACE_CONTEXT, &r);
    EXPECT_TRUE(evlog_test_seen(SNDCP_TRACE_EVLOG_OFF));
}

TEST_F(SndcpTraceTest, OncePrintsLeaveTheClassOff) {
    sndcp_trace_set(SNDCP_TRACE_CONTEXT, 2, sink);
    EXPECT_EQ(g_records, (std::vector<std::vector<std::string>>{{"Contexts:00"}}));
    EXPECT_FALSE(sndcp_trace_on(SNDCP_TRACE_CONTEXT));

    SndcpContext c{};
    c.cl_id = 1;
    c.nsapi = 3;
    c.nat = SNDCP_NAT_IPV4_DYNAMIC;
    c.ip_addr = 0x0A000001;
    c.mtu = 1500;
    sndcp_context_add(&c);
    g_records.clear();
    sndcp_trace_set(SNDCP_TRACE_CONTEXT, 2, sink);
    EXPECT_EQ(g_records, (std::vector<std::vector<std::string>>{
                             {"Contexts:01"},
                             {"Context:ACTIVE NSAPI:03 clId:01 NAT:IPV4_DYNAMIC "
                              "IpAddr:010.000.000.001 MTU:1500 PComp:NO_IP_COMP "
                              "DComp:NO_DATA_COMP PDUPM:00"}}));

    g_records.clear();
    sndcp_trace_set(SNDCP_TRACE_STATE, 2, sink);
    EXPECT_EQ(last(), (std::vector<std::string>{"State:CLOSED"}));
    EXPECT_FALSE(sndcp_trace_on(SNDCP_TRACE_STATE));
}

TEST_F(SndcpTraceTest, ControlPrimitives) {
    sndcp_trace_set(SNDCP_TRACE_CONTROL, 1, sink);
    sndcp_trace_con_req(0, 0, reinterpret_cast<const void *>(uintptr_t{0x1234ABCD}));
    EXPECT_EQ(last()[0], "ConReq clId:NA clAddr:1234ABCD Result:FAIL");
    sndcp_trace_con_req(1, 2, reinterpret_cast<const void *>(uintptr_t{0xF00}));
    EXPECT_EQ(last()[0], "ConReq clId:02 clAddr:00000F00 Result:OK");

    const SndcpEstReq est{1, 0, SNDCP_NAT_IPV4_STATIC, 0x0A000001, SNDCP_IF_INTERNAL, 1, 30};
    sndcp_trace_est_req(&est);
    EXPECT_EQ(last()[0],
              "EstReq clId:01 clHdl:00 AddrType:IPV4_STATIC IpAddr:010.000.000.001 "
              "InterfaceType:INTERNAL");

    // Success carries the address and MTU and no reason; failure the reason alone.
    const SndcpEstCnf ok{0, SNDCP_RESULT_OK, 0, 0xC0A80102, 296};
    sndcp_trace_est_cnf(1, &ok);
    EXPECT_EQ(last()[0], "EstCnf clId:01 clHdl:00 Result:OK IpAddr:192.168.001.002 MTU:0296");
    const SndcpEstCnf fail{0, SNDCP_RESULT_FAIL, SNDCP_REASON_BUSY, 0, 0};
    sndcp_trace_est_cnf(1, &fail);
    EXPECT_EQ(last()[0], "EstCnf clId:01 clHdl:00 Result:FAIL Reason:BUSY");
    const SndcpEstCnf odd{0, SNDCP_RESULT_FAIL, 9, 0, 0};
    sndcp_trace_est_cnf(1, &odd);
    EXPECT_EQ(last()[0], "EstCnf clId:01 clHdl:00 Result:FAIL Reason:");
    EXPECT_TRUE(evlog_test_seen(SNDCP_TRACE_EVLOG_UNNAMED));

    const SndcpConInd ind{0, SNDCP_CONNECTION_RELEASED, 0, 0};
    sndcp_trace_con_ind(2, &ind);
    EXPECT_EQ(last()[0],
              "ConInd clId:02 snHdl:00 Connection:RELEASED IpAddr:000.000.000.000 "
              "MTU:0000");
    sndcp_trace_rel_cnf(2, 0);
    EXPECT_EQ(last()[0], "RelCnf clId:02 clHdl:00 Result:OK");
    const SndcpConRsp rsp{2, 0};
    sndcp_trace_con_rsp(&rsp);
    EXPECT_EQ(last()[0], "ConRsp clId:02 snHdl:00");
    sndcp_trace_dis_req(2);
    EXPECT_EQ(last()[0], "DisReq clId:02 Result:OK");
}

TEST_F(SndcpTraceTest, DataPrimitivesAndPayload) {
    u8 *octets = static_cast<u8 *>(mem_alloc(1));
    octets[0] = 0x4A;
    ByteBuffer *b = bbuf_create_full(octets, 1, BBUF_OWNED);
    const std::string hdl = [&] {
        char s[16];
        std::snprintf(s, sizeof s, "%08X", static_cast<u32>(reinterpret_cast<uintptr_t>(b)));
        return std::string(s);
    }();

    sndcp_trace_set(SNDCP_TRACE_TX_DATA, 2, sink);
    sndcp_trace_tx_data_req(0, b);
    EXPECT_EQ(last(),
              (std::vector<std::string>{"TxDataReq clId:00 dataHdl:" + hdl, "TxPayload 4A"}));
    sndcp_trace_set(SNDCP_TRACE_TX_DATA, 1, sink);
    sndcp_trace_tx_data_req(0, b);
    EXPECT_EQ(last()[1], "-");
    const SndcpTxDataCnf cnf{b, 3};
    sndcp_trace_tx_data_cnf(0, &cnf);
    EXPECT_EQ(last()[0], "TxDataCnf clId:00 Result:INTERRUPTED dataHdl:" + hdl);

    sndcp_trace_set(SNDCP_TRACE_RX_DATA, 2, sink);
    sndcp_trace_rx_data_ind(1, b);
    EXPECT_EQ(last()[1], "RxPayload 4A");
    sndcp_trace_rx_data_rsp(1, b);
    EXPECT_EQ(last()[0], "RxDataRsp clId:01 dataHdl:" + hdl);

    sndcp_trace_set(SNDCP_TRACE_TX_HEADER, 1, sink);
    sndcp_trace_set(SNDCP_TRACE_RX_HEADER, 1, sink);
    const SndcpDataHeader u{SNDCP_DELIVERY_UNCONFIRMED, 1, 0, 0};
    sndcp_trace_data_header(1, &u);
    EXPECT_EQ(last()[0], "LLCTxDataReq PDU:UUserData NSAPI:01 PComp:NO_IP_COMP DComp:NO_DATA_COMP");
    const SndcpDataHeader c{SNDCP_DELIVERY_CONFIRMED, 1, 1, 0};
    sndcp_trace_data_header(0, &c);
    EXPECT_EQ(last()[0],
              "LLCRxDataInd PDU:CUserData NSAPI:01 PComp:RFC1144_COMP_IP DComp:NO_DATA_COMP");
    bbuf_free(b);
}

TEST_F(SndcpTraceTest, ControlPdus) {
    sndcp_trace_set(SNDCP_TRACE_PDU, 1, sink);
    SndcpActivationRequest q{};
    q.version = 2;
    q.nsapi = 1;
    q.nat = SNDCP_NAT_IPV4_STATIC;
    q.ip_addr = 0x0A000001;
    q.dsut = SNDCP_DSUT_RADIO;
    q.mdpco = 1;
    sndcp_trace_activation_req(&q);
    EXPECT_EQ(last(), (std::vector<std::string>{
                          "LLCTxDataReq PDU:ActivationReq Version:02 NSAPI:01 NAT:IPV4_STATIC "
                          "IpAddr:010.000.000.001 DSUT:ALT_TRK_VOICE_AND_DATA UDPC:None IPHC:None "
                          "TCPSS:00 UDPSS:00 MDPCO:Internal/NotScanning",
                          "-", "-"}));

    // An APN of 255 octets is printed whole; one octet prints as three digits.
    SndcpActivationAccept a{};
    a.nsapi = 1;
    a.pdupm = 2;
    a.ready_code = 11;
    a.standby_code = 14;
    a.ip_addr = 0x0A000001;
    a.mtu_code = 4;
    a.dac = 0xBEEF;
    const std::string apn(255, 'q');
    a.apn_len = 255;
    a.apn = reinterpret_cast<const u8 *>(apn.data());
    const u8 pco[] = {0x0A, 0xFF};
    a.pco_len = 2;
    a.pco = pco;
    sndcp_trace_accept(&a);
    EXPECT_EQ(last(), (std::vector<std::string>{
                          "LLCRxDataInd PDU:ActivationAccept NSAPI:01 PDUPM:02 Ready:60secs "
                          "Stdby:72hrs NAT:IPV4_STATIC IpAddr:010.000.000.001 IPHC:None TCPSS:00 "
                          "UDPSS:00 MTU:1500 UDPC:None MDPCO:Unknown/NotScanning DAC:0xBEEF",
                          "APN:" + apn, "PCO:0x0AFF"}));

    const u8 one[] = {7};
    const SndcpActivationCmd cmd{2, 3, 1, 1, one, 0x01020304};
    sndcp_trace_activation_cmd(&cmd);
    EXPECT_EQ(last(), (std::vector<std::string>{"LLCRxDataInd PDU:ActivationCmd Version:02 "
                                                "NSAPI:03 NAT:IPV4_DYNAMIC IpAddr:001.002.003.004",
                                                "APN:007", "-"}));

    sndcp_trace_reject(1, 11);
    EXPECT_EQ(last()[0],
              "LLCRxDataInd PDU:ActivationReject NSAPI:01 Reason:IPV4_DYNAMIC_ADDRESS_POOL_EMPTY");
    sndcp_trace_deactivation(1, 1, SNDCP_DEACT_THIS);
    EXPECT_EQ(last()[0], "LLCTxDataReq PDU:DeactivationReq NSAPI:01 Type:ThisContext");
    sndcp_trace_deactivation(0, 4, SNDCP_DEACT_ALL);
    EXPECT_EQ(last()[0], "LLCRxDataInd PDU:DeactivationReq NSAPI:04 Type:AllContexts");

    // A value without a name prints empty, with an event.
    a.mtu_code = 9;
    a.apn_len = 0;
    a.pco_len = 0;
    sndcp_trace_accept(&a);
    EXPECT_NE(last()[0].find(" MTU: UDPC:None"), std::string::npos);
    EXPECT_TRUE(evlog_test_seen(SNDCP_TRACE_EVLOG_UNNAMED));
}

TEST_F(SndcpTraceTest, ContextsAndState) {
    sndcp_trace_set(SNDCP_TRACE_CONTEXT, 1, sink);
    sndcp_trace_set(SNDCP_TRACE_STATE, 1, sink);
    SndcpContext c{};
    c.cl_id = 0;
    c.nsapi = 1;
    c.mtu = 510;
    c.pdupm = 3;
    sndcp_trace_context_created(&c);
    EXPECT_EQ(last()[0],
              "Context:CREATED NSAPI:01 clId:00 NAT:IPV4_STATIC "
              "IpAddr:000.000.000.000 MTU:0510 PComp:NO_IP_COMP DComp:NO_DATA_COMP "
              "PDUPM:03");
    sndcp_trace_context_destroyed(1);
    EXPECT_EQ(last()[0], "Context:DESTROYED NSAPI:01 ");
    sndcp_trace_state(SNDCP_MM_READY_ROAMING);
    EXPECT_EQ(last()[0], "State:READY_ROAMING");
}

}  // namespace
