// tests/ui/engine/uisvc_bt_test.cpp: the Bluetooth UI state's requests (0x1D23 with fixed
// bytes), the ready handshake, the settings' selection codes, a status report that only carries
// settings (event 24), and the menu items' availability.
#include "ui/engine/uisvc_bt.h"

#include <cstring>

#include "tests/support/evlog_seen.h"
#include "tests/ui/engine/ui_engine_fixture.h"
#include "ui/engine/uimsg_clock_bt.h"
#include "ui/screens/scr_bt.h"

namespace {

class UisvcBtTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        bt_ui_reset_for_tests();
        scr_bt_reset_for_tests();
        evlog_test_clear();
    }
    // The requests sent so far as "code:value", the name after a slash when there is one.
    static std::vector<std::string> requests() {
        run();
        std::vector<std::string> out;
        for (const Bytes &m : sent(pers_, uimsg_1d23::ID)) {
            EXPECT_EQ(m.size(), uimsg_1d23::BYTES);
            std::string r = std::to_string(be32(m, uimsg_1d23::CODE)) + ":" +
                            std::to_string(m[uimsg_1d23::VALUE]);
            if (m[uimsg_1d23::NAME_LENGTH] != 0) {
                r += "/" + std::string(reinterpret_cast<const char *>(&m[uimsg_1d23::NAME]),
                                       m[uimsg_1d23::NAME_LENGTH]);
            }
            out.push_back(r);
        }
        pers_.clear();
        return out;
    }
    static void ready(u32 value, u32 mode) {
        UiMessageBuf<uimsg_1d09::BYTES> m(uimsg_1d09::ID);
        m.put32(uimsg_1d09::READY, value);
        m.put32(uimsg_1d09::DEFAULT_MODE, mode);
        uimsg_bt_ready(m.msg());
    }
    using V = std::vector<std::string>;
};

TEST_F(UisvcBtTest, ReadyIsAnnouncedOnceAndTheProgrammedModeStandsWhenNoneIsSaved) {
    EXPECT_EQ(bt_ui_is_ready(), 0);
    ready(1, 2);
    ready(1, 0);
    EXPECT_EQ(requests(), V{"1:0"});
    EXPECT_EQ(bt_ui_mode_code(), 108u);
}

TEST_F(UisvcBtTest, SettingsAreSentOnlyWhenTheyChange) {
    bt_ui_set_route(22);
    bt_ui_set_route(22);
    bt_ui_set_option3(34);
    bt_ui_set_option3(34);
    bt_ui_set_mode(107);
    bt_ui_set_mode(107);
    EXPECT_EQ(requests(), (V{"2:1", "3:1", "22:1"}));
    EXPECT_EQ(bt_ui_route_code(), 22u);
    EXPECT_EQ(bt_ui_option3_code(), 34u);
    EXPECT_EQ(bt_ui_mode_code(), 107u);
    // Route 3 without bit 7 is still chosen, and recorded.
    bt_ui_set_route(105);
    EXPECT_TRUE(evlog_test_seen(BT_UI_EVLOG_ROUTE_UNAVAILABLE));
    EXPECT_EQ(requests(), V{"2:3"});
}

TEST_F(UisvcBtTest, UnknownCodesAreRecordedAndChangeNothing) {
    struct Case {
        void (*set)(u32);
        s32 line;
    };
    for (const Case &c : {Case{bt_ui_set_route, BT_UI_EVLOG_ROUTE_CODE},
                          Case{bt_ui_set_option3, BT_UI_EVLOG_OPTION3_CODE},
                          Case{bt_ui_set_mode, BT_UI_EVLOG_MODE_CODE},
                          Case{bt_ui_set_flag23, BT_UI_EVLOG_FLAG23_CODE},
                          Case{bt_ui_set_flag24, BT_UI_EVLOG_FLAG24_CODE}}) {
        evlog_test_clear();
        c.set(999);
        EXPECT_TRUE(evlog_test_seen(c.line)) << c.line;
    }
    bt_ui_select_item(309);
    EXPECT_TRUE(evlog_test_seen(BT_UI_EVLOG_ITEM));
    EXPECT_TRUE(requests().empty());
    bt_ui_select_item(305);
    bt_ui_select_item(308);
    bt_ui_select_item(307);
    EXPECT_EQ(requests(), (V{"4:0", "5:0", "6:0"}));
}

TEST_F(UisvcBtTest, TheTwoOptionFlagsPullEachOther) {
    bt_ui_set_flag23(19);  // clear already: nothing
    EXPECT_TRUE(requests().empty());
    bt_ui_set_flag23(18);
    bt_ui_set_flag23(18);
    EXPECT_EQ(requests(), (V{"23:1", "23:1"}));
    EXPECT_EQ(bt_ui_flag24_code(), 18u);
    bt_ui_set_flag24(19);
    EXPECT_EQ(requests(), V{"24:0"});
    EXPECT_EQ(bt_ui_flag23_code(), 19u);
    EXPECT_EQ(bt_ui_flag24_code(), 19u);
}

TEST_F(UisvcBtTest, ANameRequestCarriesItsNameCutToWholeCharacters) {
    bt_ui_request_name("Headset");
    // 20 two-byte characters: the field keeps 16 (32 bytes and the terminator).
    std::string long_name;
    for (int i = 0; i < 20; ++i) {
        long_name += "\xC3\xA9";
    }
    bt_ui_request_name(long_name.c_str());
    const V r = requests();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0], "18:0/Headset");
    EXPECT_EQ(r[1], "18:0/" + long_name.substr(0, 32));
}

TEST_F(UisvcBtTest, AStatusOfEvent24TakesTheSettingsAndDoesNothingElse) {
    UiMessageBuf<uimsg_1d22::BYTES> m(uimsg_1d22::ID);
    m.put32(uimsg_1d22::FLAGS, 0x88);
    m.put32(uimsg_1d22::STATE, 9);
    m.put32(uimsg_1d22::EVENT, 24);
    m.put32(uimsg_1d22::ROUTE, 2);
    m.put8(uimsg_1d22::OPTION3, 1);
    uimsg_bt_status(m.msg());
    const BtUiView v = bt_ui_view_for_tests();
    EXPECT_EQ(v.route, 2u);
    EXPECT_EQ(v.option3, 1);
    EXPECT_EQ(v.flags, 0x88u);
    EXPECT_EQ(v.flag24, 1);
    EXPECT_EQ(v.state, 0u);  // the state is not taken
    EXPECT_EQ(scr_marked_item(), 0u);
    EXPECT_TRUE(requests().empty());
}

TEST_F(UisvcBtTest, MenuItemsFollowTheFlagsAndThePairedName) {
    UiMessageBuf<uimsg_1d22::BYTES> m(uimsg_1d22::ID);
    m.put32(uimsg_1d22::FLAGS, 0x09);  // bits 0 and 3
    m.put32(uimsg_1d22::EVENT, 25);    // only the settings are taken
    uimsg_bt_status(m.msg());
    EXPECT_EQ(bt_ui_item_available(305), 1);
    EXPECT_EQ(bt_ui_item_available(306), 0);
    EXPECT_EQ(bt_ui_item_available(308), 0);  // no paired name yet
    EXPECT_EQ(bt_ui_item_available(310), 1);
    EXPECT_FALSE(evlog_test_seen(BT_UI_EVLOG_ITEM_UNKNOWN));
    EXPECT_EQ(bt_ui_item_available(300), 0);
    EXPECT_TRUE(evlog_test_seen(BT_UI_EVLOG_ITEM_UNKNOWN));
}

}  // namespace
