// tests/keys/kmm_config_load_test.cpp: message 253 stores the KMF RSI and the message-number
// window (NV items 10 and 11) and is answered by 252 repeating them with a status: 0 stored, 1
// for a short body (nothing stored) or a value the NV store did not take.
#include "keys/kmm_rsi.h"
#include "keys/kmm_tables.h"
#include "tests/keys/kmm_fixture.h"
#include "tests/keys/kmm_session_fixture.h"
#include "tests/support/evlog_seen.h"

namespace {
bool g_nv_refuses = false;  // the NV store answers as when it is not loaded
}  // namespace

extern "C" {
bool __real__Z8nv_beginv(void);
bool __wrap__Z8nv_beginv(void) { return g_nv_refuses ? false : __real__Z8nv_beginv(); }
}

namespace {

class KmmConfigLoadTest : public KmmSessionTest {
  protected:
    void TearDown() override {
        g_nv_refuses = false;
        KmmSessionTest::TearDown();
    }
    // Message 253 with body over the key-fill link; the body of the answer 252.
    KmmBytes load(const KmmBytes &body) {
        transport() = {};
        kmmtest::Frame fr;
        fr.id = KMM_ID_CONFIG_LOAD;
        fr.format = 0x80;
        fr.body = body;
        deliver(fr.bytes());
        EXPECT_EQ(transport().sent.size(), 1u);
        if (transport().sent.empty()) {
            return {};
        }
        const KmmBytes &m = transport().sent[0].bytes;
        EXPECT_EQ(m[0], 252);
        const size_t head = KMM_HEADER_FIXED_BYTES + kmm_message_number_bytes(m[3]);
        return KmmBytes(m.begin() + static_cast<long>(head), m.begin() + static_cast<long>(kmm_mac_field_start(m)));
    }
    std::pair<u32, u16> stored() {
        std::pair<u32, u16> v;
        in_pers([&] { v = {kmm_read_rsi(RSI_CLASS_KMF), kmm_read_mn_window()}; });
        return v;
    }
};

}  // namespace

TEST_F(KmmConfigLoadTest, StoresTheKmfRsiAndWindowAndRepeatsThem) {
    open(KMM_TRANSPORT_KFD);
    EXPECT_EQ(load({0x98, 0x96, 0x7F, 0x06, 0x90}), (KmmBytes{0x98, 0x96, 0x7F, 0x06, 0x90, 0x00}));
    EXPECT_EQ(stored(), (std::pair<u32, u16>{0x98967F, 0x0690}));
    EXPECT_EQ(load({0x12, 0x34, 0x56, 0x00, 0x20}), (KmmBytes{0x12, 0x34, 0x56, 0x00, 0x20, 0x00}));
    EXPECT_EQ(stored(), (std::pair<u32, u16>{0x123456, 0x0020}));
}

TEST_F(KmmConfigLoadTest, ShortBodyOrRefusedStoreAnswersStatusOne) {
    open(KMM_TRANSPORT_KFD);
    ASSERT_EQ(load({0x12, 0x34, 0x56, 0x00, 0x20}).back(), 0);
    struct Case {
        const char *what;
        KmmBytes body;
        bool nv_refuses;
    };
    const Case cases[] = {
        {"no window", {0x98, 0x96, 0x7F}, false},
        {"window cut", {0x98, 0x96, 0x7F, 0x06}, false},
        {"empty", {}, false},
        {"store refuses", {0x98, 0x96, 0x7F, 0x06, 0x90}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        g_nv_refuses = c.nv_refuses;
        const KmmBytes answer = load(c.body);
        g_nv_refuses = false;
        ASSERT_EQ(answer.size(), 6u);
        EXPECT_EQ(answer[5], 1);
        EXPECT_EQ(stored(), (std::pair<u32, u16>{0x123456, 0x0020})) << "nothing changed";
    }
}
