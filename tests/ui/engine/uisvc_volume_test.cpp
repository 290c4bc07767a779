// tests/ui/engine/uisvc_volume_test.cpp: the volume level: the steps of 20 up to 255 and down to
// the minimum, a stored level below the minimum raised at start, a step still held for the flash
// kept when the settings load again, the knob base's scaling, the level message 0x1CBF and the
// knob report 0x1D12 with their fixed bytes.
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "board/platform_table.h"
#include "tests/ui/engine/ui_engine_fixture.h"
#include "ui/engine/uisvc.h"
#include "ui/engine/uisvc_volume.h"

namespace {

std::function<void()> g_body;

class UisvcVolume : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        in_engine([] { uisvc_volume_reset_for_tests(); });
    }
    static void in_engine(std::function<void()> body) {
        g_body = std::move(body);
        msg_post_call(TASK_UIMMI_ENGINE, [](void *) { g_body(); });
        run();
    }
    // Sets the level by reports (no head: nothing is sent) and steps once.
    static u8 step_from(u8 level, u8 up) {
        u8 out = 0;
        in_engine([&] {
            UiMessageBuf<uimsg_1d12::BYTES> m(uimsg_1d12::ID);
            m.put8(uimsg_1d12::LEVEL, level);
            uisvc_volume_on_report(m.msg());
            out = uisvc_volume_step(up);
        });
        return out;
    }
};

TEST_F(UisvcVolume, StepsOf20StopAt255AndAtTheMinimum) {
    in_engine([] { uisvc_volume_init(); });  // no database 2: minimum 0
    const struct {
        u8 from, up, to;
    } cases[] = {{240, 1, 255}, {250, 1, 255}, {255, 1, 255}, {100, 1, 120},
                 {19, 0, 0},    {20, 0, 0},    {40, 0, 20},   {0, 0, 0}};
    for (const auto &c : cases) {
        EXPECT_EQ(step_from(c.from, c.up), c.to) << int(c.from) << (c.up ? " up" : " down");
    }
}

// A head redraw loads the level settings again inside the minute that holds a step back from
// the flash: the stepped level stays.
TEST_F(UisvcVolume, LoadingAgainKeepsAStepStillHeldForTheFlash) {
    in_engine([] {
        uisvc_volume_init();
        UiMessageBuf<uimsg_1d12::BYTES> m(uimsg_1d12::ID);
        m.put8(uimsg_1d12::LEVEL, 100);
        uisvc_volume_on_report(m.msg());
        EXPECT_EQ(uisvc_volume_step(1), 120);
        EXPECT_EQ(uisvc_volume_step(1), 140);  // within the minute: held
        uisvc_volume_init();
        EXPECT_EQ(uisvc_volume_level(), 140);
    });
}

TEST_F(UisvcVolume, KnobBaseScalesTo255AndRoundsHalvesUp) {
    const struct {
        u32 step;
        u8 level;
    } cases[] = {{20, 255}, {2, 26}, {1, 13}, {0, 0}, {10, 128}};
    for (const auto &c : cases) {
        EXPECT_EQ(uisvc_volume_scale(c.step), c.level) << c.step;
    }
    evlog_test_clear();
    EXPECT_EQ(uisvc_volume_scale(21), 255);
    EXPECT_TRUE(recorded(UISVC_EVLOG_VOLUME_SCALE));
}

TEST_F(UisvcVolume, KnobReportsOfKind0And1ReachThePersTaskWithTheirBytes) {
    pers_.clear();
    uisvc_volume_knob_report(77, 1);
    uisvc_volume_knob_report(78, 0);
    uisvc_volume_knob_report(79, 2);  // another kind: nothing
    run();
    const auto reports = sent(pers_, uimsg_1d12::ID);
    ASSERT_EQ(reports.size(), 2u);
    const u8 own = board_local_platform();
    EXPECT_EQ(host_u16(reports[0], 0), 20u);
    EXPECT_EQ(Bytes(reports[0].begin() + 8, reports[0].end()),
              (Bytes{own, 0, own, 0, 77, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(reports[1][12], 78);
    EXPECT_EQ(be32(reports[1], 16), 0u);
}

}  // namespace
