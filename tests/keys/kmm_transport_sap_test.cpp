// tests/keys/kmm_transport_sap_test.cpp: the SAP transport of key management (mode 2): it opens
// the clients of SAPs 40 and 41 through the packet-data layer's operations, both or neither (a
// second client that cannot be registered closes the first again, with an event), and closing the
// transport closes both.
#include <gtest/gtest.h>

#include <string>

#include "keys/kmm_transport.h"
#include "platform/kernel/kernel.h"
#include "tests/support/evlog_seen.h"

namespace {

// What the packet-data layer was asked, in order: "+40" opened, "-40" closed.
std::string g_calls;
u32 g_refuse = 0;  // the SAP whose registration fails (0: none)

const KmmNetOps kOps{
    .ip_open = [](u16) { return u32{0}; },
    .ip_close = [] {},
    .sap_open =
        [](u32 sap) {
            g_calls += "+" + std::to_string(sap);
            return sap == g_refuse ? u32{0} : u32{1};
        },
    .sap_close = [](u32 sap) { g_calls += "-" + std::to_string(sap); },
};

class KmmTransportSap : public ::testing::Test {
  protected:
    void SetUp() override {
        kernel_init(KConfig{});
        reset();
    }
    void TearDown() override {
        kmm_transport_reset_for_tests();
        kernel_shutdown();
    }
    void reset() {
        kmm_transport_reset_for_tests();
        kmm_transport_set_net_ops(&kOps);
        g_calls.clear();
        g_refuse = 0;
        evlog_test_clear();
    }
};

}  // namespace

TEST_F(KmmTransportSap, OpensBothClientsOrNeither) {
    struct Case {
        u32 refuse;
        u8 opened;
        const char *calls;
        u8 kind;
    };
    const Case cases[] = {
        {0, 1, "+40+41", KMM_TRANSPORT_SAP},
        {40, 0, "+40", KMM_TRANSPORT_NONE},
        {41, 0, "+40+41-40", KMM_TRANSPORT_NONE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.refuse);
        reset();
        g_refuse = c.refuse;
        EXPECT_EQ(kmm_transport_open(KMM_TRANSPORT_SAP, 1), c.opened);
        EXPECT_EQ(g_calls, c.calls);
        EXPECT_EQ(kmm_transport_kind(), c.kind);
        EXPECT_EQ(evlog_test_seen(KMM_TRANSPORT_EVLOG_SAP_OPEN), c.opened == 0);
        EXPECT_EQ(kmm_transport_is_local(), 0);
    }
}

TEST_F(KmmTransportSap, ClosingTheTransportClosesBothClients) {
    ASSERT_EQ(kmm_transport_open(KMM_TRANSPORT_SAP, 1), 1);
    g_calls.clear();
    kmm_transport_close();
    EXPECT_EQ(g_calls, "-40-41");
    EXPECT_EQ(kmm_transport_kind(), KMM_TRANSPORT_NONE);
    // A transport of another kind leaves the SAP clients alone.
    g_calls.clear();
    kmm_transport_close();
    EXPECT_EQ(g_calls, "");
}

TEST_F(KmmTransportSap, WithoutThePacketDataLayerTheSapTransportDoesNotOpen) {
    kmm_transport_set_net_ops(nullptr);
    EXPECT_EQ(kmm_transport_open(KMM_TRANSPORT_SAP, 1), 0);
    EXPECT_EQ(kmm_transport_kind(), KMM_TRANSPORT_NONE);
    EXPECT_TRUE(evlog_test_seen(KMM_TRANSPORT_EVLOG_SAP_OPEN));
}
