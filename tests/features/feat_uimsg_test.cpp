// tests/features/feat_uimsg_test.cpp: the PERS-side UI message builders: the channel status and
// channel display sent only on a change (a forced send keeps or replaces the last copy as each
// message says), the zone and channel reports' byte images with their texts bounded by the
// record and the message, the battery bars, the source-state table and the payload buffer.
#include "features/feat_uimsg.h"

#include <cstring>
#include <string>

#include "board/platform_table.h"
#include "tests/ui/engine/ui_engine_fixture.h"
#include "ui/engine/uimsg_head.h"

namespace {

class FeatUimsgTest : public UiEngineTest {
  protected:
    static std::vector<Bytes> of(u16 id) {
        run();
        return sent(pers_, id);
    }
};

TEST_F(FeatUimsgTest, ChannelStatusIsSentOnChangeAndAForcedSendKeepsTheLastCopy) {
    namespace L = uimsg_1c84;
    feat_post_channel_status(0x0102, 2, 0x2000, 0, 1, 0, 0);
    feat_post_channel_status(0x0102, 2, 0x2000, 0, 1, 0, 0);
    auto m = of(L::ID);
    ASSERT_EQ(m.size(), 1u);
    ASSERT_EQ(m[0].size(), L::BYTES);
    EXPECT_EQ(m[0][8], board_local_platform());
    EXPECT_EQ(m[0][10], board_local_platform());
    EXPECT_EQ(be16(m[0], L::CHANNEL), 0x0102);
    EXPECT_EQ(be32(m[0], L::STATE), 2u);
    EXPECT_EQ(be32(m[0], L::FLAGS), 0x2000u);
    EXPECT_EQ(m[0][L::FLAG], 1);
    EXPECT_EQ(feat_chan_flag13(), 1);

    pers_.clear();
    feat_post_channel_status(0x0103, 2, 0, 0, 1, 0, 1);       // forced: sent, the copy kept
    feat_post_channel_status(0x0102, 2, 0x2000, 0, 1, 0, 0);  // equal to the copy: not sent
    feat_post_channel_status(0x0102, 2, 0x2000, 0, 1, 0, 1);  // forced: sent
    feat_post_channel_status(0x0102, 2, 0x2000, 0, 1, 0, 0);  // still the copy: not sent
    m = of(L::ID);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(be16(m[0], L::CHANNEL), 0x0103);
    EXPECT_EQ(feat_chan_flag13(), 1);
}

TEST_F(FeatUimsgTest, ChannelNamesCutTheirTextsAndAForcedSendBecomesTheCopy) {
    const std::string forty(40, 'c');
    const u8 data[40] = {'d', 'a', 't', 'a'};
    FeatChannelNames n{};
    n.display[0] = 0x0C;
    n.short_text = "Short text too long";
    n.data_a = data;
    n.data_a_length = sizeof data;
    n.text_c = forty.c_str();
    n.identity[3] = 0xB0B1;
    n.number2 = 0xB4B5;
    feat_post_channel_names(&n, 0);
    auto m = of(FEAT_MSG_CHANNEL_NAMES);
    ASSERT_EQ(m.size(), 1u);
    ASSERT_EQ(m[0].size(), FEAT_CHANNEL_NAMES_BYTES);
    EXPECT_EQ(m[0][12], 0x0C);
    EXPECT_EQ(m[0][22], 10);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(m[0].data() + 23)), "Short text");
    EXPECT_EQ(be16(m[0], 34), 31);
    EXPECT_EQ(m[0][67], 0);  // after the 31 bytes of data A
    EXPECT_EQ(m[0][101], 32);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(m[0].data() + 102)), forty.substr(0, 32));
    EXPECT_EQ(m[0][134], 0);
    EXPECT_EQ(m[0][135], 0);  // no text D: field and length zero
    EXPECT_EQ(be16(m[0], 176), 0xB0B1);
    EXPECT_EQ(be16(m[0], 180), 0xB4B5);

    pers_.clear();
    n.number2 = 1;
    feat_post_channel_names(&n, 1);  // forced: sent and kept
    feat_post_channel_names(&n, 0);  // equal to it now
    EXPECT_EQ(of(FEAT_MSG_CHANNEL_NAMES).size(), 1u);
}

TEST_F(FeatUimsgTest, ZoneAndChannelReportsCarryTheRecordBoundedByItsRoom) {
    // A record whose text fills all of it, unterminated.
    u8 record[uimsg_rec140::BYTES];
    std::memset(record, 'z', sizeof record);
    be32_put(record + uimsg_rec140::VALUE, 0x00A1000C);
    uimsg_send_1c7f_to(7, 0, record, 0x56, 0x57, 0x1213, 0x0E, 0, 0, 0x60);
    uimsg_send_1c81_to(7, 0, record, 0, 0x0D);
    uimsg_send_1c7f_to(7, 0, nullptr, 0, 0, 0, 0, 1, 0, 0);
    const auto z = of(uimsg_1c7f::ID);
    ASSERT_EQ(z.size(), 2u);
    {
        namespace L = uimsg_1c7f;
        ASSERT_EQ(z[0].size(), L::BYTES);
        EXPECT_EQ(z[0][8], 7);
        EXPECT_EQ(be16(z[0], L::NUMBER), 0x1213);
        EXPECT_EQ(z[0][L::TALK_MARK], 0x0E);
        EXPECT_EQ(z[0][L::TEXT_LENGTH], 98);
        EXPECT_EQ(z[0][L::TEXT + 97], 'z');
        EXPECT_EQ(z[0][L::TEXT + 98], 0);
        EXPECT_EQ(be32(z[0], L::VALUE), 0x00A1000Cu);
        EXPECT_EQ(z[0][L::CHANNEL_FLAG], 0x56);
        EXPECT_EQ(z[0][L::LIST_INDEX], 0x57);
        EXPECT_EQ(z[0][L::BYTE_160], 0x60);
        EXPECT_EQ(z[1][L::TEXT_LENGTH], 0);
        EXPECT_EQ(z[1][L::TALK], 1);
    }
    const auto c = of(uimsg_1c81::ID);
    ASSERT_EQ(c.size(), 1u);
    namespace L = uimsg_1c81;
    ASSERT_EQ(c[0].size(), L::BYTES);
    EXPECT_EQ(c[0][L::KIND], 0);
    EXPECT_EQ(c[0][L::BYTE_13], 0x0D);
    EXPECT_EQ(be16(c[0], L::NUMBER), 0x000C);
    EXPECT_EQ(std::memcmp(c[0].data() + L::RECORD, record, sizeof record), 0);
}

TEST_F(FeatUimsgTest, BatteryBarsFollowTheSourceKindAndWaitForTheEnable) {
    struct Case {
        u32 kind;
        u8 level;
        u8 bars;
    };
    const Case kCases[] = {{1, 9, 0}, {2, 9, 1}, {1, 85, 5}, {3, 80, 4}, {1, 84, 4}, {7, 100, 5}};
    BattRecord r{};
    r.source_kind = 1;
    r.charge_state = 9;
    feat_batt_status_build(&r);
    EXPECT_TRUE(of(FEAT_MSG_BATTERY).empty());
    feat_batt_status_enable();
    auto m = of(FEAT_MSG_BATTERY);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0][8], 4);
    EXPECT_EQ(m[0][9], 2);
    EXPECT_EQ(be32(m[0], 16), 6u);  // a charge state above 5
    for (const Case &c : kCases) {
        pers_.clear();
        r.source_kind = c.kind;
        r.level = c.level;
        feat_batt_status_build(&r);
        m = of(FEAT_MSG_BATTERY);
        ASSERT_EQ(m.size(), 1u);
        EXPECT_EQ(m[0][26], c.bars) << c.kind << "/" << int(c.level);
        EXPECT_EQ(be32(m[0], 12), c.kind <= 3 ? c.kind : 0u);
    }
}

TEST_F(FeatUimsgTest, SourceStatesCombineBothSources) {
    struct Step {
        u16 index;
        u16 source;
        u8 on;
        u16 want0;
    };
    const Step kSteps[] = {{0, 1, 1, 1}, {0, 2, 1, 3},  {0, 1, 0, 2}, {0, 1, 0, 2},
                           {0, 2, 0, 0}, {15, 2, 1, 2}, {12, 1, 1, 2}};
    for (const Step &s : kSteps) {
        const FeatSrcState r{s.index, s.source, s.on};
        feat_src_state_apply(&r);
        EXPECT_EQ(feat_src_state(0), s.want0) << s.index << "/" << s.source << "/" << int(s.on);
    }
    EXPECT_EQ(feat_src_state(11), 2);
}

TEST_F(FeatUimsgTest, ThePayloadCommandFillsTheBufferOrLeavesItEmpty) {
    const u8 *data = nullptr;
    feat_hexcmd_parse(nullptr, 0, 0, "0-0A 0B");
    ASSERT_EQ(feat_hexbuf_data(&data), 2u);
    EXPECT_EQ(data[0], 0x0A);
    EXPECT_EQ(data[1], 0x0B);
    feat_hexcmd_parse(nullptr, 0, 0, "0-0A0");
    EXPECT_EQ(feat_hexbuf_data(&data), 0u);
    feat_hexbuf_clear();
    EXPECT_EQ(feat_hexbuf_append(std::string(320, 'F').c_str()), 0);
    EXPECT_EQ(feat_hexbuf_append("00"), 1);  // full
    EXPECT_EQ(feat_hexbuf_data(&data), 160u);
    feat_hexbuf_clear();
    EXPECT_EQ(feat_hexbuf_append("0G"), 1);
    EXPECT_EQ(feat_hexbuf_data(&data), 0u);
    static FeatHexCmdRecord got;
    got = {};
    feat_hexcmd_parse([](const FeatHexCmdRecord *r) { got = *r; }, 7, 9, "1-42-0102");
    EXPECT_EQ(got.code, 5u);
    EXPECT_EQ(got.b, 9u);
    EXPECT_EQ(feat_hexbuf_data(&data), 0u);  // cleared after the callback
}

}  // namespace
