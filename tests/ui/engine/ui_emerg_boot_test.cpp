// tests/ui/engine/ui_emerg_boot_test.cpp: the emergency on the panel of a radio booted with the
// default configuration, the emergency status 0x1C89 coming from the radio side through the PERS
// task. Command 0 starts the emergency with its alert 109 (display picture emergency_on.png,
// written for a reviewer); command 2 ends it with end alert 110 (emergency_end.png). After a
// silent emergency (command 1, then 2) the radio restarts: the supervisor sees the boot end in
// the boot loader. The two alerts are wrapped (the test records them and calls the real ones).
#include <gtest/gtest.h>

#include "tests/ui/screens/screen_boot.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "sim/codeplug/program.h"
#include "sim/inject.h"
#include "sim/panel.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "ui/engine/ui_emerg.h"
#include "ui/engine/uimsg_head.h"

namespace {

struct Shared {
    u32 alert109, alert110, alert110_flag;
    u32 active_after_start, active_after_end;
    u32 png_on, png_end;
};
Shared &shared() { return *shared_page<Shared>(); }

std::string out_path(const char *name) { return std::string(RENDER_OUT_DIR) + "/" + name; }

void status(u32 command) {
    UiMessageBuf<uimsg_1c89::BYTES> m(uimsg_1c89::ID);
    m.put32(uimsg_1c89::COMMAND, command);
    m.put32(uimsg_1c89::END_KIND, 1);
    sim::inject::post(m.msg(), sim::inject::FROM_CURRENT);
    task_sleep_ms(500);
}

u32 active(void) { return in_task(TASK_UIMMI_ENGINE, [] { return u32{ui_emerg_active()}; }); }

int plain() {
    if (!settle_in_normal_mode()) {
        return 1;
    }
    Shared &s = shared();
    status(0);
    s.active_after_start = active();
    s.png_on = sim::panel::display_write_to(out_path("emergency_on.png")) ? 1 : 0;
    status(2);
    s.active_after_end = active();
    s.png_end = sim::panel::display_write_to(out_path("emergency_end.png")) ? 1 : 0;
    return 0;
}

int silent() {
    if (!settle_in_normal_mode()) {
        return 1;
    }
    status(1);
    shared().active_after_start = active();
    status(2);
    return 0;  // not reached: the end of a silent emergency restarts the radio
}

}  // namespace

extern "C" {
void __real__Z15ui_alert_109_onv();
void __wrap__Z15ui_alert_109_onv() {
    ++shared().alert109;
    __real__Z15ui_alert_109_onv();
}
void __real__Z15ui_alert_110_onh(u8 flag);
void __wrap__Z15ui_alert_110_onh(u8 flag) {
    ++shared().alert110;
    shared().alert110_flag = flag;
    __real__Z15ui_alert_110_onh(flag);
}
}

namespace {

TEST(UiEmergBoot, APlainEmergencyAlertsAndEndsWithItsEndAlert) {
    std::system((std::string("mkdir -p ") + RENDER_OUT_DIR).c_str());
    std::memset(&shared(), 0, sizeof(Shared));
    sim::BoardOptions options;
    options.panel_port = 0;
    sim::Board board(options);
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot b = board.boot(plain);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED) << boot_end_name(b.ended) << " " << b.code;
    const Shared &s = shared();
    EXPECT_EQ(s.active_after_start, 1u);
    EXPECT_EQ(s.alert109, 1u);
    EXPECT_EQ(s.active_after_end, 0u);
    EXPECT_EQ(s.alert110, 1u);
    EXPECT_EQ(s.alert110_flag, 1u) << "end kind 1 gives end alert 110";
    EXPECT_EQ(s.png_on, 1u);
    EXPECT_EQ(s.png_end, 1u);
}

TEST(UiEmergBoot, TheEndOfASilentEmergencyRestartsTheRadio) {
    std::memset(&shared(), 0, sizeof(Shared));
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot b = board.boot(silent);
    // The restart goes through the boot loader.
    EXPECT_EQ(b.ended, sim::Ended::LOADER) << boot_end_name(b.ended) << " " << b.code;
    EXPECT_EQ(shared().active_after_start, 1u);
    EXPECT_EQ(shared().alert109, 0u) << "a silent emergency gives no alert";
    EXPECT_EQ(shared().alert110, 0u);
}

}  // namespace
