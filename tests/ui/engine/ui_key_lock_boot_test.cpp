// tests/ui/engine/ui_key_lock_boot_test.cpp: the user's key lock (user function 16, on
// programmable key 1 = panel key 18 in the default configuration) on a radio booted with the
// default configuration, in virtual time. A press locks the keys and opens notice 284 (the
// panel's display picture key_lock_on.png is written for a reviewer); NV item 51 holds 01 in the
// host's flash inspector after the run; the next start comes up locked, and a press unlocks with
// notice 285 (key_lock_off.png), leaving 00 in NV item 51. Notices are seen through a wrapper of
// ShowTimedNotice that calls the real one.
#include <gtest/gtest.h>

#include "tests/ui/screens/screen_boot.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sim/codeplug/program.h"
#include "sim/fsinspect.h"
#include "sim/panel.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "ui/engine/ui_engine_ops.h"
#include "ui/screens/scr_manager.h"

namespace {

constexpr u32 kMaxNotices = 8;

struct Shared {
    u32 notices[kMaxNotices];
    u32 notice_count;
    u32 mode_before;
    u32 mode_after;
    u32 png;
    u32 screen;  // the active screen while the notice shows
};
Shared &shared() { return *shared_page<Shared>(); }

std::string out_path(const char *name) { return std::string(RENDER_OUT_DIR) + "/" + name; }

// Toggles the lock with a press of key 18 and keeps what the panel shows.
int toggle(const char *png) {
    if (!settle_in_normal_mode()) {
        return 1;
    }
    task_sleep_ms(2'500);  // past the start check, which takes key 18 held as a start request
    Shared &s = shared();
    s.notice_count = 0;
    s.mode_before = in_task(TASK_UIMMI_ENGINE, [] { return ui_key_lock_mode(); });
    // Key 18 is programmable key 1, configured with the key lock.
    if (sim::panel::press("18") != sim::panel::Result::OK) {
        return 2;
    }
    task_sleep_ms(100);
    sim::panel::release("18");
    task_sleep_ms(400);  // the notice opens
    s.mode_after = in_task(TASK_UIMMI_ENGINE, [] { return ui_key_lock_mode(); });
    s.screen = in_task(TASK_UIMMI_ENGINE, [] { return scr_active_screen_id(); });
    s.png = sim::panel::display_write_to(out_path(png)) ? 1 : 0;
    return 0;
}
int lock_on() { return toggle("key_lock_on.png"); }
int lock_off() { return toggle("key_lock_off.png"); }

std::string nv51(sim::Board &board) {
    const std::string image = board.state_dir() + "/flash.img";
    std::vector<const char *> args = {"fsinspect", image.c_str(), "nv", "51"};
    testing::internal::CaptureStdout();
    EXPECT_EQ(fsinspect::run(static_cast<int>(args.size()), const_cast<char **>(args.data())), 0);
    return testing::internal::GetCapturedStdout();
}

}  // namespace

extern "C" void __real__Z15ShowTimedNoticej(u32 text);
extern "C" void __wrap__Z15ShowTimedNoticej(u32 text) {
    Shared &s = shared();
    if (s.notice_count < kMaxNotices) {
        s.notices[s.notice_count++] = text;
    }
    __real__Z15ShowTimedNoticej(text);
}

namespace {

TEST(UiKeyLockBoot, Function16LocksWithNotice284AndKeepsItInNv51AcrossARestart) {
    std::system((std::string("mkdir -p ") + RENDER_OUT_DIR).c_str());
    sim::BoardOptions options;
    options.panel_port = 0;  // the panel's display picture with its LED strip
    sim::Board board(options);
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    std::memset(&shared(), 0, sizeof(Shared));
    const sim::Boot first = board.boot(lock_on);
    ASSERT_EQ(first.ended, sim::Ended::RETURNED) << boot_end_name(first.ended);
    EXPECT_EQ(shared().mode_before, 0u);
    EXPECT_NE(shared().mode_after, 0u);
    ASSERT_GE(shared().notice_count, 1u);
    EXPECT_EQ(shared().notices[shared().notice_count - 1], 284u);
    EXPECT_EQ(shared().screen, 146u) << "the notice is the active screen";
    ASSERT_EQ(shared().png, 1u);
    std::string printed = nv51(board);
    EXPECT_EQ(printed.rfind("NV item 51 (1 bytes): 01", 0), 0u) << printed;

    std::memset(&shared(), 0, sizeof(Shared));
    const sim::Boot second = board.boot(lock_off);
    ASSERT_EQ(second.ended, sim::Ended::RETURNED) << boot_end_name(second.ended);
    EXPECT_NE(shared().mode_before, 0u) << "the lock came back from NV item 51";
    EXPECT_EQ(shared().mode_after, 0u);
    ASSERT_GE(shared().notice_count, 1u);
    EXPECT_EQ(shared().notices[shared().notice_count - 1], 285u);
    EXPECT_EQ(shared().screen, 146u);
    ASSERT_EQ(shared().png, 1u);
    printed = nv51(board);
    EXPECT_EQ(printed.rfind("NV item 51 (1 bytes): 00", 0), 0u) << printed;
}

}  // namespace
