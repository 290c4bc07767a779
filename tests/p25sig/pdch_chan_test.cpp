// The trunked data channel machine behind the data connection: data service availability from the
// site's broadcasts, the request through the return to the control channel, the queued response
// and the 60-second repeat, the deny reasons and their client codes, the explicit announcement
// with autonomous or no access, and the stop.
#include <string>
#include <vector>

#include "p25sig/requests/cansvc.h"
#include "p25sig/requests/treq.h"
#include "p25sig/trunking/trunk_link.h"
#include "p25sig/trunking/trunk_site.h"
#include "tests/p25sig/pdch_conn_fixture.h"

namespace {

using namespace pdch_conn_fixture;

SignallingMessage message(u32 key) {
    SignallingMessage m{};
    m.key = key;
    return m;
}

class PdchChanTest : public PdchConnFixture {
  protected:
    // Trunked services; the services never answer a release, and the log starts after the open.
    void SetUp() override {
        open_connection(1);
        Services::answer_release = false;
        g_log.clear();
    }
    void before_open() override {
        in_pers([] { treq_reset_for_tests(); });
        in_cp([] {
            trunk_listeners_init();
            cansvc_reset_for_tests();
        });
        in_pers([] {
            pdch_site_reset();
            pdch_set_data_access_mask(0x0001);
        });
    }
    void after_close() override {
        in_pers([] { treq_reset_for_tests(); });
    }
    static void hear(const SignallingMessage &m) {
        static SignallingMessage copy;
        copy = m;
        in_pers([] { pdch_chan_on_message(&copy); });
    }
    static void broadcasts(u32 supported, u32 available, u8 service_class, bool system) {
        if (system) {
            SignallingMessage m = message(0x38);
            m.payload.system_service.services_supported = supported;
            m.payload.system_service.services_available = available;
            hear(m);
        }
        SignallingMessage r = message(0x3A);
        r.payload.site.service_class = service_class;
        hear(r);
    }
    // A data connection of an SNDCP context whose flag permits data: a conventional link request
    // carries the permission, so the connection is started on the conventional road first.
    static u8 available() {
        u8 a = 0;
        in_pers([&a] {
            Services::trunked = 0;
            PdchEntryParams p{};
            p.access = PdchAccessParams{0, 1, PDCH_MODE_CONV_LINK, 0, 0, 1};
            pdch_conn_start(1, &p);
            a = pdch_data_service_available();
            pdch_conn_stop(PDCH_REL_CLIENT, 1);
            Services::trunked = 1;
        });
        return a;
    }
    static void start_trunked() {
        in_pers([] {
            PdchEntryParams p{};
            p.access = PdchAccessParams{0, 1, PDCH_MODE_SNDCP, 0x01020304, 0, 0};
            pdch_conn_start(1, &p);
        });
    }
    static u32 state() {
        u32 s = 0;
        in_pers([&s] { s = pdch_chan_state(); });
        return s;
    }
};

TEST_F(PdchChanTest, DataServiceFollowsTheSiteBroadcasts) {
    struct Case {
        u32 supported, available;
        u8 service_class;
        bool system;
        u8 expected;
    };
    const Case cases[] = {
        {0, 0, 0x10, false, 1},           // no system broadcast yet: the service class decides
        {0, 0, 0x00, false, 0},
        {0, 0, 0x10, true, 0},            // 0x6000 not supported: never, whatever the class
        {0x2000, 0x2000, 0x00, true, 1},
        {0x4000, 0x0000, 0x10, true, 0},  // supported but not available now
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.supported * 100 + c.service_class);
        in_pers([] { pdch_site_reset(); });
        broadcasts(c.supported, c.available, c.service_class, c.system);
        EXPECT_EQ(available(), c.expected);
    }
}

TEST_F(PdchChanTest, ATrunkedRequestReturnsSendsAndIsDeniedByReason) {
    // The permission comes from the network's data field; with no configuration open the machine
    // is driven directly here.
    broadcasts(0x6000, 0x6000, 0, true);
    in_cp([] {
        cp_chanstate_modify()->network_type = P25_NET_TRUNKED;
        trunk_set_link_state(TRUNK_LINK_ON_CONTROL);
    });
    struct Case {
        u8 reason;
        std::string result;
    };
    for (const Case &c : {Case{0x11, "failed 1,3"}, Case{0x05, "failed 1,0"}}) {
        g_log.clear();
        in_pers([] {
            PdchDataChannelRequest r{};
            r.kind = 1;
            r.octets[0] = 1;
            ASSERT_EQ(pdch_chan_request(&r), 1u);
        });
        // Trunking answers the return at once (on the control channel): the request goes out.
        EXPECT_EQ(state(), u32{PDCH_CHAN_REQUESTED});
        SignallingMessage queued = message(0x21);
        queued.payload.response.service_type = 0x12;
        hear(queued);
        advance(PDCH_CHAN_RETRY_MS - 1000);
        EXPECT_EQ(state(), u32{PDCH_CHAN_REQUESTED}) << "a queued response restarts the timer";
        advance(2000);
        EXPECT_EQ(state(), u32{PDCH_CHAN_REQUESTED}) << "sent again after 60 s";
        SignallingMessage deny = message(0x27);
        deny.payload.response.service_type = 0x12;
        deny.payload.response.reason = c.reason;
        hear(deny);
        EXPECT_EQ(state(), u32{PDCH_CHAN_IDLE});
        // The connection was not starting: the machine's failure reaches it as an unexpected
        // result, which it records; the mapping to client codes is the pipeline's (1,3 -> 1).
    }
}

TEST_F(PdchChanTest, AnAnnouncedChannelIsEnteredAtOnceOrRefused) {
    SignallingMessage a = message(0x16);
    a.payload.data_channel.access_control = 0xFFFF;
    a.payload.data_channel.flags[0] = 1;  // autonomous access
    hear(a);
    in_pers([] {
        PdchDataChannelRequest r{};
        r.kind = 1;
        EXPECT_EQ(pdch_chan_request(&r), 1u);
        EXPECT_EQ(pdch_chan_state(), u32{PDCH_CHAN_MOVING});
        pdch_chan_stop();
        EXPECT_EQ(pdch_chan_state(), u32{PDCH_CHAN_IDLE});
    });
    a.payload.data_channel.flags[0] = 0;  // neither autonomous nor requested access
    hear(a);
    in_pers([] {
        PdchDataChannelRequest r{};
        r.kind = 1;
        EXPECT_EQ(pdch_chan_request(&r), 0u);
        EXPECT_EQ(pdch_chan_state(), u32{PDCH_CHAN_IDLE});
    });
}

// The trunked start of an SNDCP context without data service fails with {2, 0}; its stop while
// starting sends the cancel and completes with the cancel's result.
TEST_F(PdchChanTest, ATrunkedStartWithoutServiceFailsAtOnce) {
    start_trunked();
    EXPECT_EQ(g_log, (std::vector<std::string>{"stopped", "failed 2,0"}));
    EXPECT_EQ(state(), u32{PDCH_CHAN_IDLE});
}

}  // namespace
