// tests/p25sig/p25rx_test.cpp: the data-unit dispatcher: what it asks the DSP for after each
// network identifier and block, what it writes into the P25 channel state and which receive
// results it raises, for voice calls, the trunked NID rules, trunking blocks and packet data.
#include "callctl/cp_site.h"
#include "net/llc_pdu.h"
#include "net/llc_rx.h"
#include "platform/regs/dsp_p25.h"
#include "tests/p25sig/p25rx_fixture.h"

namespace {

// A voice header: MI 01..09, MFID, ALGID, key id, talkgroup.
std::vector<u8> hdu(u16 group, u8 algid = 0x80, u16 key = 0) {
    return {1, 2, 3, 4, 5, 6, 7, 8, 9, 0x00, algid, static_cast<u8>(key >> 8), static_cast<u8>(key),
            static_cast<u8>(group >> 8), static_cast<u8>(group)};
}
// An LDU1 link-control word for a group call (LCO 0) and the low-speed data.
std::vector<u8> ldu1(u16 group, u32 source, u16 lsd) {
    return {0x00, 0x00, 0x00, 0x00, static_cast<u8>(group >> 8), static_cast<u8>(group),
            static_cast<u8>(source >> 16), static_cast<u8>(source >> 8), static_cast<u8>(source),
            static_cast<u8>(lsd >> 8), static_cast<u8>(lsd)};
}

class P25RxDispatch : public P25RxTest {};

}  // namespace

TEST_F(P25RxDispatch, AConventionalVoiceCallFillsTheChannelStateAndEndsEachUnitOnce) {
    EXPECT_EQ(asked(), (std::vector<RxAsk>{start_ask()}));

    nid(0x293, DSP_DUID_HDU);
    EXPECT_EQ(asked(), (std::vector<RxAsk>{block_ask(0)})) << "an accepted NAC: delivered";
    EXPECT_EQ(chanstate().rx_activity, 2);
    EXPECT_EQ(chanstate().voice_active, 1);
    block(hdu(1, 0x80, 0x1234));
    EXPECT_EQ(asked(), (std::vector<RxAsk>{start_ask()}));
    P25ChannelState s = chanstate();
    EXPECT_EQ(s.rx_talkgroup, 1);
    EXPECT_EQ(s.rx_call_kind, 1u);
    EXPECT_EQ(s.rx_algid, 0x80);
    EXPECT_EQ(s.rx_keyid, 0x1234);
    EXPECT_EQ(s.rx_mi[0], 0x0102);
    EXPECT_EQ(s.rx_mi[3], 0x0708);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].key, SIG_KEY_VOICE_HEADER);
    EXPECT_EQ(messages()[0].nac, 0);
    EXPECT_EQ(messages()[0].payload.voice.group, 1);
    EXPECT_EQ(messages()[0].payload.voice.key_id, 0x1234);
    EXPECT_EQ(messages()[0].raw[14], 1);
    EXPECT_EQ(event_numbers(), (std::vector<u32>{P25RX_EV_CRYPTO_PARAMS, P25RX_EV_MESSAGE}));

    events().clear();
    nid(0x293, DSP_DUID_LDU1);
    EXPECT_EQ(asked(), (std::vector<RxAsk>{block_ask(1)}));
    block(ldu1(1, 1234, 0xDEAD));
    EXPECT_EQ(asked(), (std::vector<RxAsk>{start_ask()}));
    EXPECT_EQ(in_cp_value(p25rx_get_lsd), 0xDEAD);
    EXPECT_EQ(event_numbers(), (std::vector<u32>{P25RX_EV_MESSAGE, P25RX_EV_VOICE_LC}));
    EXPECT_EQ(messages()[0].key, SIG_KEY_LC_GROUP);
    EXPECT_EQ(events().back().argument, 0u) << "no voice units counted off a traffic channel";
    s = chanstate();
    EXPECT_EQ(s.rx_talkgroup, 1);
    EXPECT_EQ(s.rx_source_unit, 1234u);
    EXPECT_EQ(s.rx_call_kind, 1u);

    events().clear();
    nid(0x293, DSP_DUID_LDU2);
    block({0xA, 0xB, 0xC, 0xD, 0xE, 0xF, 0x1, 0x2, 0x3, 0x84, 0x00, 0x05, 0xBE, 0xEF});
    s = chanstate();
    EXPECT_EQ(s.rx_algid, 0x84);
    EXPECT_EQ(s.rx_keyid, 5);
    EXPECT_EQ(s.rx_mi[0], 0x0A0B);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].key, SIG_KEY_LDU2_SYNC);
    EXPECT_EQ(messages()[0].payload.voice.lsd, 0xBEEF);
    EXPECT_EQ(messages()[0].payload.voice.algid, 0x84);
    EXPECT_EQ(asked(), (std::vector<RxAsk>{block_ask(2), start_ask()}));

    // The TDU ends the call and the unit at once: no block is asked for.
    events().clear();
    nid(0x293, DSP_DUID_TDU);
    EXPECT_EQ(asked(), (std::vector<RxAsk>{start_ask()}));
    s = chanstate();
    EXPECT_EQ(s.voice_active, 0);
    EXPECT_EQ(s.rx_call_kind, 0u);
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0].event, P25RX_EV_AIR_LOG);
    EXPECT_EQ(events()[0].log_count, 0);
}

TEST_F(P25RxDispatch, AUnitNotForTheRadioIsStillAskedForButNotDelivered) {
    asked();
    nid(0x111, DSP_DUID_LDU1);
    EXPECT_EQ(asked(), (std::vector<RxAsk>{block_ask(1, 0, 1)}));
    // Expected NAC 0xF7E accepts every NAC.
    set_state([](P25ChannelState &s) { s.receive_nac = P25_NAC_ANY_A; });
    block({}, 12);  // the DSP lost it: the unit ends
    EXPECT_EQ(asked(), (std::vector<RxAsk>{start_ask()}));
    nid(0x111, DSP_DUID_LDU1);
    EXPECT_EQ(asked(), (std::vector<RxAsk>{block_ask(1, 1, 1)}));
}

TEST_F(P25RxDispatch, FailuresAndUnknownUnitsEndTheUnit) {
    asked();
    nid(0x293, DSP_DUID_TSDU);
    asked();
    const u32 hooks = trunk_link_view().unit_hook_runs;
    block({}, 13);  // decode failure
    EXPECT_EQ(asked(), (std::vector<RxAsk>{start_ask()}));
    EXPECT_EQ(p25log_view().decode_fails, 1u);
    EXPECT_EQ(trunk_link_view().unit_hook_runs, hooks) << "no unit hooks after a failure";
    ASSERT_FALSE(events().empty());
    EXPECT_EQ(events().back().event, P25RX_EV_AIR_LOG);
    EXPECT_EQ(events().back().log_count, 0);

    nid(0x293, 9);
    EXPECT_EQ(asked(), (std::vector<RxAsk>{start_ask()}));
    EXPECT_EQ(p25log_view().unknown_duids, 1u);
    EXPECT_EQ(p25log_view().last_unknown_duid, 9u);
}

TEST_F(P25RxDispatch, TrunkingBlocksByCrcAndLastBlockBit) {
    asked();
    nid(0x293, DSP_DUID_TSDU);
    EXPECT_EQ(asked(), (std::vector<RxAsk>{block_ask(7)}));
    // A good block without the last-block bit asks for the next TSBK of the unit.
    block(tsbk({0x3A, 0x00, 0x12, 0x34}));
    EXPECT_EQ(asked(), (std::vector<RxAsk>{block_ask(7)}));
    EXPECT_EQ(chanstate().rx_call_kind, 3u);
    EXPECT_EQ(p25rx_decide_view().good, 1u);
    // A bad CRC ends the unit even though its last-block bit is clear.
    std::vector<u8> bad = tsbk({0x3A, 0x00, 0x12, 0x34});
    bad[11] ^= 1;
    block(bad);
    EXPECT_EQ(asked(), (std::vector<RxAsk>{start_ask()}));
    EXPECT_EQ(p25log_view().tsbk_crc_fails, 1u);
    EXPECT_EQ(p25rx_decide_view().bad, 1u);
    // With the last-block bit the unit ends.
    nid(0x293, DSP_DUID_TSDU);
    asked();
    block(tsbk({0xBA, 0x00, 0x12, 0x34}));
    EXPECT_EQ(asked(), (std::vector<RxAsk>{start_ask()}));
}

// On a trunked channel a NID of NAC 0x7FF with DUID 15 stands for a trunking unit on the control
// channel and for the next voice unit during a call.
TEST_F(P25RxDispatch, TheTrunkedNidRule) {
    struct Row {
        const char *what;
        u32 link_state;
        u16 before;       // the unit before (0xFFFF: none, voice not active)
        u16 expect_class;
        u16 expect_nac;
    } rows[] = {
        {"on the control channel: a TSBK", TRUNK_LINK_ON_CONTROL, 0xFFFF, P25RX_CLASS_TSBK, 0x3C4},
        {"unknown link: a TSBK", TRUNK_LINK_UNKNOWN, 0xFFFF, P25RX_CLASS_TSBK, 0x3C4},
        {"on traffic, no voice: the terminator it is", TRUNK_LINK_ON_TRAFFIC, 0xFFFF,
         P25RX_CLASS_TDULC, 0x7FF},
        {"after a header: an LDU1", TRUNK_LINK_ON_TRAFFIC, DSP_DUID_HDU, P25RX_CLASS_LDU1, 0x3C4},
        {"after an LDU1: an LDU2", TRUNK_LINK_ON_TRAFFIC, DSP_DUID_LDU1, P25RX_CLASS_LDU2, 0x3C4},
        {"after an LDU2: a header", TRUNK_LINK_ON_TRAFFIC, DSP_DUID_LDU2, P25RX_CLASS_HDU, 0x3C4},
        {"voice overrides the control-channel rule", TRUNK_LINK_ON_CONTROL, DSP_DUID_LDU1,
         P25RX_CLASS_LDU2, 0x3C4},
    };
    for (const Row &r : rows) {
        in_cp([&r] {
            p25rx_reset_for_tests();
            trunk_set_link_state(r.link_state);
            trunk_set_traffic_kind(1);
            P25ChannelState *s = cp_chanstate_modify();
            s->network_type = P25_NET_TRUNKED;
            s->expected_nac = 0x3C4;
            s->voice_active = 0;
        });
        if (r.before != 0xFFFF) {
            nid(0x3C4, r.before);  // sets voice_active and the previous unit
            block({}, 12);
        }
        asked();
        nid(0x7FF, DSP_DUID_TDULC);
        const std::vector<RxAsk> a = asked();
        ASSERT_EQ(a.size(), 1u) << r.what;
        EXPECT_EQ(a[0].block_class, r.expect_class) << r.what;
        EXPECT_EQ(chanstate().last_nac, r.expect_nac) << r.what;
        block({}, 12);
    }
}

TEST_F(P25RxDispatch, TwoUnitsWithOneNacOnATrunkedChannelMakeItTheExpectedOne) {
    set_state([](P25ChannelState &s) { s.network_type = P25_NET_TRUNKED; s.expected_nac = 0x100; });
    nid(0x2A5, DSP_DUID_TSDU);
    block({}, 12);
    EXPECT_EQ(chanstate().expected_nac, 0x100);
    nid(0x2A5, DSP_DUID_TSDU);
    EXPECT_EQ(chanstate().expected_nac, 0x2A5);
    EXPECT_EQ(chanstate().confirmed_nac, 0x2A5);
}

TEST_F(P25RxDispatch, VoiceWhileTheTrunkedLinkIsUnknownRestartsTheSiteAfterThreeUnits) {
    set_state([](P25ChannelState &s) { s.network_type = P25_NET_TRUNKED; });
    static u32 restarts;
    restarts = 0;
    // A restart of the site machine begins by resetting the link flags.
    in_cp([] {
        cp_site_reset_for_tests();
        cp_site_set_ops({.link_flags_reset = [] { ++restarts; }});
        trunk_set_link_state(TRUNK_LINK_UNKNOWN);
        trunk_set_traffic_kind(0);
    });
    for (u32 i = 0; i < 3; ++i) {
        nid(0x293, DSP_DUID_LDU1);
        block(ldu1(1, 1234, 0));
    }
    EXPECT_EQ(restarts, 1u);
    in_cp([] { cp_site_reset_for_tests(); });
    // The first two LDU1s were decoded and raised event 4 with the count set.
    const std::vector<u32> n = event_numbers();
    EXPECT_EQ(std::count(n.begin(), n.end(), P25RX_EV_VOICE_LC), 2);
    EXPECT_EQ(events().back().event, P25RX_EV_AIR_LOG);
}

// Data headers and their blocks: trunking packets are collected, other packets go block by block
// to the packet-data link, which says what comes next.
TEST_F(P25RxDispatch, PacketDataCollectionAndHandOver) {
    auto header = [](u8 format, u8 sap, u8 blocks) {
        return tsbk({static_cast<u8>(0x40 | format), sap, 0x00, 0x12, 0x34, 0x56, blocks, 0x3A});
    };
    asked();
    // A trunking packet announcing no blocks ends after its header.
    nid(0x293, DSP_DUID_PDU);
    EXPECT_EQ(asked(), (std::vector<RxAsk>{block_ask(4)}));
    block(header(0x17, 0x3D, 0));
    EXPECT_EQ(asked(), (std::vector<RxAsk>{start_ask()}));

    // Two blocks: each is asked for, the last with the last-block flag.
    nid(0x293, DSP_DUID_PDU);
    asked();
    block(header(0x17, 0x3D, 2));
    EXPECT_EQ(asked(), (std::vector<RxAsk>{block_ask(6, 1, 0)}));
    block(std::vector<u8>(18, 0x11));
    EXPECT_EQ(asked(), (std::vector<RxAsk>{block_ask(6, 1, 1)}));
    block(std::vector<u8>(18, 0x22));
    EXPECT_EQ(asked(), (std::vector<RxAsk>{start_ask()}));
    const P25RxPacket *p = p25rx_packet_for_tests();
    EXPECT_EQ(p->count, 36u) << "the header and 12 octets of each block";
    EXPECT_EQ(p->octets[12], 0x11);
    EXPECT_EQ(p->octets[24], 0x22);
    EXPECT_EQ(p->nac, 0x293);
    EXPECT_EQ(p25log_view().mbt_trunking_data, 1u);

    // Every other packet-data block goes to the link control's receiving side, whose answer
    // chooses the next block: confirmed headers ask for confirmed blocks, unconfirmed ones for
    // unconfirmed blocks, the last with the last-block flag, and a complete PDU ends the unit.
    set_state([](P25ChannelState &s) { s.own_unit_id = 0x123456; });
    const auto data_header = [](u8 octet0, u8 sap, u8 blocks) {
        std::vector<u8> h{octet0, sap, 0x00, 0x12, 0x34, 0x56, static_cast<u8>(0x80 | blocks), 0, 8, 0, 0, 0};
        llc_header_seal(h.data());
        h.resize(18, 0);
        return h;
    };
    nid(0x293, DSP_DUID_PDU);
    asked();
    events().clear();
    block(data_header(0x76, 0x04, 2));
    EXPECT_EQ(asked(), (std::vector<RxAsk>{block_ask(P25RX_CLASS_CONFIRMED, 1, 0)}));
    EXPECT_EQ(event_numbers(), (std::vector<u32>{P25RX_EV_VOICE_LC})) << "event 4 with 0";
    block(std::vector<u8>(18, 1));
    EXPECT_EQ(asked(), (std::vector<RxAsk>{block_ask(P25RX_CLASS_CONFIRMED, 1, 1)}));
    block(std::vector<u8>(18, 1));
    EXPECT_EQ(asked(), (std::vector<RxAsk>{start_ask()}));
    nid(0x293, DSP_DUID_PDU);
    asked();
    block(data_header(0x35, 0x3F, 1));
    EXPECT_EQ(asked(), (std::vector<RxAsk>{block_ask(P25RX_CLASS_UNCONFIRMED, 1, 1)}))
        << "a link-control SAP is packet data like any other";
    block(std::vector<u8>(18, 2));
    EXPECT_EQ(asked(), (std::vector<RxAsk>{start_ask()}));

    // A header whose CRC fails ends any collection; the link skips its PDU.
    std::vector<u8> bad = header(0x17, 0x3D, 2);
    bad[10] ^= 0xFF;
    nid(0x293, DSP_DUID_PDU);
    asked();
    block(bad);
    EXPECT_EQ(p25log_view().dhdr_crc_fails, 1u);
    EXPECT_EQ(asked(), (std::vector<RxAsk>{start_ask()}));
    in_cp([] { llc_rx_reset_for_tests(); });
}

// Blocks to follow is a 7-bit field: a packet announcing 127 blocks is followed to its end, the
// blocks beyond the 700-octet buffer are dropped with the packet, and nothing is written past it.
TEST_F(P25RxDispatch, AnnouncedBlocksBeyondTheBufferAreDroppedWithThePacket) {
    nid(0x293, DSP_DUID_PDU);
    block(tsbk({0x57, 0x3D, 0x00, 0x12, 0x34, 0x56, 0x7F, 0x3A}));
    asked();
    for (u32 i = 0; i < 127; ++i) {
        block(std::vector<u8>(18, static_cast<u8>(i)));
    }
    const std::vector<RxAsk> a = asked();
    ASSERT_EQ(a.size(), 127u);
    EXPECT_EQ(a[125], block_ask(6, 1, 1));
    EXPECT_EQ(a[126], start_ask());
    const P25RxPacket *p = p25rx_packet_for_tests();
    EXPECT_LE(p->count, P25RX_PACKET_BYTES);
    EXPECT_EQ(p->count, 12u + 57u * 12u);
    EXPECT_TRUE(evlog_test_seen(P25RX_EVLOG_MBT_OVERFLOW));
}

// A captured broadcast on the road a received block takes: NID, block, CRC check, decoder, event
// 5; a protected block or an unknown NAC is checked but not decoded.
TEST_F(P25RxDispatch, ATrunkingBlockIsDecodedOnlyWithAKnownNacAndUnprotected) {
    const std::vector<u8> adj = {0xBC, 0x00, 0x00, 0x3E, 0x94, 0x01, 0x4A, 0x20, 0xFC, 0x60,
                                 0xE2, 0x84};
    nid(0x293, DSP_DUID_TSDU);
    block(adj);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].key, 0x3Cu);
    EXPECT_EQ(messages()[0].nac, 0x293);
    EXPECT_EQ(messages()[0].payload.site.site_id, 0x4A);

    events().clear();
    std::vector<u8> prot = tsbk({0xFC, 0x00, 0x00, 0x3E, 0x94, 0x01, 0x4A, 0x20, 0xFC, 0x60});
    nid(0x293, DSP_DUID_TSDU);
    block(prot);
    EXPECT_TRUE(messages().empty()) << "protected";
    in_cp([] { p25rx_reset_unit_state(); });  // the NAC is unknown again
    // The last NAC becomes the unit's own on every NID; only a reset leaves it unknown, so the
    // block is handed over directly here.
    in_cp([&adj] { p25rx_handle_tsbk(adj.data()); });
    EXPECT_TRUE(messages().empty()) << "NAC unknown";
}
