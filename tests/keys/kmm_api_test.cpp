// tests/keys/kmm_api_test.cpp: local key loading: the data-client profiles re-initialised, echo
// answered, the port that served the data ports released, port 0 given to them at the rate the
// flag asks, and the session open over the local interface even when the local transport
// cannot be opened. The port manager's posted operations are recorded (wrapped).
#include <string>
#include <vector>

#include "keys/kmm_api.h"
#include "ports/portmgr.h"
#include "tests/keys/kmm_session_fixture.h"
#include "tests/support/evlog_seen.h"

namespace {
std::vector<std::string> g_ops;  // what local key loading asked, in order
u32 g_data_port = 99;            // the port serving the data ports before
bool g_ip_ok = true;
const PortClientOps kDataOps = {nullptr, nullptr, nullptr, nullptr};
}  // namespace

extern "C" {
u32 __wrap__Z20portmgr_port_servicej(u32 port) {
    return port == g_data_port ? KMM_DATA_PORT_SERVICE : 0;
}
void __wrap__Z20portmgr_post_releasej(u32 port) { g_ops.push_back("release " + std::to_string(port)); }
void __wrap__Z19portmgr_post_assignjjPK13PortClientOps(u32 port, u32 service, const PortClientOps *ops) {
    g_ops.push_back("assign " + std::to_string(port) + " " + std::to_string(service) +
                    (ops == &kDataOps ? " data" : " other"));
}
void __wrap__Z21portmgr_post_set_baudjjjPFvjjE(u32 port, u32 service, u32 code, PortBaudDoneFn) {
    g_ops.push_back("rate " + std::to_string(port) + " " + std::to_string(service) + " " +
                    std::to_string(code));
}
void __wrap__Z18net_set_ping_replyh(u8 on) { g_ops.push_back("ping " + std::to_string(on)); }
}

namespace {

const KmmNetOps kNet = {
    [](u16) { return u32{g_ip_ok ? 1u : 0u}; },
    [] {},
    [](u32) { return u32{1}; },
    [](u32) {},
};
const KmmLocalLoadOps kLocal = {[] { g_ops.push_back("clients"); }, &kDataOps, nullptr};

class KmmApiTest : public KmmSessionTest {
  protected:
    void SetUp() override {
        KmmSessionTest::SetUp();
        g_ops.clear();
        g_data_port = 99;
        g_ip_ok = true;
        in_pers([] {
            kmm_transport_set_net_ops(&kNet);
            kmm_api_set_local_load_ops(&kLocal);
        });
    }
    void TearDown() override {
        in_pers([] {
            kmm_api_set_local_load_ops(nullptr);
            kmm_transport_set_net_ops(nullptr);
        });
        KmmSessionTest::TearDown();
    }
    void enter(u8 flag) {
        threads.run([flag] { kmm_api_enter_local_keyload(flag); });
        kernel_advance_ms(10);
    }
};

}  // namespace

TEST_F(KmmApiTest, LocalKeyLoadingMovesTheDataPortsToPortZeroAtTheFlagsRate) {
    struct Case {
        u8 flag;
        u32 data_port;
        std::vector<std::string> ops;
    };
    const Case cases[] = {
        {1, 3, {"clients", "ping 1", "release 3", "release 0", "assign 0 8 data", "rate 0 8 5"}},
        {0, 99, {"clients", "ping 1", "release 0", "assign 0 8 data", "rate 0 8 3"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flag);
        g_ops.clear();
        g_data_port = c.data_port;
        in_pers([] { kmm_session_reset(); kmm_transport_close(); });
        enter(c.flag);
        EXPECT_EQ(g_ops, c.ops);
        EXPECT_TRUE(kmm_api_session_open());
        EXPECT_EQ(kmm_transport_is_local(), 0) << "remote until the local session is up";
        in_pers([] { kmm_transport_on_ip_session(1); });
        EXPECT_EQ(kmm_transport_is_local(), 1);
    }
}

TEST_F(KmmApiTest, SessionOpensEvenWhenTheLocalTransportDoesNot) {
    g_ip_ok = false;
    evlog_test_clear();
    enter(0);
    EXPECT_TRUE(evlog_test_seen(KMM_API_EVLOG_LOCAL_OPEN));
    EXPECT_TRUE(kmm_api_session_open());
}

TEST_F(KmmApiTest, WithoutTheDataPortServiceNothingStarts) {
    in_pers([] { kmm_api_set_local_load_ops(nullptr); });
    evlog_test_clear();
    enter(1);
    EXPECT_TRUE(g_ops.empty());
    EXPECT_TRUE(evlog_test_seen(KMM_API_EVLOG_NO_OPS));
    EXPECT_FALSE(kmm_api_session_open());
}
