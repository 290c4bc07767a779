// tests/p25sig/lc_decode_test.cpp: link-control words in the voice and terminator forms: the
// record the voice handler keeps, what is posted and when, and the join of a word announcing an
// extension with the extension word that follows.
#include <vector>

#include "callctl/sess_mode.h"
#include "p25sig/rx/p25rx.h"
#include "tests/p25sig/p25sig_fixture.h"

namespace {

struct Raised {
    u32 event;
    SignallingMessage message;
};

class LcDecode : public P25SigTest {
  protected:
    void SetUp() override {
        P25SigTest::SetUp();
        in_cp([] {
            P25ChannelState *s = cp_chanstate_modify();
            s->network_type = P25_NET_TRUNKED;
            s->site_system_id = 0x2A1;
            s->site_wacn = 0x92B3C;
            sess_set_mode_event_hook(capture);
        });
        raised().clear();
    }
    static std::vector<Raised> &raised() {
        static std::vector<Raised> r;
        return r;
    }
    static void capture(u32, u32 event, uintptr_t argument) {
        Raised r{event, {}};
        if (event == P25RX_EV_MESSAGE) {
            r.message = *reinterpret_cast<const SignallingMessage *>(argument);
        }
        raised().push_back(r);
    }
    std::vector<u32> keys() {
        std::vector<u32> k;
        for (const Raised &r : raised()) {
            if (r.event == P25RX_EV_MESSAGE) {
                k.push_back(r.message.key);
            }
        }
        return k;
    }
    void word(std::vector<u8> lc, u32 form = P25LC_FORM_VOICE) {
        lc.resize(12, 0);
        in_cp([&] { p25rx_decode_link_control(lc.data(), &record, form); });
    }
    void network(u32 type) {
        in_cp([type] { cp_chanstate_modify()->network_type = type; });
    }
    P25LcRecord record{};
};

// LCO 9: WACN 0xABCDE (bits 16-35), system 0xF01 (bits 36-47), unit 0x000777.
const std::vector<u8> kExtension = {0x09, 0x00, 0xAB, 0xCD, 0xEF, 0x01, 0x00, 0x07, 0x77};

}  // namespace

TEST_F(LcDecode, AGroupCallWordWithTheExtensionBitIsPostedThenPostedCompleted) {
    // LCO 0: emergency, extension bit, group 0x0001, source 0x0004D2 (1234).
    word({0x00, 0x00, 0x80, 0x01, 0x00, 0x01, 0x00, 0x04, 0xD2});
    EXPECT_EQ(record.talkgroup, 1);
    EXPECT_EQ(record.source_id, 1234u);
    EXPECT_EQ(record.emergency, 1);
    ASSERT_EQ(keys(), (std::vector<u32>{SIG_KEY_LC_GROUP}));
    const SignallingMessage first = raised()[0].message;
    EXPECT_EQ(first.extended, 1);
    EXPECT_EQ(first.payload.lc.ext_word, 1u);
    EXPECT_EQ(first.payload.lc.source.unit_id, 0u) << "left for the extension";

    raised().clear();
    word(kExtension);
    ASSERT_EQ(keys(), (std::vector<u32>{SIG_KEY_LC_GROUP})) << "the completed word, not 0x41";
    const SignallingMessage m = raised()[0].message;
    EXPECT_EQ(m.extended, 1);
    EXPECT_EQ(m.payload.lc.ext_word, 2u);
    EXPECT_EQ(m.payload.lc.source.unit_id, 0x777u);
    EXPECT_EQ(m.payload.lc.source.system_id, 0xF01);
    EXPECT_EQ(m.payload.lc.source.wacn, 0xABCDEu);
    EXPECT_EQ(m.payload.lc.group, 1);
    EXPECT_EQ(in_cp_chanstate().rx_call_kind, 1u);

    // Without the bit: the source is the site's.
    raised().clear();
    word({0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x05});
    ASSERT_EQ(keys().size(), 1u);
    EXPECT_EQ(raised()[0].message.payload.lc.source.system_id, 0x2A1);
    EXPECT_EQ(raised()[0].message.extended, 0);
}

TEST_F(LcDecode, ACallAlertAnnouncingAnExtensionWaitsForItAndAnyOtherWordDropsIt) {
    // LCO 22 with the implicit-MFID bit: octet 1 carries the extension bit.
    const std::vector<u8> alert = {0x56, 0x01, 0x00, 0x00, 0x00, 0x42, 0x00, 0x00, 0x99};
    word(alert);
    EXPECT_TRUE(keys().empty()) << "only saved";
    EXPECT_EQ(in_cp_value(p25rx_lc_saved_key), 0x1Fu);
    word(kExtension);
    ASSERT_EQ(keys(), (std::vector<u32>{0x1F}));
    EXPECT_EQ(raised()[0].message.payload.unit_service.source.unit_id, 0x777u);
    EXPECT_EQ(raised()[0].message.address, 0x42u);

    raised().clear();
    word(alert);
    word({0x0F, 0x00, 0, 0, 0, 0, 0, 0, 1});  // LCO 15 in between
    word(kExtension);
    EXPECT_EQ(keys(), (std::vector<u32>{SIG_KEY_LC_UNIT_ADDR, SIG_KEY_LC_EXTENSION}));
}

TEST_F(LcDecode, WordsPostedByFormAndChannel) {
    // LCO 3 in a terminator: the record changes, nothing is posted.
    const std::vector<u8> unit_call = {0x03, 0x00, 0x80, 0x00, 0x01, 0x11, 0x00, 0x02, 0x22};
    word(unit_call, P25LC_FORM_TERMINATOR);
    EXPECT_TRUE(raised().empty());
    EXPECT_EQ(record.target_id, 0x111u);
    EXPECT_EQ(record.source_id, 0x222u);
    word(unit_call, P25LC_FORM_VOICE);
    EXPECT_EQ(keys(), (std::vector<u32>{SIG_KEY_LC_UNIT}));

    // LCO 19 without extension: posted on a trunked channel only; as a call word in a terminator
    // it first raises event 4 with 0.
    raised().clear();
    const std::vector<u8> query = {0x13, 0x00, 0x00, 0x00, 0x00, 0x42, 0x00, 0x00, 0x99};
    network(0);
    word(query, P25LC_FORM_TERMINATOR);
    EXPECT_TRUE(raised().empty());
    network(P25_NET_TRUNKED);
    word(query, P25LC_FORM_TERMINATOR);
    ASSERT_EQ(raised().size(), 2u);
    EXPECT_EQ(raised()[0].event, P25RX_EV_VOICE_LC);
    EXPECT_EQ(raised()[1].message.key, 0x1Au);

    // A word nobody decodes.
    raised().clear();
    word({0x01, 0x00, 1, 2, 3, 4, 5, 6, 7});
    word({0x00, 0x55, 1, 2, 3, 4, 5, 6, 7});
    EXPECT_TRUE(raised().empty());
}

TEST_F(LcDecode, AProtectedWordNeedsTheCallsKey) {
    const std::vector<u8> prot = {0x80, 0x00, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x01};
    word(prot);
    EXPECT_TRUE(raised().empty());
    EXPECT_EQ(record.talkgroup, 0);
    in_cp([] { cp_chanstate_modify()->decrypt_active = 1; });
    word(prot);
    EXPECT_EQ(keys(), (std::vector<u32>{SIG_KEY_LC_GROUP}));
    EXPECT_EQ(record.talkgroup, 7);
}

TEST_F(LcDecode, TheMakersWordCarriesEightSevenBitFields) {
    // Fields 1..8 packed from bit 16: 0000001 0000010 0000011 ...
    u8 o[12] = {0x00, MAKER_MFID};
    u64 packed = 0;
    for (u32 i = 0; i < 8; ++i) {
        packed = packed << 7 | (i + 1);
    }
    for (u32 i = 0; i < 7; ++i) {
        o[2 + i] = static_cast<u8>(packed >> (48 - 8 * i));
    }
    word({o, o + 12});
    ASSERT_EQ(keys(), (std::vector<u32>{sig_maker_key(0x43)}));
    for (u32 i = 0; i < 8; ++i) {
        EXPECT_EQ(raised()[0].message.payload.lc.values[i], i + 1);
    }
}
