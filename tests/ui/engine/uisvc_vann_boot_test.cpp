// tests/ui/engine/uisvc_vann_boot_test.cpp: the user's voice-announcement choice survives a
// restart of the radio booted with the default configuration (announcements programmed, the
// saved choice used at start): switched on in one boot, NV item 109 holds it at power-down and
// the next boot starts with announcements on; switched off again, the boot after starts off.
// The scenario sends the capability report (0x1CCE) that loads the settings, as the radio
// services do at their start.
#include <gtest/gtest.h>

#include "features/feat_flags.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "storage/nv_store.h"
#include "storage/nvdefer.h"
#include "tests/support/booted.h"
#include "tests/ui/screens/screen_boot.h"
#include "ui/engine/uisvc_vann.h"

namespace {

u32 g_wanted;  // the choice the boot makes (inherited by the forked boot)

// Answers 1 + the choice found at the start (0 off, 1 on) once the panel settled, after making
// the wanted choice and flushing the deferred writers as the power-down sequence does; 0 when
// the panel never settled.
int choose() {
    if (!settle_in_normal_mode()) {
        return 0;
    }
    // The capability report (0x1CCE) the radio services send at start loads the settings.
    in_task(TASK_PERS, [] { return feat_capability_bits(2); });
    if (!wait_for([] { return in_task(TASK_UIMMI_ENGINE,
                                      [] { return u32{uisvc_vann_is_enabled()}; }) != 0; },
                  2000)) {
        return 9;  // the settings were never loaded
    }
    const u32 found = in_task(TASK_UIMMI_ENGINE, [] { return u32{uisvc_vann_is_on()}; });
    in_task(TASK_UIMMI_ENGINE, [] {
        uisvc_vann_set_on(static_cast<u8>(g_wanted));
        nvdefer_flush_all();
        return 0u;
    });
    task_sleep_ms(500);  // the save reaches flash
    return static_cast<int>(1 + found);
}

TEST(UisvcVannBoot, TheOnOffChoiceSurvivesARestart) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    g_wanted = 1;
    sim::Boot b = board.boot(choose);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED);
    EXPECT_EQ(b.code, 1u) << "off at the first start (nothing saved yet)";
    g_wanted = 0;
    b = board.boot(choose);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED);
    EXPECT_EQ(b.code, 2u) << "the saved choice: on";
    b = board.boot(choose);
    EXPECT_EQ(b.code, 1u) << "switched off again";
}

}  // namespace
