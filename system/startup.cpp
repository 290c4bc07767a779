// system/startup.cpp
#include "system/startup.h"

#include <cstring>

#include "BaseLibrary/small_services.h"
#include "BaseLibrary/text_codec.h"
#include "board/gpio.h"
#include "board/hal.h"
#include "board/iohi.h"
#include "board/iolo.h"
#include "board/platform.h"
#include "ports/portmgr.h"
#include "board/spi.h"
#include "ports/uart_port.h"
#include "bluetooth/bt_task.h"
#include "callctl/cp_task.h"
#include "features/feat_power.h"
#include "otap/sys_bank.h"
#include "otap/activation/otap_activation.h"
#include "otap/activation/otap_switch.h"
#include "otap/transfer/otap_bearer.h"
#include "platform/byteorder.h"
#include "platform/hw/board.h"
#include "platform/kernel/kernel.h"
#include "radio_hw/audio.h"
#include "runtime/bootargs.h"
#include "runtime/crash.h"
#include "storage/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "runtime/hrt.h"
#include "runtime/persist.h"
#include "board/platform_table.h"
#include "system/board_marker.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "runtime/wdog.h"
#include "services/pers_task.h"
#include "services/siscm.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "storage/factory_block.h"
#include "storage/flash.h"
#include "storage/fs_task.h"
#include "storage/fs_volume.h"
#include "storage/lbm.h"
#include "storage/nv_store.h"
#include "storage/spiflash.h"
#include "ui/engine/ui_engine.h"
#include "system/wiring.h"
#include "ui/engine/ui_low.h"

namespace {

// The start-up thread lives in one heap block: its stack first, then its handle and its thread
// object. The clean-up timer frees it once the thread has ended.
struct StartupBlock {
    u8 stack[KSTACK_BYTES(STARTUP_STACK_BOARD_BYTES)];
    KThread *handle;
    KThread thread;
};

StartupBlock *g_startup_block;
Timer *g_cleanup_timer;
bool g_nv_session;  // database_task_init opened the start-up NV session

// What tasks_start installs in each task: a handler for a mailbox task, a body for a plain one.
struct TaskInstall {
    TaskHandler handler;
    TaskBody body;
};
constexpr TaskInstall kTaskInstall[TASK_COUNT] = {
    {nullptr, wdog_task_main},          // WDOG
    {task_reject_message, nullptr},     // DATABASE
    {task_reject_message, nullptr},     // FILESYSTEM
    {fsclient_handle_message, nullptr}, // FS_CLIENT
    {iohi_message_handler, nullptr},    // IO_HI
    {nullptr, iolo_poll_thread},        // IO_LO_HP
    {cp_task_handle_message, nullptr},  // CP
    {ui_low_handle_message, nullptr},   // UILOW
    {ui_engine_handle_message, nullptr},  // UIMMI_ENGINE
    {hal_handle_message, nullptr},      // HAL
    {siscm_handle_message, nullptr},    // SISCM_LOW_LATENCY
    {pers_handle_message, nullptr},     // PERS
    {bt_handle_message, nullptr},       // BLUETOOTH_MAIN
    {nullptr, iohi_periodic_thread},    // PERIODIC_INDICATOR
    {task_reject_message, nullptr},     // BUSY_BEE
};

constexpr u32 STARTUP_LANGUAGE_FIELD = 0x012219;  // database 1: the language text
constexpr u16 STARTUP_LANGUAGE_CHARS = 9;
constexpr u32 STARTUP_DB_CONFIG = 1;

// The block of the RAM that survives restarts (crash record and boot flags) is cleared after
// power-up (the RAM-initialised byte is 0) and at a cold start from the loader.
void startup_kept_ram(bool loader_vector) {
    u8 *initialised = static_cast<u8 *>(board_ram_ptr(STARTUP_RAM_INIT_BYTE_ADDR));
    if ((loader_vector && !sys_boot_warm()) || *initialised == 0) {
        std::memset(board_ram_ptr(CRASH_BLOCK_ADDR), 0, CRASH_BLOCK_BYTES);
    }
    *initialised = 1;
}

void startup_set_language(void) {
    DbHandle *db = db_get_handle(STARTUP_DB_CONFIG, nullptr);
    char language[STARTUP_LANGUAGE_CHARS + 1] = {};
    db_read_string(db, STARTUP_LANGUAGE_FIELD, 0, sizeof language, 0, language, false);
    db_handle_release(&db);
    language[STARTUP_LANGUAGE_CHARS] = 0;
    if (language[0] != 0) {
        str_set_language(language);
    }
}

// 100 ms after the release, in the timer's context: reclaims the ended start-up thread.
void tasks_start_cleanup(void) {
    if (!kthread_delete(g_startup_block->handle)) {
        tmr_start(g_cleanup_timer, STARTUP_CLEANUP_MS);  // not ended yet: look again later
        return;
    }
    mem_free(g_startup_block);
    g_startup_block = nullptr;
    tmr_delete(&g_cleanup_timer);
}

}  // namespace

void sys_user_start(void) {
    // The board flushes its register windows here with interrupts masked; this processor keeps
    // none, so only the interrupt level is taken and given back.
    kintr_restore(kintr_disable());
    sys_wire_layers();
    mem_heap_init();
    sys_clock_init();
    flash_init();
    board_supply_init();
    spiflash_init();
    sys_bank_init();
    sys_bank_check();
    const bool loader_vector = sys_parse_boot_args() == 1;
    startup_kept_ram(loader_vector);
    board_marker_read_label();
    sys_take_boot_flag();
    persist_start(sys_boot_warm());
    crash_install_trap_handlers();
    tmr_init();
    hrt_init();
    irq2_attach();
    spi_init();

    StartupBlock *block = static_cast<StartupBlock *>(mem_alloc(sizeof(StartupBlock)));
    kthread_create(&block->thread, STARTUP_PRIORITY, tasks_start,
                   reinterpret_cast<uintptr_t>(block), "", block->stack, sizeof block->stack);
    block->handle = &block->thread;
    kthread_resume(block->handle);
}

void tasks_start(uintptr_t block) {
    g_startup_block = reinterpret_cast<StartupBlock *>(block);
    task_table_init();
    for (u32 i = 0; i < TASK_COUNT; ++i) {
        if (kTaskInstall[i].body != nullptr) {
            task_create_plain(i, kTaskInstall[i].body);
        } else {
            task_create(i, kTaskInstall[i].handler);
        }
    }
    // One init hook at a time, in index order, each in its own task.
    for (u32 i = 0; i < TASK_COUNT; ++i) {
        task_resume(i);
        task_wait_started();
        wdog_kick();
    }
    // Closing the start-up NV session writes back, once, every item the init hooks changed.
    ksched_lock();
    task_set_context(TASK_CTX_STARTUP);
    msg_seq_draw();
    if (g_nv_session) {
        g_nv_session = false;
        nv_end(nullptr);
    }
    task_clear_context();
    msg_seq_set(MSG_SEQ_RUNNING);
    // Still under the lock: no task runs before all fifteen are released.
    for (u32 i = 0; i < TASK_COUNT; ++i) {
        task_release(i);
    }
    if (g_cleanup_timer == nullptr) {
        g_cleanup_timer = tmr_create_callback(tasks_start_cleanup);
    }
    tmr_start(g_cleanup_timer, STARTUP_CLEANUP_MS);
    ksched_unlock();
}

// ---------------------------------------------------------------------------------------------
// The storage tasks' start-up.

void database_task_init(void) {
    u32 journal_bytes = 0;
    bool journal_fresh = false;
    void *journal = persist_open(PERSIST_CLIENT_EVENT_JOURNAL, &journal_bytes, &journal_fresh);
    evlog_open(journal, journal_bytes, journal_fresh);
    sys_bank_log_findings();
    if (!lbm_mount_wait()) {
        fatal(0, 0, SYS_HERE());
    }
    factory_block_read();
    db_init(sys_boot_flag_a());
    if (db_is_open(STARTUP_DB_CONFIG)) {
        startup_set_language();
    }
    nv_load(sys_boot_flag_b_taken());
    g_nv_session = nv_begin();
    recstore_init();
    uart_port_system_init();
    board_marker_check();
    // From here on the later init hooks may post work to DATABASE.
    task_release(TASK_DATABASE);
}

void filesystem_task_init(void) {
    fs_mount(sys_boot_flag_b_taken());
    // FILESYSTEM serves requests (the crash record file among them) before the common release.
    task_release(TASK_FILESYSTEM);
}

void fsclient_task_init(void) {
    errdump_boot_check();
    FsStats stats{};
    fs_stats(&stats);
    otap_post_start();
    // The platform table's own entry (the factory block is read by now); over-the-air
    // programming waits for it before its entity starts.
    board_platforms_init();
    otap_bearer_list_init();
    // The start-up owner of port 0 takes a late '^' as the command console's power-down request
    // in the test start only, where the console has its port; in a normal start a stray byte on
    // port 0 switches nothing off.
    if (sys_boot_mode_char() == '%') {
        portmgr_set_power_down_request(feat_request_shutdown);
    }
    // The port table and its ports are ready before the release: services may ask for ports
    // from their first message on.
    portmgr_init();
    msg_post_call(TASK_FS_CLIENT, fsclient_start_services);
}

void fsclient_handle_message(TaskMessage *message) {
    if (message->id != OTAP_MSG_USER_REQUEST || message->length < OTAP_USER_REQUEST_BYTES) {
        return;
    }
    otap_user_request(be32_get(reinterpret_cast<const u8 *>(message) + uimsg_1d14::REQUEST));
}

void fsclient_start_services(void *) {
    iohi_boot_mode_check();  // restarts into the boot loader at once for boot mode '^'
    ui_engine_post_noop();
    if (errdump_report_pending()) {
        // The user interface shows the crash report in place of its own start (fsclient_start_ui
        // withholds the start message while the report is pending). The rest of the start goes
        // on: a radio that stopped there would come back from a crash without its services and
        // its test console, the one way left to read the crash record.
        startup_notify_ui(0);
    } else if (otap_operation_due()) {
        sys_set_boot_flag_p(1);
    }
    msg_post_call(TASK_FS_CLIENT, fsclient_start_ui);
}

void fsclient_start_ui(void *) {
    const u32 capability = board_cap_query_c();
    lbm_enable_background_erase();
    fs_start();
    switch (capability) {
    case 3:
    case 5:
    case 6:
    case 8:
        startup_notify_ui(0x03060009);
        return;
    case 2:
        startup_notify_ui(0x0306000C);
        return;
    case 7:
        startup_notify_ui(0x0306000E);
        return;
    default:
        break;
    }
    pers_ui_start();
    if (!errdump_report_pending()) {
        msg_send_byte(TASK_UILOW, STARTUP_MSG_UI_START, 0);
    }
}

void startup_notify_ui(u32 code) {
    u8 *m = static_cast<u8 *>(mem_alloc(STARTUP_UI_NOTIFY_BYTES));
    std::memset(m, 0, STARTUP_UI_NOTIFY_BYTES);
    TaskMessage *head = reinterpret_cast<TaskMessage *>(m);
    head->length = STARTUP_UI_NOTIFY_BYTES;
    head->id = STARTUP_MSG_UI_NOTIFY;
    head->kind = MSG_KIND_BUILT;
    board_put_local_addresses(m + 8);  // source and destination node
    be32_put(m + 12, code);  // a UI message's words are big-endian
    m[27] = board_platform_type();
    msg_send_copy(TASK_UIMMI_ENGINE, head);
    mem_free(m);
}
