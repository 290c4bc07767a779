// tests/ui/engine/ui_settings_test.cpp: the user settings kept in NV items 91 to 95 (fixed bytes)
// on an erased item store (an outer NV session keeps the saves in RAM): setting 93 stored as 2
// follows setting 91, also after a restart; a change inside the minute is held and written by the
// flush; A and B by reason; the change reports 0x1CA1 and the settings report 0x1C6E. The UI
// events and notices are recorded (wrapped).
#include "ui/engine/ui_settings.h"

#include <cstring>
#include <utility>
#include <vector>

#include "board/platform_table.h"
#include "storage/nv_store.h"
#include "storage/nvdefer.h"
#include "tests/ui/engine/ui_engine_fixture.h"
#include "ui/engine/ui_engine_ops.h"
#include "ui/engine/uimsg_panel.h"

namespace {
std::vector<std::pair<u8, u32>> g_events;
std::vector<u32> g_notices;

void erased_image(void *, u32, u32, u32 length, void *dest) { std::memset(dest, 0xFF, length); }
}  // namespace

extern "C" {
void __wrap__Z11UiPostEventhjj(u8 start, u32 code, u32) { g_events.emplace_back(start, code); }
void __wrap__Z15ShowTimedNoticej(u32 text) { g_notices.push_back(text); }
}

namespace {

using Bytes = std::vector<u8>;

class UiSettingsTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        nv_test_load_from(false, erased_image, nullptr);
        ASSERT_TRUE(nv_begin());
        nvdefer_reset_for_tests();
        restart();
    }
    void TearDown() override {
        nv_test_unload();
        UiEngineTest::TearDown();
    }
    // What the engine's start does with the settings.
    void restart() {
        ui_settings_reset_for_tests();
        ui_setting91_load();
        ui_setting92_93_load();
        ui_setting_b_load();
        ui_setting_a_load();
        run();
        pers_.clear();
        g_events.clear();
        g_notices.clear();
    }
    static Bytes nv(u32 item, u32 length) {
        Bytes b(length, 0xEE);
        if (nv_read(item, b.data(), length) != 1) {
            return {};
        }
        return b;
    }
    std::vector<u32> changes() {
        run();
        std::vector<u32> codes;
        for (const Bytes &m : sent(pers_, uimsg_1ca1::ID)) {
            EXPECT_EQ(m.size(), uimsg_1ca1::BYTES);
            codes.push_back(be32(m, uimsg_1ca1::CODE));
        }
        pers_.clear();
        return codes;
    }
};

TEST_F(UiSettingsTest, Setting93Follows91AndBothAreKeptAcrossARestart) {
    EXPECT_EQ(ui_setting91(), 0u);  // no item, no configuration: the defaults
    EXPECT_EQ(ui_setting92(), 1);
    ui_setting93_set(2);
    EXPECT_EQ(changes(), std::vector<u32>{8});  // effective 0, following 91
    ui_setting91_toggle();
    EXPECT_EQ(changes(), (std::vector<u32>{11, 9}));
    EXPECT_EQ(ui_setting93(), 1u);
    EXPECT_EQ(ui_setting93_stored(), 2u);
    EXPECT_EQ(nv(UI_NV_SETTING_91, 4), (Bytes{0, 0, 0, 1}));
    EXPECT_EQ(nv(UI_NV_SETTING_93, 4), (Bytes{0, 0, 0, 2}));

    restart();
    EXPECT_EQ(ui_setting91(), 1u);
    EXPECT_EQ(ui_setting93_stored(), 2u);
    EXPECT_EQ(ui_setting93(), 1u);  // follows 91 at load too
    // Stepping 93 gives it a value of its own, which 91 no longer moves.
    ui_setting93_step();
    EXPECT_EQ(changes(), std::vector<u32>{8});
    ui_setting91_toggle();
    EXPECT_EQ(changes(), std::vector<u32>{10});
    EXPECT_EQ(ui_setting93(), 0u);
}

TEST_F(UiSettingsTest, AChangeInsideTheMinuteIsHeldUntilTheFlush) {
    ui_setting92_toggle();  // 1 -> 0: the first write goes at once
    EXPECT_EQ(g_notices, std::vector<u32>{326});
    EXPECT_EQ(nv(UI_NV_SETTING_92, 1), Bytes{0});
    advance_ms(1000);
    ui_setting92_toggle();  // 0 -> 1 inside the minute: held
    EXPECT_EQ(g_notices, (std::vector<u32>{326, 313}));
    EXPECT_EQ(nv(UI_NV_SETTING_92, 1), Bytes{0});
    EXPECT_EQ(changes(), (std::vector<u32>{7, 6}));
    EXPECT_GE(nvdefer_flush_all(), 1u);  // the power-down flush
    EXPECT_EQ(nv(UI_NV_SETTING_92, 1), Bytes{1});
    // After the minute a change is written at once again.
    advance_ms(NVDEFER_SPACING_MS);
    ui_setting92_set(0, 0);
    EXPECT_EQ(nv(UI_NV_SETTING_92, 1), Bytes{0});
}

TEST_F(UiSettingsTest, AAndBByReason) {
    struct Case {
        bool b;
        u32 reason;
        std::vector<u32> notices;
        Bytes item;  // empty: not written
        std::vector<u32> codes;
    };
    const Case cases[] = {
        {true, 1, {118}, {1}, {0}},
        {true, 2, {}, {}, {0}},
        {false, 1, {103}, {1}, {2}},
        {false, 2, {}, {}, {2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.b ? "B" : "A") << " reason " << c.reason);
        nv_test_unload();
        nv_test_load_from(false, erased_image, nullptr);
        ASSERT_TRUE(nv_begin());
        restart();
        if (c.b) {
            ui_setting_b_toggle(c.reason);
        } else {
            ui_setting_a_toggle(c.reason);
        }
        EXPECT_EQ(g_notices, c.notices);
        EXPECT_EQ(nv(c.b ? UI_NV_SETTING_B : UI_NV_SETTING_A, 1), c.item);
        EXPECT_EQ(changes(), c.codes);
        EXPECT_EQ(g_events, (std::vector<std::pair<u8, u32>>{{1, c.b ? 20u : 22u}}));
    }
}

TEST_F(UiSettingsTest, TheSettingsReportAndTheReadyFlag) {
    ui_setting93_set(2);
    ui_setting_b_set(0, 1, 1);
    run();
    pers_.clear();
    ui_settings_report(0x21);
    run();
    const std::vector<Bytes> r = sent(pers_, uimsg_1c6e::ID);
    ASSERT_EQ(r.size(), 1u);
    const u8 own = board_local_platform();
    const Bytes expected = {0x21, 0, own, 0,  // nodes
                            1, 0, 0, 0,        // ready
                            0, 0, 0, 0,        // setting 91
                            1, 0, 0, 0,        // setting 92
                            0, 0, 0, 2,        // stored setting 93
                            0, 1, static_cast<u8>(ui_key24_last_up()), 0};  // A, B, key 24, head
    EXPECT_EQ(Bytes(r[0].begin() + 8, r[0].end()), expected);
    EXPECT_EQ(r[0].size(), uimsg_1c6e::BYTES);

    pers_.clear();
    ui_ready_clear();
    EXPECT_EQ(ui_ready(), 0);
    EXPECT_EQ(changes(), std::vector<u32>{5});
    ui_ready_set();
    EXPECT_EQ(changes(), std::vector<u32>{4});
}

}  // namespace
