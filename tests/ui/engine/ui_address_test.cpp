// tests/ui/engine/ui_address_test.cpp: the address report 0x1CF7 per head (kinds, which address,
// a node that is no head), the dotted-decimal address text, the longest one included, the number
// printed with UI text 385 and the identity lines of a head in mode 2.
#include "ui/engine/ui_address.h"

#include <cstring>
#include <string>

#include "board/platform_table.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_data_state.h"
#include "ui/engine/ui_head_identity.h"
#include "ui/engine/ui_head_state.h"
#include "ui/screens/scr_text.h"
#include "tests/support/evlog_seen.h"
#include "ui/engine/uimsg_head.h"
#include "tests/ui/engine/ui_engine_fixture.h"

namespace {

constexpr u8 kNode8 = 8;
constexpr u32 kAddress = 0x0A000001;  // 10.0.0.1

class UiAddressTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        ui_head_attach(board_platform_slot(kNode8), 0, 1);
        run();
    }
    static void report(u8 node, u32 kind, u32 which, u32 address) {
        UiMessageBuf<uimsg_1cf7::BYTES> m(uimsg_1cf7::ID);
        m.address(board_local_platform(), 0, node, 0);
        m.put32(uimsg_1cf7::KIND, kind);
        m.put32(uimsg_1cf7::WHICH, which);
        m.put32(uimsg_1cf7::ADDRESS, address);
        ui_on_address_report(m.msg());
    }
};

TEST_F(UiAddressTest, KindsAndWhichSetTheHeadsAddresses) {
    struct Case {
        u32 kind, which;
        u32 first, second, stored_kind;
    };
    // Applied in order on one head.
    const Case cases[] = {
        {1, 0, kAddress, 0, 0},         // kind 1: the first address
        {0, 0, 0, 0, 0},                // kind 0, which 0: cleared, not set
        {2, 1, 0, kAddress, 2},         // the second, its kind kept
        {0, 1, 0, kAddress, 0},         // kind 0, which 1: the second is still set
        {5, 1, 0, kAddress, 5},         // kind above 2: only the kind
        {1, 3, 0, kAddress, 5},         // which 3: nothing
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << "/" << c.which);
        report(kNode8, c.kind, c.which, kAddress);
        EXPECT_EQ(ui_head_address_a(0), c.first);
        EXPECT_EQ(ui_head_address_b(0), c.second);
        EXPECT_EQ(ui_head_address_kind(0), c.stored_kind);
    }
}

TEST_F(UiAddressTest, AReportFromANodeThatIsNoHeadIsRecorded) {
    report(9, 1, 0, kAddress);
    EXPECT_EQ(ui_head_address_a(0), 0u);
    EXPECT_TRUE(evlog_test_seen(UI_ADDRESS_EVLOG_NO_HEAD));
}

TEST_F(UiAddressTest, AddressTextsKeepTheirLeadingCharacters) {
    const std::pair<u32, const char *> cases[] = {
        {0x0A000001, "10.0.0.1 "},
        {0x0A4D0002, "10.77.0.2 "},
        {0xC0A80102, "192.168.1.2 "},
        {0xFFFFFFFF, "255.255.255.255"},  // the blank is what goes
    };
    for (const auto &[address, text] : cases) {
        char out[UI_IPV4_TEXT_BYTES + 4];
        std::memset(out, 'x', sizeof out);
        ui_format_ipv4(address, out);
        EXPECT_STREQ(out, text);
        EXPECT_EQ(out[UI_IPV4_TEXT_BYTES], 'x');  // nothing past the field
    }
    report(kNode8, 1, 0, 0x0A4D0002);
    char own[UI_IPV4_TEXT_BYTES];
    ui_format_own_address(own);
    EXPECT_STREQ(own, "10.77.0.2 ");
}

}  // namespace

// Without a configuration UI text 385 is no number format: the number alone, recorded.
TEST_F(UiAddressTest, TextThreeEightyFiveThatIsNoNumberFormatPrintsTheNumberAlone) {
    char out[8];
    EXPECT_STREQ(ui_format_text_385(out, sizeof out, 42), "42");
    EXPECT_TRUE(evlog_test_seen(SCR_TEXT_EVLOG_BAD_FORMAT));
    char small[3];
    EXPECT_STREQ(ui_format_text_385(small, sizeof small, 12345), "12");  // bounded by size
}

// Without a configuration a UI text reads "Err3": a line the function filled with a UI text reads
// that where the test left "?".
TEST_F(UiAddressTest, IdentityTextsFollowTheHeadsIdentityFields) {
    struct Identity {
        u32 mode;  // the head's display mode word
        UiHeadIdentity id;
    };
    struct Case {
        const char *name;
        Identity id;
        u8 data_ready;
        u8 give_text2;
        u8 full;
        u8 result;
        const char *text;
        const char *text2;
    };
    auto with = [](u32 mode, u32 pending, u8 a, u8 b, u8 c, u16 value, const char *ta,
                   u8 tb_on, const char *tb, const char *name) {
        UiHeadIdentity id{};
        id.pending = pending;
        id.flag_a = a;
        id.flag_b = b;
        id.flag_c = c;
        id.value = value;
        id.text_b_available = tb_on;
        std::strncpy(id.text_a, ta, sizeof id.text_a - 1);
        std::strncpy(id.text_b, tb, sizeof id.text_b - 1);
        std::strncpy(id.name, name, sizeof id.name - 1);
        return Identity{mode, id};
    };
    auto kind = [](Identity id, u8 k) {
        id.id.kind = k;
        return id;
    };
    const Case cases[] = {
        {"mode not 2", with(1, 0, 1, 0, 0, 0, "", 0, "", ""), 0, 1, 1, 0, "?", "?"},
        {"pending: text 437", with(2, 1, 1, 0, 0, 0, "", 0, "", ""), 0, 1, 1, 1, "Err3", "?"},
        {"ready: first text", with(2, 0, 1, 0, 0, 0, "TG 5", 0, "", ""), 1, 1, 1, 1, "TG 5", "?"},
        {"ready, flag a clear, kind not plain: 386 in text2",
         kind(with(2, 0, 0, 0, 0, 0, "TG 5", 0, "", ""), 5), 1, 1, 1, 1, "TG 5", "Err3"},
        {"ready, flag a clear, plain kind 44: no 386",
         kind(with(2, 0, 0, 0, 0, 0, "TG 5", 0, "", ""), 44), 1, 1, 1, 1, "TG 5", "?"},
        {"ready: second text wins", with(2, 0, 1, 0, 0, 0, "TG 5", 1, "Fire", ""), 1, 1, 1, 1,
         "Fire", "?"},
        {"not ready, no flags: 386", with(2, 0, 0, 0, 0, 0, "", 0, "", ""), 0, 1, 1, 1, "Err3",
         "?"},
        {"not full: only text2", with(2, 0, 1, 1, 0, 0, "", 0, "", ""), 0, 1, 0, 0, "?", "Err3"},
        {"full: the name", with(2, 0, 1, 0, 0, 77, "", 0, "", "Dispatch"), 0, 1, 1, 1,
         "Dispatch", "?"},
        {"full, no name: the value", with(2, 0, 1, 0, 0, 77, "", 0, "", ""), 0, 0, 1, 1, "77",
         "?"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ui_head_identity_set(0, &c.id.id);
        ui_hs_set_display_mode(0, c.id.mode);
        // Ready: the head is of kind 2 with data state 1.
        ui_head_record(0)->type = c.data_ready != 0 ? 2 : 0;
        ui_head_set_data_state(0, c.data_ready != 0 ? 1 : 0);
        char text[16] = "?";
        char text2[16] = "?";
        EXPECT_EQ(ui_data_identity_texts(0, text, c.give_text2 != 0 ? text2 : nullptr,
                                         sizeof text, c.full),
                  c.result);
        EXPECT_STREQ(text, c.text);
        EXPECT_STREQ(text2, c.text2);
    }
    // Every line stays within its size.
    ui_head_identity_set(0, &cases[8].id.id);
    ui_hs_set_display_mode(0, cases[8].id.mode);
    ui_head_record(0)->type = 0;
    char tiny[4] = "?";
    EXPECT_EQ(ui_data_identity_texts(0, tiny, nullptr, sizeof tiny, 1), 1u);
    EXPECT_STREQ(tiny, "Dis");
}
