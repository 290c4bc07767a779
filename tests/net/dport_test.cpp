// Packet-data activation: a trunked registration opens the SNDCP bearer and connects it after ten
// seconds, the clients start in order and stop one by one on a stop notice before the bearer is
// disconnected, a rejected connect waits for the next start, a retried one re-arms, a
// conventional activation holds against a trunked registration, a deregistration during the data
// registration waits for the stop sequence, and the address status goes to the UI only when it
// changes. The bearers, the channel observers and the mobility state are played by the test.
#include <cstring>
#include <string>
#include <vector>

#include "callctl/chan_change.h"
#include "features/feat_persinit.h"
#include "net/dport.h"
#include "tests/runtime/task_fixture.h"
#include "tests/support/evlog_seen.h"
#include "tests/support/task_call.h"
#include "ui/engine/uimsg_head.h"

namespace {

std::vector<std::string> g_log;
std::string n(u32 v) { return std::to_string(v); }
void log(const std::string &s) { g_log.push_back(s); }

const IpBearerEvents *g_events[2];  // what each provider was given
u8 g_open_slot;
u32 g_busy;

IpBearerOps bearer_ops(const char *name) {
    // One table per kind; the name prefixes every operation's line.
    static std::string names[2];
    const u32 k = std::strcmp(name, "sndcp") == 0 ? 0 : 1;
    names[k] = name;
    if (k == 0) {
        return IpBearerOps{
            .open =
                [](u8 slot, const IpBearerEvents *e, u16 net) {
                    g_events[0] = e;
                    g_open_slot = slot;
                    log("sndcp open " + n(slot) + " " + n(net));
                    return u8{1};
                },
            .close = [] { log("sndcp close"); },
            .connect = [] { log("sndcp connect"); },
            .disconnect = [] { log("sndcp disconnect"); },
            .set_default = [] { log("sndcp default"); },
        };
    }
    return IpBearerOps{
        .open =
            [](u8 slot, const IpBearerEvents *e, u16 net) {
                g_events[1] = e;
                g_open_slot = slot;
                log("conv open " + n(slot) + " " + n(net));
                return u8{1};
            },
        .close = [] { log("conv close"); },
        .connect = [] { log("conv connect"); },
        .disconnect = [] { log("conv disconnect"); },
        .set_default = [] { log("conv default"); },
    };
}
const IpBearerOps kSndcp = bearer_ops("sndcp");
const IpBearerOps kConv = bearer_ops("conv");

template <int I>
DportClient client() {
    return DportClient{
        .start =
            [](const DportStart *s) {
                log("start" + n(I) + " " + n(s->kind) + " " + n(s->network_index));
            },
        .stop = [](const u32 *kind) { log("stop" + n(I) + " " + n(*kind)); },
        .close = [] { log("close" + n(I)); },
    };
}
const DportClient kClientA = client<1>();
const DportClient kClientB = client<2>();

const DportOps kOps{
    .add_reg_listener = [] { return u8{4}; },
    .reg_listener_ack = [](u8 slot) { log("reg ack " + n(slot)); },
    .data_reg_busy = [] { return g_busy; },
};

void persinit(u32 value) { log("notify " + n(value)); }

class DportTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        bind(TASK_PERS, [](TaskMessage *m) {
            if (m->id == uimsg_1cf7::ID) {
                const u8 *b = reinterpret_cast<const u8 *>(m);
                log("ui " + n(be32_get(b + uimsg_1cf7::KIND)) + " " +
                    n(be32_get(b + uimsg_1cf7::ADDRESS)));
            }
        });
        g_log.clear();
        g_busy = 0;
        evlog_test_clear();
        in_pers([] {
            dport_clients_reset();
            dport_set_ops(&kOps);
            dport_init();
            dport_client_add(&kClientA);
            dport_client_add(&kClientB);
            dport_client_add(&kClientA);  // once only
            feat_persinit_add_listener(persinit);
        });
        g_log.clear();
    }
    static void in_pers(std::function<void()> body) {
        post_call_to_task(TASK_PERS, std::move(body));
        run();
    }
    static void advance_ms(u64 ms) {
        kernel_advance_ms(ms);
        run();
    }
    static void result(u32 kind, u32 status, u32 address = 0) {
        in_pers([=] { g_events[kind]->connect_result(g_open_slot, status, address); });
    }
    // A trunked registration on network 7, connected with address 10.0.0.1.
    static void trunked_connected() {
        in_pers([] { dport_on_registration(0, 7); });
        advance_ms(DPORT_PERIOD_SNDCP_MS + 100);
        result(0, 0, 0x0A000001);
        g_log.clear();
    }
};

TEST_F(DportTest, TrunkedRegistrationConnectsAndStartsTheClients) {
    in_pers([] { dport_on_registration(0, 7); });
    EXPECT_EQ(g_log, (std::vector<std::string>{"sndcp open 0 7", "sndcp default", "mm idle"}));
    EXPECT_EQ(dport_state(), DPORT_WAITING);
    g_log.clear();
    advance_ms(DPORT_PERIOD_SNDCP_MS - 100);
    EXPECT_TRUE(g_log.empty());
    advance_ms(200);
    EXPECT_EQ(g_log, (std::vector<std::string>{"sndcp connect"}));
    g_log.clear();
    result(0, 0, 0x0A000001);
    EXPECT_EQ(g_log,
              (std::vector<std::string>{"notify 4", "start1 0 7", "start2 0 7", "ui 1 167772161"}));
    EXPECT_EQ(dport_state(), DPORT_CONNECTED);
}

TEST_F(DportTest, StopNoticeStopsTheClientsInTurnThenDisconnects) {
    trunked_connected();
    in_pers([] { dport_on_reg_stop(); });
    EXPECT_EQ(g_log, (std::vector<std::string>{"stop1 0"}));
    in_pers([] { dport_client_done(); });
    EXPECT_EQ(g_log, (std::vector<std::string>{"stop1 0", "stop2 0"}));
    in_pers([] { dport_client_done(); });
    EXPECT_EQ(g_log,
              (std::vector<std::string>{"stop1 0", "stop2 0", "notify 5", "sndcp disconnect"}));
    EXPECT_EQ(dport_state(), DPORT_DISCONNECTING);
    g_log.clear();
    in_pers([] { g_events[0]->disconnected(g_open_slot); });
    EXPECT_EQ(g_log, (std::vector<std::string>{"close1", "close2", "reg ack 4", "ui 0 0"}));
    EXPECT_EQ(dport_state(), DPORT_WAITING);  // connects again with the slot still held

    // Deregistration closes the bearer.
    g_log.clear();
    in_pers([] { dport_on_registration(1, 7); });
    EXPECT_EQ(g_log, (std::vector<std::string>{"sndcp close", "mm closed"}));
    EXPECT_EQ(dport_state(), DPORT_IDLE);
    EXPECT_EQ(dport_bearer_slot(), DPORT_SLOT_NONE);
}

TEST_F(DportTest, ConnectResults) {
    in_pers([] { dport_on_registration(0, 7); });
    advance_ms(DPORT_PERIOD_SNDCP_MS + 100);
    g_log.clear();
    // Refused: retried after the period; the UI hears "not connected" once.
    result(0, IP_BEARER_REFUSED);
    result(0, IP_BEARER_OTHER);
    EXPECT_EQ(g_log, (std::vector<std::string>{"ui 0 0"}));
    g_log.clear();
    advance_ms(DPORT_PERIOD_SNDCP_MS + 100);
    EXPECT_EQ(g_log, (std::vector<std::string>{"sndcp connect"}));
    // Rejected: waits for the next start, no retries.
    g_log.clear();
    result(0, IP_BEARER_FAILED);
    advance_ms(5 * DPORT_PERIOD_SNDCP_MS);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(dport_state(), DPORT_WAITING);
    // The next registration re-arms the timer.
    in_pers([] { dport_on_registration(0, 7); });
    advance_ms(DPORT_PERIOD_SNDCP_MS + 100);
    EXPECT_EQ(g_log, (std::vector<std::string>{"sndcp connect"}));
    // A result out of turn is recorded and changes nothing.
    result(0, 0, 0x0A000001);
    g_log.clear();
    result(0, 0, 0x0A000001);
    EXPECT_TRUE(evlog_test_seen(DPORT_EVLOG_UNEXPECTED));
    EXPECT_EQ(dport_state(), DPORT_CONNECTED);
}

TEST_F(DportTest, StopNoticeWhileNotConnectedIsAnsweredAtOnce) {
    in_pers([] { dport_on_registration(0, 7); });
    g_log.clear();
    in_pers([] { dport_on_reg_stop(); });
    EXPECT_EQ(g_log, (std::vector<std::string>{"reg ack 4"}));
}

TEST_F(DportTest, ConventionalActivationHoldsAgainstATrunkedRegistration) {
    in_pers([] {
        const u16 net = 2;
        dport_on_network_entered(&net);
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"conv open 0 2", "conv default"}));
    g_log.clear();
    in_pers([] { dport_on_registration(0, 7); });
    advance_ms(DPORT_PERIOD_CONVENTIONAL_MS + 100);
    EXPECT_EQ(g_log, (std::vector<std::string>{"conv connect"}));
    EXPECT_EQ(dport_mode(), DPORT_MODE_CONVENTIONAL);
    result(1, 0, 0x0A000002);
    g_log.clear();
    in_pers([] { dport_on_network_left(0); });
    EXPECT_EQ(g_log, (std::vector<std::string>{"close1", "close2", "conv close"}));
    EXPECT_EQ(dport_state(), DPORT_IDLE);
}

TEST_F(DportTest, DeregistrationDuringTheDataRegistrationWaitsForTheStopSequence) {
    trunked_connected();
    g_busy = 1;
    in_pers([] { dport_on_registration(1, 7); });
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(dport_state(), DPORT_CONNECTED);
    in_pers([] {
        dport_on_reg_stop();
        dport_client_done();
        dport_client_done();
    });
    g_log.clear();
    in_pers([] { g_events[0]->disconnected(g_open_slot); });
    EXPECT_EQ(g_log, (std::vector<std::string>{"close1", "close2", "reg ack 4", "sndcp close",
                                               "mm closed", "ui 0 0"}));
    EXPECT_EQ(dport_state(), DPORT_IDLE);
}

TEST_F(DportTest, ALostContextClosesTheClientsAndConnectsAgain) {
    trunked_connected();
    in_pers([] { g_events[0]->down(g_open_slot); });
    EXPECT_EQ(g_log, (std::vector<std::string>{"close1", "close2", "reg ack 4", "ui 0 0"}));
    g_log.clear();
    in_pers([] { g_events[0]->address(g_open_slot, 0x0A000003); });
    EXPECT_EQ(g_log,
              (std::vector<std::string>{"notify 4", "start1 0 7", "start2 0 7", "ui 1 167772163"}));
}

TEST_F(DportTest, DataSessionRequest) {
    const DportSessionRequest r{DPORT_MODE_TRUNKED, 9};
    in_pers([&] { pdnet_request_data_session(&r); });
    EXPECT_EQ(g_log, (std::vector<std::string>{"sndcp open 0 9", "sndcp default", "mm idle"}));
    g_log.clear();
    const DportSessionRequest bad{7, 9};
    in_pers([&] { pdnet_request_data_session(&bad); });
    EXPECT_TRUE(g_log.empty());
    EXPECT_TRUE(evlog_test_seen(DPORT_EVLOG_KIND));
}

}  // namespace

// ---- the wrapped neighbours -------------------------------------------------------------------
extern "C" {
const IpBearerOps *__wrap__Z16sndcp_bearer_opsv() { return &kSndcp; }
const IpBearerOps *__wrap__Z16pdnet_bearer_opsv() { return &kConv; }
void __wrap__Z19sndcp_mm_force_idlev() { log("mm idle"); }
void __wrap__Z21sndcp_mm_force_closedv() { log("mm closed"); }
u32 __wrap__Z22chan_register_observerPK15ChanObserverOps(const ChanObserverOps *) { return 1; }
void __wrap__Z19chan_observer_readyPKh(const u8 *slot) { log("chan ready " + n(*slot)); }
}
