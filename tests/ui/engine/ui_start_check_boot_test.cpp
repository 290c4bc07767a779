// tests/ui/engine/ui_start_check_boot_test.cpp: the start check of a booted radio: a plain start
// sends 0x1CBE {10} once, when operation starts; boot mode '+' sends {9} 2000 ms after it. The
// PERS task's handler and the check's start are wrapped (the test defines the wrappers and calls
// the real ones).
#include <gtest/gtest.h>
#include <sys/mman.h>

#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "ui/engine/uimsg_head.h"

namespace {

struct Shared {
    u32 begun;
    u64 begin_ms;
    u32 sent;
    u32 value;
    u64 sent_ms;
};
Shared *shared() {
    static Shared *s = static_cast<Shared *>(
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return s;
}
Shared *const g_shared_at_start = shared();

int settle() {
    task_sleep_ms(8000);
    return 0;
}

Shared boot(char mode) {
    *shared() = {};
    sim::BoardOptions options;
    options.boot_mode = mode;
    sim::Board board(options);
    EXPECT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot b = board.boot(settle);
    EXPECT_EQ(b.ended, sim::Ended::RETURNED);
    return *shared();
}

}  // namespace

extern "C" void __real__Z20ui_start_check_beginj(u32 check);
extern "C" void __wrap__Z20ui_start_check_beginj(u32 check) {
    Shared &s = *shared();
    if (s.begun++ == 0) {
        s.begin_ms = sys_time_ms();
    }
    __real__Z20ui_start_check_beginj(check);
}

extern "C" void __real__Z19pers_handle_messageP11TaskMessage(TaskMessage *message);
extern "C" void __wrap__Z19pers_handle_messageP11TaskMessage(TaskMessage *message) {
    Shared &s = *shared();
    if (message->id == 0x1CBE && s.sent++ == 0) {
        s.value = uimsg_u32(message, 12);
        s.sent_ms = sys_time_ms();
    }
    __real__Z19pers_handle_messageP11TaskMessage(message);
}

namespace {

TEST(UiStartCheckBoot, APlainStartSends10) {
    const Shared s = boot('-');
    ASSERT_EQ(s.begun, 1u);
    ASSERT_EQ(s.sent, 1u);
    EXPECT_EQ(s.value, 10u);
    EXPECT_LE(s.sent_ms - s.begin_ms, 2100u);
}

TEST(UiStartCheckBoot, BootModePlusSends9AfterTwoSeconds) {
    const Shared s = boot('+');
    ASSERT_EQ(s.begun, 1u);
    ASSERT_EQ(s.sent, 1u);
    EXPECT_EQ(s.value, 9u);
    EXPECT_GE(s.sent_ms - s.begin_ms, 2000u);
    EXPECT_LE(s.sent_ms - s.begin_ms, 2100u);
}

}  // namespace
