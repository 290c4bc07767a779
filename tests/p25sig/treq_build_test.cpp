// The inbound request builders: fixed octets of the single-block and extended forms, the choice
// between them, and the fields each row fixes (await, priority, failure class, format, length).
//
// The radio is in registered trunked operation with no link report yet, so the queue holds each
// request at its head (waiting for the link) where the test reads it. The current site and the
// channel's network are system 0, WACN 0 in this fixture: a target there is on site.
#include <vector>

#include "p25sig/requests/treq_build.h"
#include "tests/p25sig/p25sig_fixture.h"

namespace {

constexpr u32 OWN = 0x00ABCD;
u32 g_trunk_ready;
u32 g_emergency;
u32 assigned(void) { return 1; }
u32 own(void) { return OWN; }
u32 ready(void) { return g_trunk_ready; }
u32 emergency(void) { return g_emergency; }
u32 options(void) { return 0x2A; }
u16 talkgroup(void) { return 0x0777; }

struct Built {
    OutboundRequest r;
    std::vector<u16> octets() const { return std::vector<u16>(r.payload, r.payload + r.length); }
};

class TreqBuildTest : public P25SigTest {
  protected:
    void SetUp() override {
        P25SigTest::SetUp();
        g_trunk_ready = 1;
        g_emergency = 0;
        in_pers([] {
            treq_reset_for_tests();
            TreqAppOps o{};
            o.use_assigned_id = assigned;
            o.working_unit_id = own;
            o.trunk_link_ready = ready;
            o.emergency_on = emergency;
            o.service_options = options;
            o.working_talkgroup = talkgroup;
            treq_set_app_ops(o);
        });
    }
    void TearDown() override {
        in_pers([] { treq_reset_for_tests(); });
        P25SigTest::TearDown();
    }

    // Runs the builder in the PERS task and answers what the queue holds.
    static Built build(std::function<void()> builder) {
        Built b{};
        in_pers([&b, &builder] {
            treq_reset_for_tests();
            TreqAppOps o{};
            o.use_assigned_id = assigned;
            o.working_unit_id = own;
            o.trunk_link_ready = ready;
            o.emergency_on = emergency;
            o.service_options = options;
            o.working_talkgroup = talkgroup;
            treq_set_app_ops(o);
            builder();
        });
        in_pers([&b] { EXPECT_TRUE(treq_head_request_for_tests(&b.r)); });
        return b;
    }
};

using V = std::vector<u16>;
constexpr P25Address kOnSite{0x123456, 0, 0};
constexpr P25Address kForeign{0x123456, 0x2A3, 0xBEE00};

TEST_F(TreqBuildTest, RegistrationCarriesTheUnitsWacnSystemAndIdInOneBlock) {
    const Built b = build([] { treq_send_registration(kForeign, nullptr, 1, 0); });
    EXPECT_EQ(b.octets(), (V{0xAC, 0x00, 0x40, 0xBE, 0xE0, 0x02, 0xA3, 0x12, 0x34, 0x56}));
    EXPECT_EQ(b.r.format, TREQ_FORMAT_TSBK);
    EXPECT_EQ(b.r.failure_class, TREQ_CLASS_REGISTRATION);
    EXPECT_EQ(b.r.await_answer, 1);
    EXPECT_EQ(b.r.tx_flag, 1u);
}

TEST_F(TreqBuildTest, TheEmergencyBitRidesOnRegistrationAndAffiliation) {
    g_emergency = 1;
    EXPECT_EQ(build([] { treq_send_registration(kForeign, nullptr, 1, 0); }).r.payload[2], 0xC0);
    EXPECT_EQ(build([] { treq_send_affiliation(OWN, {0x0101, 0, 0}, nullptr, 1, 0); }).r.payload[2],
              0x80);
}

TEST_F(TreqBuildTest, AffiliationIsOneBlockOnTheSitesWacnAndExtendedElsewhere) {
    const Built single = build([] { treq_send_affiliation(OWN, {0x0101, 0x2A3, 0}, nullptr, 1, 0); });
    EXPECT_EQ(single.octets(), (V{0xA8, 0x00, 0x00, 0x02, 0xA3, 0x01, 0x01, 0x00, 0xAB, 0xCD}));
    EXPECT_EQ(single.r.failure_class, TREQ_CLASS_REGISTRATION);

    const Built ext =
        build([] { treq_send_affiliation(OWN, {0x0101, 0x2A3, 0xBEE00}, nullptr, 1, 0); });
    EXPECT_EQ(ext.r.format, TREQ_FORMAT_EXTENDED);
    EXPECT_EQ(ext.octets(),
              (V{0x00, 0xAB, 0xCD, 0x28, 0xBE, 0xE0, 0x02, 0xA3, 0x01, 0x01, 0x00, 0, 0, 0}));
    EXPECT_EQ(ext.r.failure_class, TREQ_CLASS_NONE);
}

TEST_F(TreqBuildTest, AUnitVoiceRequestToAnotherSystemIsExtendedToOurOwnSiteOneBlock) {
    const Built ext = build([] { treq_send_unit_voice(kForeign, nullptr); });
    EXPECT_EQ(ext.octets(),
              (V{0x00, 0xAB, 0xCD, 0x04, 0x2A, 0, 0, 0xBE, 0xE0, 0x02, 0xA3, 0x12, 0x34, 0x56}));
    EXPECT_EQ(ext.r.failure_class, TREQ_CLASS_VOICE);
    const Built single = build([] { treq_send_unit_voice(kOnSite, nullptr); });
    EXPECT_EQ(single.octets(), (V{0x84, 0x00, 0x2A, 0x00, 0x12, 0x34, 0x56, 0x00, 0xAB, 0xCD}));
}

TEST_F(TreqBuildTest, TheAcknowledgeSwapsTargetAndOwnUnitOffTrunkedService) {
    const Built on = build([] { treq_send_ack_to(kOnSite, 0x000102, 0x27, nullptr, 8); });
    EXPECT_EQ(on.octets(), (V{0xA0, 0x00, 0x27, 0x00, 0x00, 0x01, 0x02, 0x00, 0xAB, 0xCD}));
    EXPECT_EQ(on.r.access_priority, 8u);
    EXPECT_EQ(on.r.await_answer, 0);
    g_trunk_ready = 0;
    const Built off = build([] { treq_send_ack_to(kOnSite, 0x000102, 0x27, nullptr, 8); });
    EXPECT_EQ(off.octets(), (V{0xA0, 0x00, 0x27, 0x00, 0x00, 0xAB, 0xCD, 0x00, 0x01, 0x02}));
}

TEST_F(TreqBuildTest, DialledDigitsArePackedInTenOrThirtyFourPositions) {
    const Built ten = build([] { treq_send_phone_dial(3, "911", nullptr, 1); });
    EXPECT_EQ(ten.r.format, TREQ_FORMAT_MBT);
    EXPECT_EQ(ten.octets(), (V{0x08, 3, 0x04, 0x91, 0x10, 0, 0, 0}));
    EXPECT_EQ(ten.r.failure_class, TREQ_CLASS_VOICE);
    const Built eleven = build([] { treq_send_phone_dial(11, "12345678901", nullptr, 0); });
    EXPECT_EQ(eleven.r.length, 20);
    EXPECT_EQ(eleven.octets()[1], 11);
    EXPECT_EQ(eleven.octets()[7], 0x90);  // digits 9 and 10
    EXPECT_EQ(eleven.octets()[8], 0x10);  // digit 11
    EXPECT_EQ(eleven.octets()[9], 0x00);
    EXPECT_EQ(eleven.r.failure_class, TREQ_CLASS_NONE);
}

TEST_F(TreqBuildTest, CancelCarriesServiceTypeReasonAndItsAdditionalInformation) {
    const Built plain = build([] { treq_send_cancel(0x10, nullptr, 0x00, 1, nullptr, 0); });
    EXPECT_EQ(plain.octets(), (V{0xA3, 0x00, 0x00, 0x10, 0, 0, 0, 0x00, 0xAB, 0xCD}));
    TreqCancelInfo unit{2, 0, 0, {0x00BEEF, 0, 0}};
    const Built with = build([&unit] { treq_send_cancel(0x10, &unit, 0x04, 1, nullptr, 0); });
    EXPECT_EQ(with.octets(), (V{0xA3, 0x00, 0x84, 0x10, 0x00, 0xBE, 0xEF, 0x00, 0xAB, 0xCD}));
}

TEST_F(TreqBuildTest, TheRowsWithATargetAndAWordPlaceThemAlike) {
    struct Case {
        const char *name;
        std::function<void()> build;
        V octets;
    };
    const std::vector<Case> cases = {
        {"status update", [] { treq_send_status_update(kOnSite, 0x0102, nullptr, 1, 20); },
         {0x98, 0, 0x01, 0x02, 0x12, 0x34, 0x56, 0x00, 0xAB, 0xCD}},
        {"message update", [] { treq_send_message_update(kOnSite, 0x0003, nullptr, 1, 20); },
         {0x9C, 0, 0x00, 0x03, 0x12, 0x34, 0x56, 0x00, 0xAB, 0xCD}},
        {"status query", [] { treq_send_status_query(0x123456, nullptr, 1, 20); },
         {0x9A, 0, 0x00, 0x00, 0x12, 0x34, 0x56, 0x00, 0xAB, 0xCD}},
        {"radio monitor", [] { treq_send_radio_monitor(0x123456, 0x0405, nullptr, 1, 20); },
         {0x9D, 0, 0x04, 0x05, 0x12, 0x34, 0x56, 0x00, 0xAB, 0xCD}},
        {"call alert", [] { treq_send_call_alert(kOnSite, nullptr, 1, 20); },
         {0x9F, 0, 0x00, 0x00, 0x12, 0x34, 0x56, 0x00, 0xAB, 0xCD}},
        {"emergency alarm", [] { treq_send_emergency_alarm(nullptr, 1, 20); },
         {0xA7, 0, 0, 0, 0, 0x07, 0x77, 0x00, 0xAB, 0xCD}},
        {"group voice", [] { treq_send_group_voice(nullptr, 0x0101); },
         {0x80, 0, 0x2A, 0, 0, 0x01, 0x01, 0x00, 0xAB, 0xCD}},
        {"group voice 0x90", [] { treq_send_group_voice_mfid90(nullptr, 0x0101); },
         {0x80, 0x90, 0x2A, 0, 0, 0x01, 0x01, 0x00, 0xAB, 0xCD}},
        {"deregistration", [] { treq_send_deregistration(kForeign, nullptr, 1, 0); },
         {0xAB, 0, 0x00, 0xBE, 0xE0, 0x02, 0xA3, 0x12, 0x34, 0x56}},
        {"query response", [] { treq_send_aff_query_resp(OWN, 0x0101, 0x0202, nullptr, 0, 0); },
         {0xA9, 0, 0x00, 0x02, 0x02, 0x01, 0x01, 0x00, 0xAB, 0xCD}},
        {"short message", [] { mfr_send_short_message(nullptr, 0x0506, 0x07, 1, 20); },
         {0x81, 0x90, 0x02, 0x07, 0x05, 0x06, 0x00, 0x00, 0xAB, 0xCD}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(build(c.build).octets(), c.octets) << c.name;
    }
}

TEST_F(TreqBuildTest, AStatusUpdateToAnotherSystemIsExtended) {
    const Built b = build([] { treq_send_status_update(kForeign, 0x0102, nullptr, 1, 20); });
    EXPECT_EQ(b.octets(),
              (V{0x00, 0xAB, 0xCD, 0x18, 0x01, 0x02, 0xBE, 0xE0, 0x02, 0xA3, 0x12, 0x34, 0x56, 0}));
}

TEST_F(TreqBuildTest, APayloadRequestKeepsTwelveElementsAndIsRecordedWhenLonger) {
    const u16 values[13] = {0x81, 0x90, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    const Built b = build([&values] { mfr_send_text_payload(values, 13); });
    EXPECT_EQ(b.r.length, 12);
    EXPECT_EQ(b.r.option, 1u);
    EXPECT_EQ(b.r.tx_flag, 0u);
    EXPECT_EQ(b.octets(), V(values, values + 12));
    EXPECT_TRUE(evlog_test_seen(TREQ_EVLOG_PAYLOAD_LONG));
}

}  // namespace
