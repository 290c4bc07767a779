// The trunked data channel machine behind the data connection: data service availability from the
// site's broadcasts, the request through the return to the control channel, the queued response
// and the 60-second repeat, the deny reasons and their client codes, the explicit announcement
// with autonomous or no access, and the stop; the page responder, the grant's protection for the
// identity services and a changed registration.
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

// Client slot 0 of the pipeline, asked to consent to a page or a grant, and told of a changed
// registration.
struct Consenting {
    static inline u32 handle;
    static inline u32 asked;
    static inline u32 registration_changes;
    static void grant_check(const PdchGrantCheck *c) {
        ++asked;
        handle = c->handle;
    }
    static void changed(const void *) { ++registration_changes; }
    static constexpr PdchClientOps ops{nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, grant_check, changed, nullptr, nullptr,
                                       nullptr, nullptr};
};

class PdchPageTest : public PdchChanTest {
  protected:
    void SetUp() override {
        PdchChanTest::SetUp();
        Consenting::asked = 0;
        Consenting::registration_changes = 0;
        in_pers([] {
            u8 slot = 0xFF;
            ASSERT_EQ(pdch_register(&Consenting::ops, &slot), 1);
            ASSERT_EQ(slot, 0);
        });
        // Data service: the site offers it and the connection's flag permits data.
        broadcasts(0x6000, 0x6000, 0, true);
        in_pers([] {
            Services::trunked = 0;
            PdchEntryParams p{};
            p.access = PdchAccessParams{0, 1, PDCH_MODE_CONV_LINK, 0, 0, 1};
            pdch_conn_start(1, &p);
            Services::trunked = 1;
        });
        g_log.clear();
    }
    // The pipeline with its client slots; the data connection keeps the fixture's stage tables.
    void before_open() override {
        PdchChanTest::before_open();
        in_pers([] { pdch_reset_for_tests(); });
    }
    void after_close() override {
        in_pers([] { pdch_reset_for_tests(); });
        PdchChanTest::after_close();
    }
    static void page(u16 access_control, u8 protected_flag) {
        SignallingMessage m = message(0x15);
        m.payload.data_channel.service_options = 0x05;
        m.payload.data_channel.access_control = access_control;
        m.payload.data_channel.protected_ = protected_flag;
        hear(m);
    }
    // The page response waiting in the request queue: {answer, accepted mask, options octet}.
    static std::vector<u32> response() {
        OutboundRequest r{};
        bool queued = false;
        in_pers([&] { queued = treq_head_request_for_tests(&r); });
        if (!queued || r.opcode != 0x13) {
            return {};
        }
        return {r.payload[3], static_cast<u32>(r.payload[4] << 8 | r.payload[5]), r.payload[2]};
    }
    static u32 page_state() {
        u32 st = 0;
        in_pers([&st] { st = pdch_page_state(); });
        return st;
    }
    // The queue reports the response transmitted: the page is done.
    static void transmitted() {
        in_pers([] {
            const RequestResult r{treq_view().head_sequence, TREQ_RESULT_TRANSMITTED};
            pdch_chan_on_queue_result(&r);
            treq_reset_for_tests();
        });
    }
};

TEST_F(PdchPageTest, APageIsAnsweredByTheMaskTheProtectionAndTheClient) {
    struct Case {
        const char *what;
        u16 access_control;
        u8 protected_flag;
        u32 encrypted;     // the identity services' decision
        int client;        // -1 not asked, 0 accepts, 1 refuses
        u32 answer;
        u32 mask;
    };
    const Case cases[] = {
        {"no common access bit", 0x0002, 0, 0, -1, PDCH_PAGE_DENY, 0},
        {"accepted", 0x0003, 0, 0, 0, PDCH_PAGE_PROCEED, 0x0001},
        {"refused by the client", 0x0001, 0, 0, 1, PDCH_PAGE_DENY, 0x0001},
        {"protected, and so is the radio", 0x0001, 1, 1, 0, PDCH_PAGE_PROCEED, 0x0001},
        {"protected, the radio clear", 0x0001, 1, 0, -1, PDCH_PAGE_DENY, 0x0001},
        {"clear, the radio protected", 0x0001, 0, 1, -1, PDCH_PAGE_DENY, 0x0001},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Services::encrypted = c.encrypted;
        Consenting::asked = 0;
        page(c.access_control, c.protected_flag);
        EXPECT_EQ(Consenting::asked, c.client < 0 ? 0u : 1u);
        if (c.client >= 0) {
            EXPECT_EQ(page_state(), u32{PDCH_PAGE_RECEIVED});
            page(0xFFFF, 0);  // a second page while the first is answered is not taken
            EXPECT_EQ(Consenting::asked, 1u);
            pdch_post_grant_answer(0, Consenting::handle, static_cast<u32>(c.client));
            run();
        }
        EXPECT_EQ(page_state(), u32{PDCH_PAGE_SENT});
        const std::vector<u32> r = response();
        ASSERT_EQ(r.size(), 3u);
        EXPECT_EQ(r[0], c.answer);
        EXPECT_EQ(r[1], c.mask);
        // The options octet carries the page's options, and the protected mark only when the
        // response is protected.
        EXPECT_EQ(r[2], 0x05u | 0x10u | (c.protected_flag != 0 && c.client >= 0 ? 0x50u : 0u));
        transmitted();
        EXPECT_EQ(page_state(), u32{PDCH_PAGE_IDLE});
    }
}

// A grant tells the identity services its protected byte, or 0 when the selected talkgroup is
// clear.
TEST_F(PdchPageTest, AGrantTellsTheIdentityServicesItsProtection) {
    struct Case {
        u8 protected_flag;
        u8 group_encrypted;
        const char *told;
    };
    for (const Case &c : {Case{1, 1, "override 1"}, Case{1, 0, "override 0"},
                          Case{0, 1, "override 0"}}) {
        Services::group_encrypted = c.group_encrypted;
        g_log.clear();
        SignallingMessage m = message(0x14);
        m.payload.data_channel.protected_ = c.protected_flag;
        hear(m);
        ASSERT_FALSE(g_log.empty());
        EXPECT_EQ(g_log.front(), c.told);
    }
}

// A changed registration drops the held announcement and tells the clients; the same identity
// again changes nothing.
TEST_F(PdchPageTest, AChangedRegistrationDropsTheAnnouncement) {
    SignallingMessage a = message(0x16);
    a.payload.data_channel.access_control = 0x0001;
    a.payload.data_channel.flags[0] = 1;  // autonomous access
    hear(a);
    const PdchRegistration first{1, 2, 0x123, 0xBEE00, 1000, 0};
    in_pers([&first] { pdch_chan_on_registration(&first); });
    EXPECT_EQ(Consenting::registration_changes, 1u);
    hear(a);
    in_pers([&first] {
        PdchRegistration again = first;
        again.unit_id = 1001;  // only the first three words count
        pdch_chan_on_registration(&again);
    });
    EXPECT_EQ(Consenting::registration_changes, 1u);
    const PdchRegistration moved{1, 2, 0x124, 0xBEE00, 1000, 0};
    in_pers([&moved] { pdch_chan_on_registration(&moved); });
    EXPECT_EQ(Consenting::registration_changes, 2u);
    // Without the announcement a request returns to the control channel instead of moving.
    in_pers([] {
        PdchDataChannelRequest r{};
        r.kind = 1;
        EXPECT_EQ(pdch_chan_request(&r), 1u);
        EXPECT_NE(pdch_chan_state(), u32{PDCH_CHAN_MOVING});
        pdch_chan_stop();
    });
}

}  // namespace
