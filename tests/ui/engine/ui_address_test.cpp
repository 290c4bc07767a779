// tests/ui/engine/ui_address_test.cpp: the address report 0x1CF7 per head (kinds, which address,
// a node that is no head) and the dotted-decimal address text, the longest one included.
#include "ui/engine/ui_address.h"

#include <cstring>
#include <string>

#include "board/platform_table.h"
#include "ui/engine/ui_head.h"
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
