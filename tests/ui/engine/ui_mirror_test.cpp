// tests/ui/engine/ui_mirror_test.cpp: the head status mirror and its writers: every field of the
// radio-state reports lands in the head's record from the offset the shared layout names, texts
// stay inside their fields and the message, and the edge cases of the reports (entries past the
// arrays, texts past their bounds, feature states the radio side never sends) are recorded and
// change no more than they should.
#include "ui/engine/ui_mirror.h"

#include <cstring>
#include <functional>
#include <string>

#include "board/platform_table.h"
#include "tests/support/evlog_seen.h"
#include "tests/ui/engine/ui_engine_fixture.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_mirror.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/ui_key_table.h"
#include "ui/engine/ui_params.h"
#include "ui/engine/uimsg_head.h"
#include "ui/screens/scr_shared.h"

namespace {

constexpr u8 kNode = 7;

class UiMirrorTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        ui_head_attach(board_platform_slot(kNode), 0, 1);
        run();
        ASSERT_EQ(ui_hs_head_type(0), 0u);
        evlog_test_clear();
    }
    static UiHeadState &s() { return *ui_head_record(0)->state; }
    template <u32 N>
    static void mirror(UiMessageBuf<N> &m) {
        m.address(board_local_platform(), 0, kNode, 0);
        ui_head_mirror(reinterpret_cast<const UiMessage *>(m.b));
    }
    template <u32 N>
    static void put_text(UiMessageBuf<N> &m, u32 offset, const std::string &t) {
        m.put_bytes(offset, t.data(), static_cast<u32>(t.size()));
    }
};

struct FieldCase {
    const char *name;
    std::function<u64()> got;
    u64 want;
};

void expect_fields(const std::vector<FieldCase> &cases) {
    for (const FieldCase &c : cases) {
        EXPECT_EQ(c.got(), c.want) << c.name;
    }
}

TEST_F(UiMirrorTest, TheSystemRecordFillsEachFieldFromItsOffset) {
    namespace L = uimsg_1c18;
    UiMessageBuf<L::BYTES> m(L::ID);
    m.put32(L::SYSTEM_A, 0xA1A2A3A4);
    m.put32(L::SYSTEM_B, 0xB1B2B3B4);
    m.put32(L::SYSTEM_C, 0xC1C2C3C4);
    m.put16(L::SCAN_U16, 0x2425);
    m.put32(L::SCAN_WORD_2, 0x28292A2B);
    m.put32(L::SCAN_WORD_3, 0x2C2D2E2F);
    put_text(m, L::SYSTEM_TEXT, "System North");
    m.put32(L::SYSTEM_D, 0xD1D2D3D4);
    m.put8(L::SYSTEM_FLAG_A, 0x76);
    m.put8(L::MARKER, 0x77);
    m.put32(L::FLAGS, 0x0000000D);  // bits 0, 2, 3
    m.put32(L::SYSTEM_F, 0xF1F2F3F4);
    m.put32(L::SYSTEM_E, 0xE1E2E3E4);
    put_text(m, L::CODE, "ABCD");  // no terminator in its 4 bytes: cut to 3
    m.put8(L::MENU_LENGTH, 4);
    put_text(m, L::MENU_TEXT, "Menu");
    m.put8(L::SCAN_BYTE, 0xE6);
    m.put16(L::SCAN_U16_B, 0xEAEB);
    m.put8(L::SCAN_BYTE_B, 0xEC);
    m.put32(L::TYPE_WORD, 0x11223344);
    mirror(m);
    u8 scan[12];
    ui_hs_scan_record(0, scan);
    const u8 kScan[12] = {0x24, 0x25, 0, 0, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F};
    EXPECT_EQ(std::memcmp(scan, kScan, sizeof scan), 0);
    EXPECT_STREQ(s().system_text, "System North");
    EXPECT_STREQ(s().system_code, "ABC");
    EXPECT_STREQ(s().menu_text, "Menu");
    expect_fields({
        {"system_a", [] { return s().system_a; }, 0xA1A2A3A4},
        {"system_b", [] { return s().system_b; }, 0xB1B2B3B4},
        {"system_c", [] { return s().system_c; }, 0xC1C2C3C4},
        {"system_d", [] { return s().system_d; }, 0xD1D2D3D4},
        {"system_e", [] { return s().system_e; }, 0xE1E2E3E4},
        {"system_f", [] { return s().system_f; }, 0xF1F2F3F4},
        {"system_flag_a", [] { return s().system_flag_a; }, 0x76},
        {"marker", [] { return scr_marker_get(); }, 0x77},
        {"system_flag_b (bit 2)", [] { return s().system_flag_b; }, 1},
        {"system_flag_c (bit 0)", [] { return s().system_flag_c; }, 1},
        {"system_flag_d (bit 3)", [] { return s().system_flag_d; }, 1},
        {"scan_byte", [] { return s().scan_byte; }, 0xE6},
        {"scan_u16_b", [] { return s().scan_u16_b; }, 0xEAEB},
        {"scan_byte_b", [] { return s().scan_byte_b; }, 0xEC},
        {"type_word (type 0 head: not stored)", [] { return s().type_word; }, 0},
    });
    // Without its length byte the menu text is emptied.
    m.put8(L::MENU_LENGTH, 0);
    mirror(m);
    EXPECT_STREQ(s().menu_text, "");
}

TEST_F(UiMirrorTest, TheZoneReportFillsTheZoneAndTheTalkReportOnlyTheTalkFields) {
    namespace L = uimsg_1c7f;
    UiMessageBuf<L::BYTES> m(L::ID);
    m.put8(L::TALK_MARK, 0x0E);
    m.put8(L::TEXT_LENGTH, 6);
    put_text(m, L::TEXT, "Zone 1");
    m.put32(L::VALUE, 0x01020304);
    m.put8(L::CHANNEL_FLAG, 0x9C);
    m.put8(L::LIST_INDEX, 0x9D);
    s().type_word = 5;
    s().request.req_kind_3 = 1;
    mirror(m);
    EXPECT_STREQ(s().zone_text, "Zone 1");
    expect_fields({
        {"zone_value", [] { return s().zone_value; }, 0x01020304},
        {"channel_flag", [] { return s().channel_flag; }, 0x9C},
        {"zone_mark", [] { return s().zone_mark; }, 0x9D},
        {"type block cleared", [] { return s().type_word; }, 0},
        {"req_kind_3 cleared outside a call", [] { return s().request.req_kind_3; }, 0},
        {"talk_flag", [] { return s().talk_flag; }, 0},
    });

    m.put8(L::TALK, 1);
    m.put8(L::TEXT_LENGTH, 4);  // the talk text is as long as its length byte says
    put_text(m, L::TEXT, "Talker B");
    m.put32(L::VALUE, 0x0A0B0C0D);
    mirror(m);
    EXPECT_STREQ(s().talk_text, "Talk");
    EXPECT_STREQ(s().zone_text, "Zone 1");
    expect_fields({
        {"talk_value", [] { return s().talk_value; }, 0x0A0B0C0D},
        {"talk_mark", [] { return s().talk_mark; }, 0x0E},
        {"talk_flag", [] { return s().talk_flag; }, 1},
        {"zone_value untouched", [] { return s().zone_value; }, 0x01020304},
    });
}

TEST_F(UiMirrorTest, TextsStayInsideTheirFieldAndTheMessage) {
    namespace L = uimsg_1c7f;
    // A zone text of 98 characters and a length byte of 200: recorded, copied cut to the field.
    UiMessageBuf<L::BYTES> m(L::ID);
    m.put8(L::TEXT_LENGTH, 200);
    put_text(m, L::TEXT, std::string(98, 'z'));
    mirror(m);
    EXPECT_TRUE(evlog_test_seen(UI_MIRROR_EVLOG_ZONE_TEXT));
    EXPECT_EQ(std::string(s().zone_text), std::string(98, 'z'));
    // A talk report whose length byte claims more than the message holds stops at its end.
    UiMessageBuf<L::BYTES> t(L::ID);
    t.put8(L::TALK, 1);
    t.put8(L::TEXT_LENGTH, 255);
    std::memset(t.b + L::TEXT, 'x', L::BYTES - L::TEXT);
    mirror(t);
    EXPECT_EQ(std::strlen(s().talk_text), sizeof s().talk_text - 1);
    // A message cut short after the text's first bytes reads no further than its length.
    UiMessageBuf<L::BYTES> c(L::ID);
    put_text(c, L::TEXT, "Longer zone name");
    c.msg()->length = L::TEXT + 6;
    mirror(c);
    EXPECT_STREQ(s().zone_text, "Longer");
    EXPECT_EQ(s().zone_value, 0u);
}

TEST_F(UiMirrorTest, TheChannelReportSetsTheChannelOrTheSecondTalkText) {
    namespace L = uimsg_1c81;
    UiMessageBuf<L::BYTES> m(L::ID);
    put_text(m, L::TEXT, "CH-12 Fire");
    m.put8(L::TEXT_LENGTH, 10);
    m.put32(L::VALUE, 0x0005000C);
    mirror(m);
    EXPECT_STREQ(s().channel_text, "CH-12 Fire");
    EXPECT_EQ(s().channel_number, 0x000C);

    m.put8(L::KIND, 1);
    m.put8(L::TEXT_LENGTH, 5);
    mirror(m);
    EXPECT_STREQ(s().talk_text_b, "CH-12");
    EXPECT_EQ(s().talk_u16, 0x000C);
    EXPECT_EQ(s().channel_number, 0x000C);
}

TEST_F(UiMirrorTest, TheChannelStatusSetsTheOperatingFieldsAndTheHeadType) {
    namespace L = uimsg_1c84;
    UiMessageBuf<L::BYTES> m(L::ID);
    m.put16(L::CHANNEL, 0x1213);
    m.put32(L::FLAGS, 0x20212223);
    m.put32(L::WORD, 0x24252627);
    m.put8(L::FLAG, 0x1D);
    m.put32(L::STATE, 5);
    mirror(m);
    expect_fields({
        {"operating_u16", [] { return s().operating_u16; }, 0x1213},
        {"operating_mask", [] { return s().operating_mask; }, 0x20212223},
        {"operating_sub", [] { return s().operating_sub; }, 0x24252627},
        {"operating_state", [] { return s().operating_state; }, 5},
        {"call_byte_c", [] { return s().call_byte_c; }, 0x1D},
    });
    struct Case {
        u32 type_before;
        u32 state;
        u32 radio_kind;
        u32 type_after;
    };
    const Case kCases[] = {
        {1, 5, 2, 0},  // any state but 2 gives a full head
        {0, 2, 2, 2},  // state 2 on a radio of kind 2: the reduced head
        {1, 2, 1, 1},  // state 2 on another radio: the type stays
    };
    for (const Case &c : kCases) {
        ui_head_record(0)->type = c.type_before;
        ui_param_radio_kind_store(c.radio_kind);
        m.put32(L::STATE, c.state);
        mirror(m);
        EXPECT_EQ(ui_head_record(0)->type, c.type_after) << c.state << "/" << c.radio_kind;
    }
}

TEST_F(UiMirrorTest, LevelReportsPastTheEntriesAreRecordedAndTheFlagsStillApply) {
    UiMessageBuf<48> m(0x1C83);
    m.put32(12, 1);
    m.put32(16, 9);
    m.put16(22, static_cast<u16>(-87));
    put_text(m, 25, "Site 1 long label");
    m.put16(36, 61);
    m.put8(38, 1);
    m.put8(39, 0x03);
    m.put32(40, 0x40414243);
    m.put8(44, 0x2C);
    mirror(m);  // byte 20 is 0: the entry only
    EXPECT_EQ(s().levels[1].level, -87);
    EXPECT_STREQ(s().levels[1].label, "Site 1 lon");
    EXPECT_EQ(s().levels[1].quality, 61);
    EXPECT_EQ(s().alert_flag, 0);
    EXPECT_EQ(s().request.req_word, 0u);
    EXPECT_EQ(s().level_select, 0u);

    m.put32(12, 4);
    m.put8(20, 1);
    mirror(m);
    EXPECT_TRUE(evlog_test_seen(UI_MIRROR_EVLOG_LEVEL_ENTRY));
    EXPECT_TRUE(evlog_test_seen(UI_MIRROR_EVLOG_LEVEL_SELECT));
    EXPECT_EQ(s().level_select, 0u);
    EXPECT_EQ(s().levels[1].kind, 0u);
    EXPECT_EQ(s().alert_flag, 1);
    EXPECT_EQ(s().level_flag, 0);
    EXPECT_EQ(s().request.req_word, 0x40414243u);
    EXPECT_EQ(s().indicator_c, 0x2C);

    m.put32(12, 2);
    mirror(m);
    EXPECT_EQ(s().level_select, 2u);
    EXPECT_EQ(s().levels[2].kind, 9u);
}

TEST_F(UiMirrorTest, TheEntryReportActsOnlyWithItsPresentByte) {
    UiMessageBuf<236> m(0x1C82);
    m.put32(12, 2);
    m.put16(20, 405);
    m.put32(24, 3);
    put_text(m, 29, "Entry text");
    m.put8(177, 0x55);
    mirror(m);
    EXPECT_EQ(s().line_kind[2], 4u);
    EXPECT_EQ(s().request.req_kind, 1u);
    m.put8(178, 1);
    mirror(m);
    EXPECT_EQ(s().line_kind[2], 3u);
    EXPECT_EQ(s().request.req_kind, 3u);
    EXPECT_EQ(s().request.req_kind_3, 1);
    EXPECT_EQ(s().request.req_number, 405);
    EXPECT_EQ(s().request.req_byte, 0x55);
    EXPECT_STREQ(s().entry_text, "Entry text");
}

TEST_F(UiMirrorTest, CallsOpenTakeTheirPartyByTheSourceAndCloseOnlyOnAnEnd) {
    UiMessageBuf<604> start(0x1CAB);
    start.put32(16, 7);  // an unknown source: the first block
    start.put32(132, 0x13213213);
    start.put8(136, 33);
    put_text(start, 137, "First party");
    start.put32(272, 0x27227227);
    put_text(start, 277, "Second block");
    put_text(start, 457, "Channel 4");
    start.put32(556, 0x00000004);
    start.put16(600, 0x6060);
    mirror(start);
    EXPECT_TRUE(evlog_test_seen(UI_MIRROR_EVLOG_CALL_SOURCE));
    EXPECT_TRUE(evlog_test_seen(UI_MIRROR_EVLOG_PARTY_TEXT));
    EXPECT_EQ(s().call_active, 1);
    EXPECT_STREQ(s().party_text, "First party");
    EXPECT_EQ(s().party_value, 0x13213213u);
    EXPECT_STREQ(s().party_alt_text, "Channel 4");
    EXPECT_STREQ(s().channel_text, "Channel 4");
    EXPECT_EQ(s().channel_number, 4);
    EXPECT_EQ(s().call_group, 0x6060);

    start.put32(16, 2);
    mirror(start);
    EXPECT_STREQ(s().party_text, "Second block");

    struct End {
        u32 a, b, c;
        u8 open_after;
    };
    const End kEnds[] = {{1, 1, 12, 1}, {1, 0, 0, 1}, {5, 0, 0, 1}, {1, 1, 11, 0}};
    for (const End &e : kEnds) {
        mirror(start);
        UiMessageBuf<28> end(0x1CAA);
        end.put32(16, e.a);
        end.put32(20, e.b);
        end.put32(24, e.c);
        mirror(end);
        EXPECT_EQ(s().call_active, e.open_after) << e.a << "," << e.b << "," << e.c;
    }
    EXPECT_TRUE(evlog_test_seen(UI_MIRROR_EVLOG_CALL_END));
}

TEST_F(UiMirrorTest, FeatureStatesTheRadioSideNeverSendsAreRecordedAndIgnored) {
    struct Case {
        u32 feature;
        u32 state;
        u8 byte20;
        u8 UiHeadState::*field;
        u8 before;
        u8 after;
        bool recorded;
    };
    const Case kCases[] = {
        {22, 5, 0, &UiHeadState::feature_22, 1, 1, true},  // no fatal on the radio's content
        {22, 0, 0, &UiHeadState::feature_22, 0, 1, false},
        {20, 5, 0, &UiHeadState::feature_20_seen, 0, 1, true},
        {10, 1, 3, &UiHeadState::feature_9, 1, 1, false},
        {10, 1, 2, &UiHeadState::feature_9, 1, 0, false},
        {2, 7, 0, &UiHeadState::feature_2, 1, 1, false},
        {4, 4, 0, &UiHeadState::feature_4, 0, 0, false},
        {0, 3, 0, &UiHeadState::feature_0, 1, 1, true},
    };
    for (const Case &c : kCases) {
        evlog_test_clear();
        s().*c.field = c.before;
        UiMessageBuf<24> m(0x1C5C);
        m.put32(12, c.feature);
        m.put32(16, c.state);
        m.put8(20, c.byte20);
        mirror(m);
        EXPECT_EQ(s().*c.field, c.after) << c.feature << "/" << c.state;
        EXPECT_EQ(evlog_test_seen(UI_HEAD_MIRROR_EVLOG_FEATURE_STATE), c.recorded)
            << c.feature << "/" << c.state;
    }
}

TEST_F(UiMirrorTest, InformationLinesAndTheirFlags) {
    static u32 calls;
    calls = 0;
    ui_set_line_listener([](u32, const UiInfoLine *) { ++calls; });
    calls = 0;
    UiMessageBuf<84> m(0x1D5F);
    m.put32(12, 6);
    m.put32(20, 2);
    m.put32(24, 0x2424);
    put_text(m, 28, "Line two");
    mirror(m);
    EXPECT_EQ(s().line_flag, 1);
    EXPECT_EQ(s().line_word, 0x2424u);
    EXPECT_STREQ(s().info_lines[2].text, "");
    EXPECT_EQ(calls, 0u);

    m.put32(12, 2);
    m.put32(20, 1);
    m.put32(80, 0x8080);
    mirror(m);
    EXPECT_STREQ(s().info_lines[1].text, "Line two");
    EXPECT_EQ(s().info_lines[1].flag, 0);
    EXPECT_EQ(s().info_lines[1].value, 0x8080u);
    EXPECT_GT(calls, 0u);

    calls = 0;
    m.put32(20, 4);
    mirror(m);
    EXPECT_EQ(calls, 0u);
    ui_set_line_listener(nullptr);
}

TEST_F(UiMirrorTest, AKeyLabelPastTheTableIsRecordedAndWritesNothing) {
    UiMessageBuf<100> m(0x1C7A);
    put_text(m, 14, "Scan");
    m.put8(96, UI_HEAD_KEY_ENTRIES);
    mirror(m);
    EXPECT_TRUE(evlog_test_seen(UI_HEAD_MIRROR_EVLOG_KEY_ENTRY));
    m.put8(96, 3);
    mirror(m);
    EXPECT_STREQ(ui_key_entry(0, 3)->label, "Scan");
}

TEST_F(UiMirrorTest, TheRequestBlockStartsResetAndKeepsAnUnknownTwoWayState) {
    EXPECT_EQ(ui_hs_req_kind(0), 1u);
    EXPECT_EQ(ui_hs_two_way(0), 2u);
    ui_hs_set_two_way(0, 3);
    EXPECT_EQ(ui_hs_two_way(0), 3u);
    EXPECT_TRUE(evlog_test_seen(UI_MIRROR_EVLOG_TWO_WAY));
    ui_hs_set_req_text(0, std::string(50, 'r').c_str());
    char out[64];
    ui_hs_req_text(0, out, sizeof out);
    EXPECT_EQ(std::strlen(out), 32u);
    ui_hs_set_select_flag(0, 4, 1);
    EXPECT_TRUE(evlog_test_seen(UI_MIRROR_EVLOG_SELECT_FLAG));
}

}  // namespace
