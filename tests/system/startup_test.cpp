// tests/system/startup_test.cpp: the boot: init hooks strictly one after the other in index
// order, each in its own task; DATABASE and FILESYSTEM serving deferred calls during the later
// hooks; nothing else running before the common release; the start-up NV session closed under
// the start-up marker; the start-up thread reclaimed; and the same boot under the supervisor.
//
// The CP and PERS hooks and handlers, and the NV session calls, are this file's own: defining
// every symbol of those components here keeps their stand-in bodies out of this test program,
// so the hooks can post work and the test can see it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ports/uart_channel.h"
#include "callctl/cp_task.h"
#include "platform/hw/board_models.h"
#include "platform/hw/board_regs_model.h"
#include "platform/hw/cfi_flash_model.h"
#include "sim/dspimage.h"
#include "platform/hw/leon2_model.h"
#include "platform/hw/regbus.h"
#include "platform/hw/spi_nor_model.h"
#include "platform/hw/uart_model.h"
#include "platform/kernel/kernel.h"
#include "hooks/heap.h"
#include "system/reset.h"
#include "system/startup.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "services/pers_task.h"
#include "sim/supervisor.h"
#include "storage/nv_store.h"
#include "ui/engine/ui_keys.h"
#include "tests/support/boot_ladder.h"
#include "ui/engine/ui_engine.h"

namespace {

std::vector<std::string> g_events;
void note(const std::string &what) {
    g_events.push_back(what + " in " + std::to_string(task_current()));
}

void nested_call(void *) { note("nested call"); }
void cp_self_call(void *) { note("CP's own call"); }
void database_call(void *) { note("DATABASE call"); }
void filesystem_call(void *) { note("FILESYSTEM call"); }
void pers_call(void *) { note("PERS call"); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// The components this test program supplies.

void cp_task_start(void) {
    note("CP init");
    // The hook's own deferred call, run through the nested receive before the task's loop.
    msg_post_call(TASK_CP, nested_call);
    TaskMessage *m = task_receive_nested();
    CallMessage *c = reinterpret_cast<CallMessage *>(m);
    c->function(c->payload);
    task_release_nested(m);
    msg_post_call(TASK_CP, cp_self_call);  // runs after the release, as CP's first message
    msg_post_call(TASK_DATABASE, database_call);
    msg_post_call(TASK_FILESYSTEM, filesystem_call);
    msg_post_call(TASK_PERS, pers_call);   // PERS has not run its hook yet
}
void cp_task_handle_message(TaskMessage *message) { note("CP message"); }
void pers_init(void) { note("PERS init"); }
void pers_handle_message(TaskMessage *message) { note("PERS message"); }
void pers_ui_start(void) { note("UI start"); }
// The real NV store runs; each close of a session is noted on its way (nv_end is wrapped at
// link time).
extern "C" void __real__Z6nv_endP12NvCompletion(NvCompletion *completion);
extern "C" void __wrap__Z6nv_endP12NvCompletion(NvCompletion *completion) {
    note(ksched_lock_count() > 0 ? "NV session closed, locked," : "NV session closed");
    __real__Z6nv_endP12NvCompletion(completion);
}

namespace {

const std::vector<std::string> kExpectedEvents = {
    "CP init in 6",
    "nested call in 6",
    "FILESYSTEM call in 2",  // FILESYSTEM (27) runs before DATABASE (29)
    "DATABASE call in 1",
    "PERS init in 11",
    "NV session closed, locked, in 17",
    "CP's own call in 6",    // after the release, by priority
    "PERS message in 11",    // IO_LO_HP's start: the GPS receiver is absent (0x1D5D)
    "PERS call in 11",
    "PERS message in 11",    // FS_CLIENT's storage check on a new flash: the prompt 0x1D13
    "NV session closed in 3",  // and its wipe's NV item 54
    "UI start in 3",         // FS_CLIENT's deferred start-up steps
};

// The init hooks of the mailbox tasks in table order, as the history must hold them.
const std::vector<uintptr_t> kHookOrder = {
    reinterpret_cast<uintptr_t>(&database_task_init),
    reinterpret_cast<uintptr_t>(&filesystem_task_init),
    reinterpret_cast<uintptr_t>(&fsclient_task_init),
    reinterpret_cast<uintptr_t>(kTaskTable[TASK_IO_HI].init),
    reinterpret_cast<uintptr_t>(&cp_task_start),
    reinterpret_cast<uintptr_t>(kTaskTable[TASK_UILOW].init),
    reinterpret_cast<uintptr_t>(kTaskTable[TASK_UIMMI_ENGINE].init),
    reinterpret_cast<uintptr_t>(kTaskTable[TASK_HAL].init),
    reinterpret_cast<uintptr_t>(&pers_init),
    reinterpret_cast<uintptr_t>(kTaskTable[TASK_BLUETOOTH_MAIN].init),
};

// The start-up's records as they passed through the message history, oldest first. The ring
// keeps only the last 600 handled messages and the radio's periodic work (the HAL's tick, the RF
// supervision's) soon overwrites the start-up, so collect_hooks() is called while it runs.
std::vector<std::pair<u64, uintptr_t>> g_hooks_seen;

void collect_hooks() {
    for (u32 i = 0; i < mbox_history_count(); ++i) {
        const MessageHistoryRecord *rec = mbox_history_at(i);
        const std::pair<u64, uintptr_t> key = {rec->header.reserved_raw, rec->id};
        if (rec->header.sender == TASK_CTX_STARTUP &&
            std::find(g_hooks_seen.begin(), g_hooks_seen.end(), key) == g_hooks_seen.end()) {
            g_hooks_seen.push_back(key);
        }
    }
}

std::vector<uintptr_t> hooks_in_history() {
    collect_hooks();
    std::vector<uintptr_t> hooks;
    for (const auto &[raw, id] : g_hooks_seen) {
        hooks.push_back(id);
    }
    return hooks;
}

// The order in which the task threads first ran, from the kernel's switch trace.
std::vector<std::string> first_runs() {
    std::vector<std::string> order;
    for (size_t i = 0; i < kernel_trace_size(); ++i) {
        const char *name = kernel_trace()[i].name;
        if (name == nullptr || std::string(name).find(" task") == std::string::npos) {
            continue;
        }
        if (std::find(order.begin(), order.end(), name) == order.end()) {
            order.emplace_back(name);
        }
    }
    return order;
}

class StartupTest : public testing::Test {
  protected:
    void SetUp() override {
        g_events.clear();
        boot_ladder_up(BootRung::KERNEL, true);
        cfi_flash_model_attach(flash_.data(), flash_.size());  // the start routine's flash_init
        dspimage::write({flash_.data(), CFI_FLASH_BYTES}, dspimage::Variant::LARGE);  // IO_HI's
        spi_nor_model_attach(spi_flash_.data(), spi_flash_.size());  // spiflash_init, the label
        if (!regbus_present(BOARD_REGS_MODEL_CTRL)) {  // the board as the supervisor attaches it
            board_models_attach();
        }
        for (unsigned unit = 0; unit < UART_UNITS; ++unit) {  // the UARTs the port manager opens
            uart_model_attach(unit, {});
        }
    }
    void TearDown() override {
        uart_model_detach_all();
        spi_nor_model_detach();
        cfi_flash_model_detach();
        boot_ladder_down();
    }
    // Runs the start-up to the end of the start-up thread. The storage hooks spend virtual time
    // on the flash (a new flash is erased and formatted), so time moves a tick at a time.
    static void run_start_up() {
        g_hooks_seen.clear();
        for (u32 ms = 0; ms < 600'000 && !startup_thread_ended(); ms += KCLOCK_TICK_MS) {
            kernel_advance_ms(KCLOCK_TICK_MS);
            collect_hooks();
        }
        kernel_run_until_blocked();
    }
    static bool startup_thread_ended() {
        for (KThread *t = kthread_next(nullptr); t != nullptr; t = kthread_next(t)) {
            KThreadInfo info{};
            if (kthread_info(t, &info) && std::string(info.name).empty()) {
                return info.state == KThreadState::ENDED;
            }
        }
        return true;  // already reclaimed
    }
    std::vector<u8> flash_ = std::vector<u8>(CFI_FLASH_BACKING_BYTES, 0);
    std::vector<u8> spi_flash_ = std::vector<u8>(spi_nor_backing_bytes(SPI_NOR_DEFAULT_BYTES), 0);
};

TEST_F(StartupTest, HooksRunOneAfterTheOtherAndTasksOnlyAfterTheRelease) {
    sys_reset_entry();
    run_start_up();
    EXPECT_EQ(g_events, kExpectedEvents);
    EXPECT_EQ(hooks_in_history(), kHookOrder);

    std::vector<std::string> names;
    for (const TaskTableEntry &e : kTaskTable) {
        names.emplace_back(e.name);
    }
    EXPECT_EQ(first_runs(), names) << "each task first runs when the start-up resumes it";
}

TEST_F(StartupTest, StartupThreadAndItsTimerAreReclaimed) {
    sys_reset_entry();
    run_start_up();
    MemHeapStats before{};
    mem_heap_stats(&before);
    TmrStats timers_before{};
    tmr_stats(&timers_before);
    kernel_advance_ms(200);
    for (KThread *t = kthread_next(nullptr); t != nullptr; t = kthread_next(t)) {
        KThreadInfo info{};
        ASSERT_TRUE(kthread_info(t, &info));
        EXPECT_STRNE(info.name, "") << "the start-up thread is deleted";
    }
    MemHeapStats after{};
    mem_heap_stats(&after);
    EXPECT_EQ(after.live_blocks, before.live_blocks - 2) << "its block and its timer";
    TmrStats timers{};
    tmr_stats(&timers);
    EXPECT_EQ(timers.created, timers_before.created - 1) << "the clean-up timer deletes itself";
    // What stays is the boot's own: the UART driver's receive and transmit timers of each
    // channel, line 0's debounce timer (IO_HI's status lines), HAL's tick, the RF
    // supervision's period, the UI engine's key-press slots, the panel keys' guard, the
    // indicator outputs' tick and the backlight's time-out and second timer (the start-up key
    // window has closed by now and deleted its timer).
    EXPECT_EQ(timers.created, 2 * UART_CHANNELS + 1 + 1 + 1 + UI_KEY_SLOTS + 1 + 1 + 2);
    EXPECT_EQ(timers.deleted, 0u);
}

// ---------------------------------------------------------------------------------------------
// Under the supervisor: a boot in a child process, as the radio boots.

// In the child the scenario, at the lowest priority, may wait long for the processor: a
// collector at the highest priority follows the history meanwhile.
KThread g_collector;
u8 g_collector_stack[16 * 1024];

void collector(uintptr_t) {
    for (;;) {
        collect_hooks();
        kthread_delay(1);
    }
}

int check_boot(void) {
    collect_hooks();
    kthread_create(&g_collector, 1, collector, 0, "hook collector", g_collector_stack,
                   sizeof g_collector_stack);
    kthread_resume(&g_collector);
    task_sleep_ms(200);  // the scenario thread may run while a hook waits: let the start-up end
    if (g_events != kExpectedEvents) {
        return 1;
    }
    if (hooks_in_history() != kHookOrder) {
        return 2;
    }
    return 0;
}

int post_bad_id(void) {
    task_sleep_ms(200);
    msg_send_byte(TASK_PERS, 0xA000, 0);
    task_sleep_ms(10);
    return 1;
}

TEST(StartupBoot, UnderTheSupervisor) {
    sim::Board board;
    const sim::Boot boot = board.boot(check_boot);
    EXPECT_EQ(boot.ended, sim::Ended::RETURNED);
    EXPECT_EQ(boot.code, 0u);
}

TEST(StartupBoot, BadMessageEndsTheBootWithFatal) {
    sim::Board board;
    const sim::Boot boot = board.boot(post_bad_id);
    EXPECT_EQ(boot.ended, sim::Ended::FATAL);
    EXPECT_EQ(boot.code, 0u);
}

}  // namespace
