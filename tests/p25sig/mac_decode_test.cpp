// tests/p25sig/mac_decode_test.cpp: the two-slot channel's MAC PDU decoder: the message length
// table, the push-to-talk and its end under the colour code, the walk over a PDU's messages
// (stepped over, decoded, ended), the explicit forms and the release of the radio's own call.
#include <vector>

#include "p25sig/rx/mac_decode.h"
#include "platform/regs/dsp_p25.h"
#include "tests/p25sig/p25sig_fixture.h"

namespace {

constexpr u16 kColour = 0x2A5;

class MacDecode : public P25SigTest {
  protected:
    void SetUp() override {
        P25SigTest::SetUp();
        in_cp([] {
            P25ChannelState *s = cp_chanstate_modify();
            s->network_type = P25_NET_TRUNKED;
            s->expected_nac = kColour;
            s->site_system_id = 0xE94;
            s->site_wacn = 0xBEE00;
            s->tx_group = 0x1234;
        });
    }
    // A good PDU of slot 1 with octets from octet 0; the colour code in its place.
    static MacPduRecord pdu(std::vector<u8> octets, u32 kind = DSP_TDMA_PDU_SACCH, u16 colour = kColour) {
        MacPduRecord r{};
        r.slot = 1;
        r.kind = kind;
        r.status = DSP_TDMA_PDU_GOOD;
        for (size_t i = 0; i < octets.size() && i < DSP_TDMA_MAC_OCTETS; ++i) {
            r.octets[i] = octets[i];
        }
        r.octets[DSP_TDMA_COLOUR_OCTET] = static_cast<u8>(colour >> 8);
        r.octets[DSP_TDMA_COLOUR_OCTET + 1] = static_cast<u8>(colour);
        return r;
    }
    static MacDecoded decode(const MacPduRecord &r, u32 slot = 1) {
        static MacDecoded d;
        in_cp([&r, slot] { mac_decode_pdu(&r, slot, &d); });
        return d;
    }
    // A MAC_ACTIVE PDU whose messages start at octet 1.
    static MacPduRecord active(std::vector<u8> messages, u32 channel_word = 0) {
        messages.insert(messages.begin(), static_cast<u8>(MAC_PDU_ACTIVE << 5));
        MacPduRecord r = pdu(messages);
        r.channel_word = channel_word;
        return r;
    }
};

}  // namespace

TEST(MacLength, TheTableAndTheComputedLengths) {
    struct Row {
        std::vector<u8> msg;
        u32 remaining;
        u32 length;
    } rows[] = {
        {{0x01}, 20, 7},   {{0x21}, 20, 14},  {{0x67}, 20, 9},   {{0xE4}, 20, 17},
        {{0x54}, 20, 9},   {{0x04}, 20, 0},   {{0x00}, 20, 0},   {{0xFF}, 20, 0},
        {{0x11, 0, 2}, 20, 8},                {{0x12, 0, 3}, 20, 14},
        {{0x80, 0x90, 0x40}, 20, 8},          {{0x83, 0x90, 0x00}, 20, 7},
        {{0x81, 0x55, 0x05}, 20, 5},          {{0x81, 0x55, 0x02}, 12, 12},
        {{0x81, 0x55, 0x3F}, 12, 12},         {{0x81, 0x55}, 2, 2},
    };
    for (const Row &r : rows) {
        std::vector<u8> m = r.msg;
        m.resize(3, 0);
        EXPECT_EQ(mac_message_length(m.data(), r.remaining), r.length) << std::hex << int(r.msg[0]);
    }
}

// Push-to-talk and its end are decoded only under the channel's own colour code.
TEST_F(MacDecode, PushToTalkAndItsEndFollowTheColourCode) {
    std::vector<u8> ptt(18, 0);
    ptt[0] = MAC_PDU_PTT << 5;
    for (u8 i = 1; i <= 8; ++i) ptt[i] = i;  // message indicator
    ptt[10] = 0x84;                            // ALGID
    ptt[11] = 0x12, ptt[12] = 0x34;            // key id
    ptt[13] = 0x00, ptt[14] = 0xBE, ptt[15] = 0xEF;
    ptt[16] = 0x01, ptt[17] = 0x2C;
    std::vector<u8> end = ptt;
    end[0] = MAC_PDU_END_PTT << 5;

    for (u32 kind : {DSP_TDMA_PDU_FACCH, DSP_TDMA_PDU_SACCH}) {
        MacDecoded d = decode(pdu(ptt, kind));
        ASSERT_EQ(d.pdu_opcode, MAC_PDU_PTT);
        EXPECT_EQ(d.mi[0], 0x0102);
        EXPECT_EQ(d.mi[3], 0x0708);
        EXPECT_EQ(d.algid, 0x84);
        EXPECT_EQ(d.key_id, 0x1234);
        EXPECT_EQ(d.source_id, 0xBEEFu);
        EXPECT_EQ(d.group, 0x012C);
        EXPECT_EQ(d.mismatch_kind, 1u);
        ASSERT_EQ(d.count, 1u);
        EXPECT_EQ(d.messages[0].key, SIG_KEY_VOICE_HEADER);
        EXPECT_EQ(d.messages[0].payload.voice.group, 0x012C);

        d = decode(pdu(end, kind));
        ASSERT_EQ(d.pdu_opcode, MAC_PDU_END_PTT);
        ASSERT_EQ(d.count, 1u);
        EXPECT_EQ(d.messages[0].key, SIG_KEY_MAC_END_PTT);
        EXPECT_EQ(d.messages[0].payload.lc.source_id, 0xBEEFu);
        EXPECT_EQ(d.messages[0].payload.lc.group, 0x012C);

        for (const auto &o : {ptt, end}) {
            d = decode(pdu(o, kind, kColour ^ 1));
            EXPECT_EQ(d.pdu_opcode, 0);
            EXPECT_EQ(d.count, 0u);
        }
    }
}

// What reaches no decoding: another slot, a failed or flagged PDU, the logged kinds, opcodes 0
// and 5. A failed PDU on the transmit-side source record asks for the mismatch rule.
TEST_F(MacDecode, OtherSlotsStatusesAndKindsDecodeToNothing) {
    const std::vector<u8> voice_user = {MAC_PDU_ACTIVE << 5, 0x01, 0, 0x01, 0x2C, 0, 0xBE, 0xEF};
    EXPECT_EQ(decode(pdu(voice_user), 0).count, 0u);
    EXPECT_EQ(decode(pdu(voice_user), 1).count, 1u);
    for (u32 kind : {3u, 4u}) {
        EXPECT_EQ(decode(pdu(voice_user, kind)).count, 0u);
    }
    for (u8 opcode : {0, 5}) {
        EXPECT_EQ(decode(pdu({static_cast<u8>(opcode << 5), 0x01})).count, 0u);
    }
    MacPduRecord r = pdu(voice_user);
    for (u32 word : {0u, 2u}) {
        for (u32 status : {DSP_TDMA_PDU_FAILED, DSP_TDMA_PDU_FLAGGED}) {
            r.status = status;
            r.channel_word = word;
            const MacDecoded d = decode(r);
            EXPECT_EQ(d.count, 0u);
            EXPECT_EQ(d.failed_check, status == DSP_TDMA_PDU_FAILED && word == 2 ? 1 : 0);
        }
    }
}

TEST_F(MacDecode, EncryptionSyncCarriesAlgorithmKeyAndIndicator) {
    MacPduRecord r = pdu({0x84, 0x00, 0x2A, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88},
                         DSP_TDMA_PDU_ESYNC);
    const MacDecoded d = decode(r);
    EXPECT_EQ(d.esync, 1);
    EXPECT_EQ(d.algid, 0x84);
    EXPECT_EQ(d.key_id, 0x002A);
    EXPECT_EQ(d.mi[0], 0x1122);
    EXPECT_EQ(d.mi[3], 0x7788);
}

// The walk over an active PDU's messages.
TEST_F(MacDecode, MessagesAreSteppedOverDecodedOrEndTheWalk) {
    const std::vector<u8> skip_0x67 = {0x67, 1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<u8> group_user = {0x01, 0x80, 0x01, 0x2C, 0x00, 0xBE, 0xEF};
    auto join = [](std::vector<std::vector<u8>> parts) {
        std::vector<u8> all;
        for (auto &p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };

    MacDecoded d = decode(active(join({skip_0x67, group_user})));
    ASSERT_EQ(d.count, 1u);
    EXPECT_EQ(d.messages[0].key, SIG_KEY_LC_GROUP);
    EXPECT_EQ(d.messages[0].payload.lc.group, 0x012C);
    EXPECT_EQ(d.messages[0].payload.lc.source_id, 0xBEEFu);
    EXPECT_EQ(d.messages[0].payload.lc.emergency, 1);
    EXPECT_EQ(d.messages[0].payload.lc.source.wacn, 0xBEE00u);
    EXPECT_EQ(d.mismatch_kind, 1u);

    struct Row {
        const char *what;
        std::vector<u8> first;
        u32 count;
    } rows[] = {
        {"a length-0 opcode octet ends", {0x04, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
        {"another MFID ends", {0x81, 0x55, 0x05, 0, 0}, 0},
        {"the maker's own MFID is stepped over", {0x81, MAKER_MFID, 0x05, 0, 0}, 1},
        {"another 0x90 opcode is stepped over", {0x85, 0x90, 0x05, 0, 0}, 1},
        {"a release off channel word 2 is stepped over", {0x31, 0x40, 0x00, 0x12, 0x34, 0x02, 0xA5}, 1},
    };
    for (const Row &r : rows) {
        d = decode(active(join({r.first, group_user})));
        EXPECT_EQ(d.count, r.count) << r.what;
    }
    // A message longer than what remains ends the walk: the second 0xE4 (17) does not fit.
    std::vector<u8> long_one(17, 0);
    long_one[0] = 0xE4;
    d = decode(active(join({{0x01, 0, 0, 1, 0, 0, 7}, long_one})));
    EXPECT_EQ(d.count, 1u);
}

TEST_F(MacDecode, ClassOneMessagesTakeTheSingleBlockLayouts) {
    // 0x40 group voice grant: options, channel (id 1, number 0x023), group, source.
    MacDecoded d = decode(active({0x40, 0x80, 0x10, 0x23, 0x01, 0x2C, 0x00, 0xBE, 0xEF}));
    ASSERT_EQ(d.count, 1u);
    const SignallingMessage &m = d.messages[0];
    EXPECT_EQ(m.key, 0x00u);
    EXPECT_EQ(m.payload.group_grant.group, 0x012C);
    EXPECT_EQ(m.payload.group_grant.source_id, 0xBEEFu);
    EXPECT_EQ(m.payload.group_grant.channel_t.identifier, 1);
    EXPECT_EQ(m.payload.group_grant.channel_t.number, 0x023);
    EXPECT_EQ(m.payload.group_grant.emergency, 1);
    EXPECT_EQ(m.address, 0xBEEFu);

    // 0x7A the RFSS status broadcast, posted under its link-control key.
    d = decode(active({0x7A, 0x05, 0x0E, 0x94, 0x02, 0x03, 0x10, 0x23, 0x70}));
    ASSERT_EQ(d.count, 1u);
    EXPECT_EQ(d.messages[0].key, SIG_KEY_LC_RFSS_STATUS);
    EXPECT_EQ(d.messages[0].payload.site.system, 0xE94);
    EXPECT_EQ(d.messages[0].payload.site.rfss, 2);
    EXPECT_EQ(d.messages[0].payload.site.site_id, 3);
    EXPECT_EQ(d.messages[0].payload.site.service_class, 0x70);
}

TEST_F(MacDecode, ExplicitUnitGrantWithTheSameChannelMarkerIsNotExplicit) {
    // 0xC4: channel t, channel r, source (WACN and system, unit), target.
    std::vector<u8> grant = {0xC4, 0x10, 0x23, 0xFF, 0xFF, 0xBE, 0xE0, 0x0E, 0x94,
                             0x00, 0x00, 0x07, 0x00, 0xBE, 0xEF};
    MacDecoded d = decode(active(grant));
    ASSERT_EQ(d.count, 1u);
    const SigUnitGrant &g = d.messages[0].payload.unit_grant;
    EXPECT_EQ(d.messages[0].key, 0x04u);
    EXPECT_EQ(g.channel_t.identifier, 1);
    EXPECT_EQ(g.channel_t.number, 0x023);
    EXPECT_EQ(g.channel_r.identifier, 1);
    EXPECT_EQ(g.channel_r.number, 0x023);
    EXPECT_EQ(g.explicit_, 0);
    EXPECT_EQ(g.source.wacn, 0xBEE00u);
    EXPECT_EQ(g.source.system_id, 0xE94);
    EXPECT_EQ(g.source.unit_id, 0x000007u);
    EXPECT_EQ(g.source_id, 0x000007u);
    EXPECT_EQ(d.messages[0].address, 0x00BEEFu);

    grant[3] = 0x20, grant[4] = 0x45;
    d = decode(active(grant));
    EXPECT_EQ(d.messages[0].payload.unit_grant.explicit_, 1);
    EXPECT_EQ(d.messages[0].payload.unit_grant.channel_r.identifier, 2);
    EXPECT_EQ(d.messages[0].payload.unit_grant.channel_r.number, 0x045);
}

// A release (0x31) counts on channel word 2 only, for the radio's own destination and colour
// code, with bit 7 or 6 of its flags.
TEST_F(MacDecode, ReleaseOfTheRadiosOwnTransmission) {
    struct Row {
        u8 flags;
        u32 target;
        u16 colour;
        u8 released;
    } rows[] = {
        {0x40, 0x1234, kColour, 1},
        {0x80, 0x1234, kColour, 1},
        {0x00, 0x1234, kColour, 0},
        {0x40, 0x1235, kColour, 0},
        {0x40, 0x1234, kColour ^ 0x100, 0},
    };
    for (const Row &r : rows) {
        const std::vector<u8> release = {0x31, r.flags, static_cast<u8>(r.target >> 16),
                                         static_cast<u8>(r.target >> 8), static_cast<u8>(r.target),
                                         static_cast<u8>(r.colour >> 8), static_cast<u8>(r.colour)};
        MacDecoded d = decode(active(release, 2));
        EXPECT_EQ(d.release, r.released) << std::hex << int(r.flags) << " " << r.target;
        EXPECT_EQ(d.count, r.released);
        if (r.released != 0) {
            EXPECT_EQ(d.release_flags, r.flags);
            EXPECT_EQ(d.messages[0].key, SIG_KEY_MAC_RELEASE);
        }
    }
}

TEST(MacRecord, FromTheDspWords) {
    const u32 values[4] = {1, DSP_TDMA_PDU_SACCH, 2, 0};
    u16 words[12] = {};
    words[0] = 0x8001;
    words[11] = 0x02A5;
    MacPduRecord r;
    mac_record_from_words(values, words, &r);
    EXPECT_EQ(r.slot, 1u);
    EXPECT_EQ(r.kind, DSP_TDMA_PDU_SACCH);
    EXPECT_EQ(r.channel_word, 2u);
    EXPECT_EQ(r.octets[0], 0x80);
    EXPECT_EQ(r.octets[1], 0x01);
    EXPECT_EQ(r.octets[22], 0x02);
    EXPECT_EQ(r.octets[23], 0xA5);
}
