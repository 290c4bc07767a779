// tests/services/pers_boot_test.cpp: the radio's start as the PERS task decides it, in booted
// radios programmed with the default configuration (or without database 0): the default start
// (call control started with 0x1859, the packet-data personality, NV item 72 = 2), the test
// start of boot mode '%' (0x1838, personality 3, the console on the boot port) and the halted
// start of a closed database 0 (fault 2, personality 4, the recovery port). Where call control
// does not answer 0x0C36 within a second, the scenario answers in its place.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>

#include "callctl/cp_task.h"
#include "platform/byteorder.h"
#include "platform/kernel/kernel.h"
#include "ports/portmgr.h"
#include "runtime/mailbox.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "services/pers_ports.h"
#include "services/pers_state.h"
#include "services/pers_task.h"
#include "sim/codeplug/program.h"
#include "storage/nv_store.h"

namespace {

// The child's findings, in memory shared with the test.
struct Shared {
    u32 cp_state;
    u32 start_mode;
    u32 nv72;
    u32 personality;
    u32 fault;
    bool scripted_answer;
    bool start_report;        // 0x2C2F handled by PERS
    bool personality_report;  // 0x2C30
    u32 boot_port_service;
};
Shared *shared() {
    static Shared *s = static_cast<Shared *>(
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return s;
}
Shared *const g_shared_at_start = shared();

// The PERS task's handler is wrapped (tests/services/CMakeLists.txt): the reports it takes are
// marked as they arrive (the message history holds too few records to look back over a start).
extern "C" void __real__Z19pers_handle_messageP11TaskMessage(TaskMessage *message);
extern "C" void __wrap__Z19pers_handle_messageP11TaskMessage(TaskMessage *message) {
    if (message->id == PERS_MSG_START_REPORT) {
        shared()->start_report = true;
    } else if (message->id == PERS_MSG_PERSONALITY_REPORT) {
        shared()->personality_report = true;
    }
    __real__Z19pers_handle_messageP11TaskMessage(message);
}

template <typename Done>
bool wait_for(Done done, u32 ms) {
    for (u32 t = 0; t < ms && !done(); t += KCLOCK_TICK_MS) {
        kthread_delay(1);
    }
    return done();
}

int scenario() {
    Shared &s = *shared();
    // The start decision settles: a start mode carried out, or a halt.
    wait_for([] { return cp_get_state() != CP_STATE_STARTUP || pers_get_personality() != 0; },
             20'000);
    if (pers_get_personality() == 0 &&
        !wait_for([] { return pers_get_personality() != 0; }, 1'000)) {
        s.scripted_answer = true;
        msg_send_byte(TASK_PERS, PERS_NOTE_CP_STARTED, 1);
        wait_for([] { return pers_get_personality() != 0; }, 1'000);
    }
    kthread_delay(20);  // the reports and the port assignments are handled
    s.cp_state = cp_get_state();
    s.start_mode = pers_start_mode();
    u8 image[2] = {};
    nv_read(PERS_NV_START_MODE, image, sizeof image);
    s.nv72 = be16_get(image);
    s.personality = pers_get_personality();
    s.fault = pers_startup_fault();
    s.boot_port_service = portmgr_port_service(portmgr_port_of_id(pers_boot_port_id()));
    return 0;
}

Shared boot_with(codeplug::Images images, char boot_mode) {
    std::memset(shared(), 0, sizeof(Shared));
    sim::BoardOptions options;
    options.boot_mode = boot_mode;
    sim::Board board(options);
    EXPECT_EQ(codeplug::program(board, images).ended, sim::Ended::RETURNED);
    const sim::Boot r = board.boot(scenario);
    EXPECT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended);
    return *shared();
}

TEST(PersBoot, TheDefaultConfigurationStartsCallControlAndEntersThePacketDataPersonality) {
    const Shared s = boot_with(codeplug::default_images(), '-');
    EXPECT_EQ(s.cp_state, CP_STATE_P25);  // 0x1859
    EXPECT_EQ(s.start_mode, PERS_MODE_P25);
    EXPECT_EQ(s.nv72, 2u);
    EXPECT_TRUE(s.start_report);
    EXPECT_EQ(s.personality, PERS_P25);
    EXPECT_TRUE(s.personality_report);
    EXPECT_EQ(s.fault, 0u);
}

TEST(PersBoot, BootModePercentGivesTheTestStartWithTheConsoleOnTheBootPort) {
    const Shared s = boot_with(codeplug::default_images(), '%');
    EXPECT_EQ(s.cp_state, CP_STATE_P25);  // 0x1838
    EXPECT_EQ(s.start_mode, PERS_MODE_TEST);
    EXPECT_TRUE(s.start_report);
    EXPECT_EQ(s.personality, PERS_TEST);
    EXPECT_EQ(s.boot_port_service, PERS_SVC_CONSOLE);
    EXPECT_EQ(s.nv72, 1u);  // the test start leaves NV item 72 at its default
}

TEST(PersBoot, AClosedDatabaseZeroHaltsWithFaultTwoAndTheRecoveryPort) {
    codeplug::Images images = codeplug::default_images();
    images[0].clear();
    const Shared s = boot_with(images, '-');
    EXPECT_EQ(s.cp_state, CP_STATE_STARTUP);  // call control is never started
    EXPECT_FALSE(s.scripted_answer);
    EXPECT_EQ(s.personality, PERS_HALTED);
    EXPECT_EQ(s.fault, PERS_FAULT_DB0);
    EXPECT_TRUE(s.start_report);
    EXPECT_TRUE(s.personality_report);
    EXPECT_EQ(s.boot_port_service, PERS_SVC_SISCM);
}

}  // namespace
