// tests/ui/engine/uisvc_acc_nv_boot_test.cpp: the kept states of radio functions 17 and 98 across
// a restart of the radio booted with the default configuration, in virtual time. The first run
// turns function 17 on and takes the radio side's answer "function 98 off": the host's flash
// inspector then shows NV item 87 = 01 and NV item 88 = 00. The next start restores function 17
// through the user-function request 0x1C5B (the user toggle reaches the PERS task) and reads
// function 98's kept value back.
#include <gtest/gtest.h>

#include "tests/ui/screens/screen_boot.h"

#include <cstring>
#include <string>
#include <vector>

#include "board/platform_table.h"
#include "services/actions.h"
#include "sim/codeplug/program.h"
#include "sim/fsinspect.h"
#include "sim/supervisor.h"
#include "storage/nv_store.h"
#include "tests/support/booted.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uisvc_acc.h"

namespace {

struct Shared {
    u32 settled;
    u32 toggle_before;  // the PERS task's user-toggle mark at the start
    u32 started;        // function 17's restore ran
    u32 stored_98;
};
Shared &shared() { return *shared_page<Shared>(); }

void wait_saved() {
    kthread_delay(10);
    while (nv_test_saving()) {
        kthread_delay(1);
    }
}

int change() {
    Shared &s = shared();
    s.settled = settle_in_normal_mode() ? 1 : 0;
    s.toggle_before = in_task(TASK_PERS, [] { return u32{act_toggle_output_flag()}; });
    in_task(TASK_UIMMI_ENGINE, [] {
        uisvc_feat17_set(1, 1, board_local_platform());
        UiMessageBuf<24> m(0x1C5C);
        m.put32(16, 0);  // function 98 off
        m.put8(20, 1);   // with a state
        uisvc_feat98_on_state(m.msg());
        return 0;
    });
    wait_saved();
    task_sleep_ms(2'000);
    wait_saved();
    return 0;
}

int restart() {
    Shared &s = shared();
    s.settled = settle_in_normal_mode() ? 1 : 0;
    task_sleep_ms(1'000);
    s.started = in_task(TASK_UIMMI_ENGINE, [] { return u32{uisvc_acc_view().feat17_started}; });
    s.toggle_before = in_task(TASK_PERS, [] { return u32{act_toggle_output_flag()}; });
    s.stored_98 = in_task(TASK_UIMMI_ENGINE, [] {
        u8 b = 7;
        if (!nv_begin()) {
            return u32{9};
        }
        const int ok = nv_read(UISVC_NV_FEAT98, &b, 1);
        nv_end(nullptr);
        return ok == 1 ? u32{b} : u32{8};
    });
    return 0;
}

std::string nv(sim::Board &board, const char *item) {
    const std::string image = board.state_dir() + "/flash.img";
    std::vector<const char *> args = {"fsinspect", image.c_str(), "nv", item};
    testing::internal::CaptureStdout();
    EXPECT_EQ(fsinspect::run(static_cast<int>(args.size()), const_cast<char **>(args.data())), 0);
    return testing::internal::GetCapturedStdout();
}

TEST(UisvcAccNvBoot, Functions17And98KeepTheirStatesAcrossARestart) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    std::memset(&shared(), 0, sizeof(Shared));
    const sim::Boot first = board.boot(change);
    ASSERT_EQ(first.ended, sim::Ended::RETURNED) << boot_end_name(first.ended);
    ASSERT_EQ(shared().settled, 1u);
    EXPECT_EQ(shared().toggle_before, 0u) << "nothing restored on a fresh radio";
    std::string printed = nv(board, "87");
    EXPECT_EQ(printed.rfind("NV item 87 (1 bytes): 01", 0), 0u) << printed;
    printed = nv(board, "88");
    EXPECT_EQ(printed.rfind("NV item 88 (1 bytes): 00", 0), 0u) << printed;

    std::memset(&shared(), 0, sizeof(Shared));
    const sim::Boot second = board.boot(restart);
    ASSERT_EQ(second.ended, sim::Ended::RETURNED) << boot_end_name(second.ended);
    ASSERT_EQ(shared().settled, 1u);
    EXPECT_EQ(shared().started, 1u) << "function 17 restored from NV item 87";
    EXPECT_EQ(shared().toggle_before, 1u) << "the restore's request reached the PERS task";
    EXPECT_EQ(shared().stored_98, 0u);
}

}  // namespace
