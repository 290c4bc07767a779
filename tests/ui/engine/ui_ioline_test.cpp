// tests/ui/engine/ui_ioline_test.cpp: the lines lent to the radio side. Watching line 18 reports
// its level to the UILOW task at once (0x1C9F) and again at every edge of its GPIO; ids outside
// 18..35, other kinds and a watch while two heads are registered do nothing; a claim the line
// layer refuses sends no report. The option of lamp action 54 changes and goes to the radio side
// only on a colour panel; the list tick's configuration test reads field 0x22636 only when the
// tick flag was set, and clears the flag.
#include "ui/engine/ui_ioline.h"

#include <utility>
#include <vector>

#include "board/ioline.h"
#include "board/platform_table.h"
#include "platform/hw/gpio_model.h"
#include "tests/ui/engine/ui_engine_fixture.h"
#include "ui/engine/ui_config.h"
#include "ui/engine/ui_engine_ops.h"
#include "ui/engine/uisvc_display.h"

namespace {
u32 g_colour = 0;
u8 g_tick_flag = 0;
}  // namespace

extern "C" {
u32 __wrap__Z21scr_display_is_colourv() { return g_colour; }
u8 __wrap__Z19list_take_tick_flagv() {
    const u8 f = g_tick_flag;
    g_tick_flag = 0;
    return f;
}
}

namespace {

constexpr u32 kLine0Gpio = 2;  // line 0 (system id 18) is an input on GPIO 2 of this board

class UiIolineTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        ioline_release(0);  // the line table outlives one test's board
        uilow_.clear();
    }
    static void request(u32 id, u32 kind, u32 polarity = IOLINE_ACTIVE_HIGH) {
        UiMessageBuf<uimsg_1c9a::BYTES> m(uimsg_1c9a::ID);
        m.put32(uimsg_1c9a::LINE, id);
        m.put32(uimsg_1c9a::OWNER, polarity);
        m.put32(uimsg_1c9a::KIND, kind);
        ui_ioline_request(m.msg());
        run();
    }
    static std::vector<std::pair<u32, u32>> reports() {
        std::vector<std::pair<u32, u32>> out;
        for (const Bytes &m : sent(uilow_, uimsg_1c9f::ID)) {
            EXPECT_EQ(m.size(), uimsg_1c9f::BYTES);
            out.emplace_back(be32(m, uimsg_1c9f::LINE), be32(m, uimsg_1c9f::LEVEL));
        }
        return out;
    }
};

TEST_F(UiIolineTest, AWatchedLineReportsAtOnceAndAtEveryEdge) {
    gpio_model_set_input(kLine0Gpio, true);
    request(18, 0);
    EXPECT_EQ(reports(), (std::vector<std::pair<u32, u32>>{{18, 1}}));
    gpio_model_set_input(kLine0Gpio, false);
    run();
    gpio_model_set_input(kLine0Gpio, true);
    run();
    EXPECT_EQ(reports(), (std::vector<std::pair<u32, u32>>{{18, 1}, {18, 0}, {18, 1}}));
}

TEST_F(UiIolineTest, RequestsThatMustDoNothingSendNothing) {
    request(36, 0);  // not a line
    request(45, 0);  // not a line, recorded by the line layer
    request(17, 0);
    request(18, 3);  // no such kind
    request(18, 1);  // this board has no output on line 0: refused, recorded, no report
    ui_ioline_set(18, 1);
    run();
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(ioline_mode_for_tests(0), IOLINE_MODE_FREE);

    // A watch while two heads are registered does nothing.
    ui_head_attach(board_platform_slot(8), 0, 1);
    ui_head_attach(board_platform_slot(7), 0, 1);
    run();
    request(18, 0);
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(ioline_mode_for_tests(0), IOLINE_MODE_FREE);
}

TEST_F(UiIolineTest, AReleasedLineReportsNoMore) {
    request(18, 0);
    request(18, 2);
    uilow_.clear();
    gpio_model_set_input(kLine0Gpio, true);
    run();
    gpio_model_set_input(kLine0Gpio, false);
    run();
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(ioline_mode_for_tests(0), IOLINE_MODE_FREE);
}

TEST_F(UiIolineTest, TheOptionChangesOnAColourPanelOnlyAndGoesToTheRadioSide) {
    ui_ioline_reset_for_tests();
    auto settings = [] {
        std::vector<std::pair<u32, u32>> out;
        for (const Bytes &m : sent(pers_, UIMSG_DISPLAY_CONTROL)) {
            out.emplace_back(be32(m, 12), m[16]);
        }
        return out;
    };
    pers_.clear();
    g_colour = 0;
    ui_option_54_set(1);
    run();
    EXPECT_EQ(ui_option_54(), 0);
    EXPECT_TRUE(settings().empty());
    g_colour = 1;
    ui_option_54_set(1);
    ui_option_54_set(0);
    run();
    EXPECT_EQ(ui_option_54(), 0);
    EXPECT_EQ(settings(), (std::vector<std::pair<u32, u32>>{{8, 1}, {8, 0}}));
    EXPECT_EQ(ui_option_never(), 0);
    g_colour = 0;
}

TEST_F(UiIolineTest, TheTickOptionReadsTheFieldOnlyWhenTheTickFlagWasSet) {
    const u32 zero = 0;
    const u32 five = 5;
    const struct {
        u8 flag;
        const u32 *field;
        u8 answer;
    } cases[] = {{0, &five, 0}, {1, &five, 1}, {1, &zero, 0}};
    for (const auto &c : cases) {
        ui_config_field_override(UI_IOLINE_FIELD_TICK_OPTION, c.field);
        g_tick_flag = c.flag;
        EXPECT_EQ(ui_tick_option_22636(), c.answer) << int{c.flag} << " " << *c.field;
        EXPECT_EQ(g_tick_flag, 0);
    }
    ui_config_field_override(UI_IOLINE_FIELD_TICK_OPTION, nullptr);
}

}  // namespace
