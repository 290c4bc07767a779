// The packet-data registration client: registered on SAP 32 as an activation client, it sends the
// 4-octet registration ten seconds after a conventional start, repeats it on its timers (a send
// the gate refused is retried), learns from the answer, and deregisters on a stop only when it is
// registered. A unit is the gate's until its event: one in flight at a time, a code asked for
// meanwhile waits for that event, and only the event of a unit sent since the last start or stop
// moves the client on. The send gate, the SAP registry, the channel, the configuration and the
// activation are played by the test.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "BaseLibrary/bytebuffer.h"
#include "hooks/heap.h"
#include "net/datareg.h"
#include "net/dport.h"
#include "net/pdnet_gate.h"
#include "net/pdnet_sap.h"
#include "storage/config_read.h"
#include "tests/runtime/task_fixture.h"
#include "tests/support/evlog_seen.h"
#include "tests/support/task_call.h"

namespace {

std::vector<std::string> g_log;
std::string n(u32 v) { return std::to_string(v); }
void log(const std::string &s) { g_log.push_back(s); }

const DportClient *g_client;
SapEventHandler g_on_event;
SapReceiveHandler g_on_receive;
ByteBuffer *g_sent;  // the unit in the gate
u32 g_network_type;
u8 g_access;
u32 g_status_loaded;
std::map<u32, u8> g_config;
bool g_wrapped;

const DataregOps kOps{
    .data_status =
        [](u8 *access, u8 *flag) {
            *access = g_access;
            *flag = 0;
            return g_status_loaded;
        },
    .working_unit_id = [] { return u32{0x123456}; },
};

ByteBuffer *answer(u8 first) {
    auto *storage = static_cast<u8 *>(mem_alloc(2));
    storage[0] = first;
    storage[1] = 0;
    return bbuf_create_full(storage, 2, BBUF_OWNED);
}

class DataregTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        bind(TASK_PERS, [](TaskMessage *) {});
        g_log.clear();
        g_sent = nullptr;
        g_network_type = 0;
        g_access = 1;
        g_status_loaded = 1;
        g_config = {
            {DATAREG_FIELD_A, 1}, {DATAREG_FIELD_ENABLED, 1}, {DATAREG_FIELD_NO_RESOLUTION, 1}};
        g_wrapped = true;
        evlog_test_clear();
        datareg_set_ops(&kOps);
        in_pers([] { datareg_start(); });
        g_log.clear();
    }
    void TearDown() override {
        g_wrapped = false;
        TaskTest::TearDown();
    }
    static void in_pers(std::function<void()> body) {
        post_call_to_task(TASK_PERS, std::move(body));
        run();
    }
    static void advance_ms(u64 ms) {
        kernel_advance_ms(ms);
        run();
    }
    static void start(u32 kind = DPORT_KIND_CONVENTIONAL) {
        in_pers([=] {
            const DportStart s{kind, 4};
            g_client->start(&s);
        });
    }
    static void stop(u32 kind = DPORT_KIND_CONVENTIONAL) {
        in_pers([=] { g_client->stop(&kind); });
    }
    // The gate's event for the unit it holds (which may send the next one).
    static void result(u32 r) {
        ByteBuffer *unit = g_sent;
        g_sent = nullptr;
        in_pers([=] { g_on_event(unit, r); });
    }
    static void receive(u8 first) {
        in_pers([=] { g_on_receive(answer(first), 1, 2, nullptr); });
    }
    // Started, registration sent and answered 0x40, its send confirmed.
    static void registered() {
        start();
        advance_ms(DATAREG_FIRST_MS + 100);
        receive(0x40);
        result(PDNET_SENT);
        g_log.clear();
    }
};

TEST_F(DataregTest, RegistrationGoesOutAfterTenSecondsAndRepeats) {
    start();
    advance_ms(DATAREG_FIRST_MS - 100);
    EXPECT_TRUE(g_log.empty());
    advance_ms(200);
    EXPECT_EQ(g_log, (std::vector<std::string>{"send 32 144 3 01123456"}));
    g_log.clear();
    result(PDNET_SENT);
    advance_ms(DATAREG_REPEAT_MS - 100);
    EXPECT_TRUE(g_log.empty());
    advance_ms(200);
    EXPECT_EQ(g_log, (std::vector<std::string>{"send 32 144 3 01123456"}));
    // Refused by the gate: tried again after a minute.
    for (const u32 r : {u32{PDNET_GATE_REFUSED}, u32{PDNET_FAILED}}) {
        g_log.clear();
        result(r);
        advance_ms(DATAREG_RETRY_MS + 100);
        EXPECT_EQ(g_log, (std::vector<std::string>{"send 32 144 3 01123456"})) << r;
    }
}

TEST_F(DataregTest, NothingIsSentWithoutTheSettingsOnATrunkedNetworkOrForSndcp) {
    struct Case {
        u32 network_type;
        u32 kind;
        u32 zero_field;  // 0: none
    };
    const Case cases[] = {
        {0, DPORT_KIND_CONVENTIONAL, DATAREG_FIELD_A},
        {6, DPORT_KIND_CONVENTIONAL, DATAREG_FIELD_ENABLED},
        {0, DPORT_KIND_CONVENTIONAL, DATAREG_FIELD_NO_RESOLUTION},
        {3, DPORT_KIND_CONVENTIONAL, 0},
        {0, DPORT_KIND_SNDCP, 0},
    };
    for (const Case &c : cases) {
        g_network_type = c.network_type;
        g_config[DATAREG_FIELD_A] = g_config[DATAREG_FIELD_ENABLED] =
            g_config[DATAREG_FIELD_NO_RESOLUTION] = 1;
        if (c.zero_field != 0) {
            g_config[c.zero_field] = 0;
        }
        start(c.kind);
        advance_ms(DATAREG_FIRST_MS + DATAREG_REPEAT_MS);
        EXPECT_TRUE(g_log.empty()) << c.network_type << " " << c.zero_field;
        stop();
        EXPECT_EQ(g_log, (std::vector<std::string>{"done"})) << c.network_type;
        g_log.clear();
    }
}

TEST_F(DataregTest, StopDeregistersOnlyWhenRegistered) {
    registered();
    EXPECT_EQ(datareg_registered(), 1u);
    stop();
    EXPECT_EQ(g_log, (std::vector<std::string>{"send 32 144 0 10123456"}));
    EXPECT_EQ(datareg_state(), 2u);
    g_log.clear();
    result(PDNET_SENT);
    EXPECT_EQ(g_log, (std::vector<std::string>{"done"}));
    EXPECT_EQ(datareg_state(), 0u);
    EXPECT_EQ(datareg_registered(), 0u);

    // An answer of 0x42 leaves the radio unregistered: stop answers at once.
    g_log.clear();
    start();
    advance_ms(DATAREG_FIRST_MS + 100);
    receive(0x42);
    result(PDNET_SENT);
    g_log.clear();
    stop();
    EXPECT_EQ(g_log, (std::vector<std::string>{"done"}));
}

TEST_F(DataregTest, AnswersAreReleasedAndAForeignResultRecorded) {
    const u32 before = live_blocks();
    receive(0x40);  // not due: ignored, released
    EXPECT_EQ(datareg_registered(), 0u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"release 0"}));
    // A unit the client never sent is recorded and left to its owner.
    ByteBuffer *foreign = answer(0);
    in_pers([=] { g_on_event(foreign, PDNET_SENT); });
    EXPECT_TRUE(evlog_test_seen(DATAREG_EVLOG_UNIT));
    bbuf_free(foreign);
    EXPECT_EQ(live_blocks(), before);
}

// The data port stops (a channel change) while a re-registration is in the gate: the
// deregistration waits for that unit's event, which neither frees anything twice nor ends the
// stop; the deregistration's own event does.
TEST_F(DataregTest, AStopWhileARegistrationIsInTheGateDeregistersAfterIt) {
    registered();
    const u32 before = live_blocks();  // the timer made, no unit in the gate
    advance_ms(DATAREG_REPEAT_MS + 100);
    EXPECT_EQ(g_log, (std::vector<std::string>{"send 32 144 3 01123456"}));
    g_log.clear();
    // A registration's answer comes before its send is confirmed.
    receive(0x40);
    g_log.clear();
    stop();
    EXPECT_TRUE(g_log.empty()) << "one unit in the gate at a time";
    EXPECT_EQ(datareg_state(), 2u);
    result(PDNET_SENT);
    EXPECT_EQ(g_log, (std::vector<std::string>{"send 32 144 0 10123456"}));
    EXPECT_EQ(datareg_state(), 2u) << "the registration's event does not end the stop";
    g_log.clear();
    result(PDNET_SENT);
    EXPECT_EQ(g_log, (std::vector<std::string>{"done"}));
    EXPECT_EQ(datareg_state(), 0u);
    EXPECT_FALSE(evlog_test_seen(DATAREG_EVLOG_UNIT));
    EXPECT_EQ(live_blocks(), before);
}

// A start while a unit is in the gate: the new cycle's registration waits for that unit's event,
// whose result leaves the new cycle alone; the new registration's result schedules the repeat.
TEST_F(DataregTest, AStartWhileAUnitIsInTheGateSendsItsRegistrationAfterIt) {
    registered();
    const u32 before = live_blocks();  // the timer made, no unit in the gate
    advance_ms(DATAREG_REPEAT_MS + 100);
    g_log.clear();
    start();
    advance_ms(DATAREG_FIRST_MS + 100);
    EXPECT_TRUE(g_log.empty()) << "the old unit is still in the gate";
    result(PDNET_FAILED);  // the old unit's result: no retry is scheduled for it
    EXPECT_EQ(g_log, (std::vector<std::string>{"send 32 144 3 01123456"}));
    g_log.clear();
    result(PDNET_SENT);
    advance_ms(DATAREG_RETRY_MS + 100);
    EXPECT_TRUE(g_log.empty()) << "the old unit's failure scheduled a retry";
    advance_ms(DATAREG_REPEAT_MS - DATAREG_RETRY_MS);
    EXPECT_EQ(g_log, (std::vector<std::string>{"send 32 144 3 01123456"}));
    result(PDNET_SENT);
    EXPECT_FALSE(evlog_test_seen(DATAREG_EVLOG_UNIT));
    g_log.clear();
    stop();  // not registered: at once
    EXPECT_EQ(g_log, (std::vector<std::string>{"done"}));
    EXPECT_EQ(live_blocks(), before);
}

}  // namespace

// ---- the wrapped neighbours -------------------------------------------------------------------
extern "C" {
bool __real__Z10db_is_openj(u32 n);
u8 __real__Z22db_field_element_countP10LbmVersionjt(DbHandle *h, u32 id, u16 instance);
u16 __real__Z13db_read_arrayP10LbmVersionjtthPvb(DbHandle *h, u32 id, u16 instance, u16 max,
                                                 u8 format, void *out, bool strict);
bool __wrap__Z10db_is_openj(u32 n) { return g_wrapped || __real__Z10db_is_openj(n); }
u8 __wrap__Z22db_field_element_countP10LbmVersionjt(DbHandle *h, u32 id, u16 instance) {
    if (!g_wrapped) {
        return __real__Z22db_field_element_countP10LbmVersionjt(h, id, instance);
    }
    EXPECT_EQ(instance, 4u);
    return g_config.count(id) != 0 ? 1 : 0;
}
u16 __wrap__Z13db_read_arrayP10LbmVersionjtthPvb(DbHandle *h, u32 id, u16 instance, u16 max,
                                                 u8 format, void *out, bool strict) {
    if (!g_wrapped) {
        return __real__Z13db_read_arrayP10LbmVersionjtthPvb(h, id, instance, max, format, out,
                                                            strict);
    }
    const auto it = g_config.find(id);
    if (it == g_config.end()) {
        return 0;
    }
    *static_cast<u8 *>(out) = it->second;
    return 1;
}
u8 __wrap__Z14pdnet_sap_openjjjPFvP10ByteBufferjEPFvS0_jjPK9KeyRecordE(
    u32 sap, u32 mfid, u32 task, SapEventHandler on_event, SapReceiveHandler on_receive) {
    EXPECT_EQ(sap, 32u);
    EXPECT_EQ(mfid, 0x90u);
    EXPECT_EQ(task, u32{TASK_PERS});
    g_on_event = on_event;
    g_on_receive = on_receive;
    return 1;
}
void __wrap__Z16dport_client_addPK11DportClient(const DportClient *c) { g_client = c; }
void __wrap__Z17dport_client_donev() { log("done"); }
void __wrap__Z19pdnet_post_sap_sendPK13PdnetSendItem(const PdnetSendItem *item) {
    std::string hex;
    char two[3];
    for (u16 i = 0; i < bbuf_unread(item->unit); ++i) {
        u8 octet = 0;
        bbuf_peek_at(item->unit, &octet, 1, i);
        std::snprintf(two, sizeof two, "%02X", octet);
        hex += two;
    }
    log("send " + n(item->sap) + " " + n(item->mfid) + " " + n(item->mode) + " " + hex);
    g_sent = item->unit;
}
void __wrap__Z21pdnet_post_rx_releaseP10ByteBufferj(ByteBuffer *unit, u32 status) {
    log("release " + n(status));
    bbuf_free(unit);
}
u32 __wrap__Z21chan_get_network_typev() { return g_network_type; }
u16 __wrap__Z22chan_get_network_indexv() { return 4; }
}
