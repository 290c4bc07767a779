// tests/ui/engine/uisvc_vann_test.cpp: the panel's voice announcements in the engine task, in
// virtual time: the settings from database 2 and NV item 109, the battery drops, the zone and
// channel triggers with the hold and its 1200 ms delay, the playback level's modes and the
// requests' fixed fields. Database 2 and the engine's mode, battery bars and posted requests are
// played by wrapped functions.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "radio_hw/plat_adapt.h"
#include "storage/nv_store.h"
#include "tests/ui/engine/ui_engine_fixture.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/uisvc_vann.h"
#include "ui/engine/ui_config.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_key_functions.h"
#include "hooks/evlog.h"
#include "tests/support/evlog_seen.h"

namespace {

std::map<u32, u32> g_db2;  // field -> value
u32 g_bars = 0;
u32 g_mode = 2;
u8 g_level_posted = 0xFF;
std::vector<std::string> g_requests;  // "play 1 12 3" / "cancel 2 4 0"
std::function<void()> g_body;

}  // namespace

extern "C" {
bool __real__Z10db_is_openj(u32 n);
bool __wrap__Z10db_is_openj(u32 n) {
    return n == 2 && task_current() == TASK_UIMMI_ENGINE ? true : __real__Z10db_is_openj(n);
}
u32 __real__Z13db_read_fieldP10LbmVersionjtthbb(DbHandle *, u32, u16, u16, u8, bool, bool);
u32 __wrap__Z13db_read_fieldP10LbmVersionjtthbb(DbHandle *h, u32 id, u16 instance, u16 element,
                                                u8 bits, bool is_signed, bool strict) {
    if (task_current() != TASK_UIMMI_ENGINE || (id >> 16) != 2) {
        return __real__Z13db_read_fieldP10LbmVersionjtthbb(h, id, instance, element, bits,
                                                           is_signed, strict);
    }
    const auto it = g_db2.find(id);
    return it != g_db2.end() ? it->second : 0;
}
u32 __wrap__Z11ui_get_modev(void) { return g_mode; }
u32 __wrap__Z11ui_bat_barsv(void) { return g_bars; }
void __wrap__Z21plat_post_vann_volumeh(u8 step) { g_level_posted = step; }
void __wrap__Z20ui_post_event_recordPK7UiEvent(const UiEvent *e) {
    ASSERT_EQ(e->kind, UI_EVENT_KIND_TONE);
    ASSERT_EQ(e->value, e->start != 0 ? 0u : 1u);
    g_requests.push_back(std::string(e->start != 0 ? "play " : "cancel ") +
                         std::to_string(e->subtype) + " " + std::to_string(ui_event_param1(*e)) +
                         " " + std::to_string(ui_event_param2(*e)) + " " +
                         std::to_string(ui_event_param3(*e)));
}
}  // extern "C"

namespace {

using Requests = std::vector<std::string>;

class UisvcVann : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        g_db2 = {{0x2261E, 1}, {0x22626, 1}, {0x22625, 1}, {0x2261F, 1}, {0x22621, 1}};
        g_bars = 0;
        g_mode = 2;
        g_level_posted = 0xFF;
        g_requests.clear();
        in_engine([] { uisvc_vann_reset_for_tests(); });
    }
    static void in_engine(std::function<void()> body) {
        g_body = std::move(body);
        msg_post_call(TASK_UIMMI_ENGINE, [](void *) { g_body(); });
        run();
    }
    static Requests take() { return std::exchange(g_requests, {}); }
};

TEST_F(UisvcVann, SettingsSwitchOnFromTheProgrammedStartAndTheLevelIsClampedTo5) {
    g_db2[0x2263F] = 9;  // beyond the playback level's steps
    in_engine([] { uisvc_vann_load_settings(); });
    EXPECT_EQ(uisvc_vann_is_on(), 1);
    EXPECT_EQ(g_level_posted, UISVC_VANN_LEVEL_MAX);

    // Not programmed: nothing switches, every cached getter answers 0.
    in_engine([] { uisvc_vann_reset_for_tests(); });
    g_db2[0x2261E] = 0;
    in_engine([] {
        uisvc_vann_load_settings();
        uisvc_vann_toggle();
        uisvc_vann_set_on(1);
    });
    EXPECT_EQ(uisvc_vann_is_on(), 0);
    EXPECT_EQ(uisvc_vann_zone_enabled(), 0);
    EXPECT_EQ(uisvc_vann_channel_enabled(), 0);
}

TEST_F(UisvcVann, BatteryDropsAreAnnouncedOnce) {
    in_engine([] { uisvc_vann_load_settings(); });
    for (u32 bars : {4u, 3u, 3u, 4u, 2u}) {
        g_bars = bars;
        in_engine([] { uimsg_vann_battery(nullptr); });
    }
    EXPECT_EQ(take(), (Requests{"play 2 3 0 0", "play 2 2 0 0"}));
}

TEST_F(UisvcVann, PlaybackLevelByMode) {
    g_db2[0x22205] = 10;  // base 128
    u8 level = 0;
    in_engine([&] { level = uisvc_vann_level(); });
    // Database 1 is closed here: the mode reads 2.
    EXPECT_EQ(plat_cfg_word_1262f(), PLAT_1262F_CLOSED);
    EXPECT_EQ(level, 213) << "mode 2: 255 - (255 - 128) / 3";
    g_db2[0x22205] = 20;
    in_engine([&] { level = uisvc_vann_level(); });
    EXPECT_EQ(level, 255);
}

TEST_F(UisvcVann, ZoneAndChannelRequestsHeldBackAndAnnounced1200msAfterTheRelease) {
    in_engine([] { uisvc_vann_load_settings(); });
    // No head: the channel is none and the zone 0, so nothing is announced.
    in_engine([] {
        EXPECT_EQ(uisvc_vann_zone_if_changed(), 0);
        uisvc_vann_channel_if_changed(0);
        uisvc_vann_announce_zone();
    });
    EXPECT_EQ(take(), (Requests{"play 3 0 0 0"})) << "the zone goes in the second value";

    in_engine([] {
        uisvc_vann_hold_set(UISVC_VANN_HOLD_CHANNEL);
        uisvc_vann_channel_if_changed(1);
        uisvc_vann_hold_clear(UISVC_VANN_HOLD_CHANNEL);
    });
    EXPECT_EQ(take(), Requests{});
    advance_ms(UISVC_VANN_CHANNEL_DELAY_MS + 20);
    EXPECT_EQ(take(), Requests{}) << "channel 0xFFFF (none) is never announced";

    in_engine([] {
        uisvc_vann_request(1, 12, 3, VANN_REQ_CHANNEL, 0);
        uisvc_vann_request(1, 49, 7, VANN_REQ_FEATURE, 0);
        uisvc_vann_request(0, 5, 0, VANN_REQ_FIXED, 1);
        EXPECT_EQ(uisvc_vann_choice_if_allowed(4), 0);
    });
    EXPECT_EQ(take(), (Requests{"play 1 12 3 0", "play 8 0 49 1", "cancel 9 0 0 0"}));
    EXPECT_TRUE(recorded(UISVC_VANN_EVLOG_CHOICE));
}

TEST_F(UisvcVann, Feature49SettlesFor2sAndAnnouncesOnlyAChangeOfItsTruth) {
    in_engine([] {
        uisvc_vann_load_settings();
        uisvc_vann_feature49_config(1, 0);  // armed by event 4, last state 0
    });
    take();
    for (int i = 0; i < 4; ++i) {
        in_engine([i] { uisvc_vann_feature49_event(static_cast<u8>(i + 1), 1); });
        advance_ms(500);
    }
    EXPECT_EQ(take(), Requests{});
    advance_ms(1600);
    EXPECT_EQ(take(), (Requests{"cancel 8 0 49 0", "play 8 0 49 1"})) << "the last state, 4";
    in_engine([] { uisvc_vann_feature49_event(7, 2); });  // the same truth
    EXPECT_EQ(take(), Requests{});
    in_engine([] { uisvc_vann_feature49_event(0, 2); });
    EXPECT_EQ(take(), (Requests{"cancel 8 0 49 1", "play 8 0 49 0"}));
}

// The choice options count only while an overlay mode (shutdown, halt, off) is up; the choice
// at the end of a check is configuration entry 1's, which this system does not keep: recorded,
// and choice 1 is announced.
TEST_F(UisvcVann, ChoicesOnlyUnderAnOverlay) {
    g_db2[0x22639] = 1;
    g_db2[0x2263A] = 1;
    in_engine([] { uisvc_vann_load_settings(); });
    take();
    u8 announced = 9;
    in_engine([&] { announced = uisvc_vann_choice_if_allowed(2); });
    EXPECT_EQ(announced, 0);
    EXPECT_EQ(take(), Requests{}) << "no overlay: the option is off";

    g_mode = UI_MODE_HALT;
    in_engine([&] { announced = uisvc_vann_choice_if_allowed(2); });
    EXPECT_EQ(announced, 0) << "no head registered: no announce byte";
    EXPECT_EQ(take(), (Requests{"cancel 10 1 0 0", "cancel 10 2 0 0", "cancel 10 3 0 0"}));

    evlog_test_clear();
    in_engine([] { uisvc_vann_check(nullptr); });
    const Requests r = take();
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r.back(), "play 10 1 0 0");
    EXPECT_TRUE(evlog_test_seen(UI_CONFIG_EVLOG_NO_ENTRY));
}

// The announcement user functions ask for the zone and the channel (29), the battery bars (30)
// and the fixed announcement (52); with announcements off each is refused and nothing is asked.
TEST_F(UisvcVann, AnnouncementFunctionsAskForTheirAnnouncements) {
    struct Case {
        u32 action;
        Requests on;
    };
    const Case cases[] = {
        {29, {"play 3 0 0 0", "play 1 65535 0 0"}},  // no head: zone 0, channel none
        {30, {"play 2 3 0 0"}},
        {52, {"play 9 0 0 0"}},
    };
    g_bars = 3;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.action);
        const u32 action = c.action;
        in_engine([] { uisvc_vann_reset_for_tests(); });
        in_engine([action] { ui_function_dispatch(action, 0); });
        EXPECT_EQ(take(), Requests{}) << "announcements off: refused";
        in_engine([] { uisvc_vann_load_settings(); });
        take();
        in_engine([action] { ui_function_dispatch(action, 0); });
        EXPECT_EQ(take(), c.on);
    }
}

}  // namespace
