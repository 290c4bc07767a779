// bluetooth/bt_port.cpp
#include "bluetooth/bt_port.h"

#include <cstring>

#include "bluetooth/bt_pool.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "platform/byteorder.h"
#include "platform/kernel/kernel.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/nv_store.h"
#include "storage/nvdefer.h"

namespace {

struct BtThreadRecord {
    void *stack;
    KThread thread;
    KThread *handle;
    u32 stack_bytes;
};
static_assert(sizeof(BtThreadRecord) <= BT_THREAD_RECORD_BYTES);

u32 g_uart_priority = BT_UART_THREAD_PRIORITY;
u32 g_other_priority = BT_KIT_THREAD_PRIORITY;

// The RAM image of NV item 17 (what the kit saved last) and its spaced writer: on a change, at
// most once a minute (a change inside the minute goes out when the minute is over, in the
// BLUETOOTH_MAIN task), and at power-down.
u8 g_image[BT_SETTINGS_ITEM_BYTES];
u8 g_held[BT_SETTINGS_ITEM_BYTES];
NvSpacedItem g_nv{BT_NV_SETTINGS, BT_SETTINGS_ITEM_BYTES, g_held, TASK_BLUETOOTH_MAIN};
BtKitSaveFn g_save_hook;
BtKitLoadFn g_load_hook;
BtKitChipConfigFn g_chip_config;

void thread_entry(uintptr_t arg) { btkit_thread_entry(reinterpret_cast<void *>(arg)); }

const BtKitOsOps kOsOps = {
    bsp_mutex_create, bsp_mutex_destroy, bsp_mutex_lock, bsp_mutex_unlock,
    bsp_sem_create,   bsp_sem_destroy,   bsp_sem_acquire, bsp_sem_release,
    bsp_sem_acquire_timed, bsp_thread_create, bsp_thread_destroy, bsp_thread_exit,
    bsp_thread_yield, bsp_thread_self, bsp_sleep_ms, bsp_time_ms,
};

int save_adapter(const char *text, u32 length) { return g_save_hook(text, length) != 0 ? 1 : 0; }
u32 load_adapter(char *buffer) { return g_load_hook(buffer); }
int chip_config_adapter(void) { return g_chip_config() != 0 ? 1 : 0; }

}  // namespace

const char *const BT_KIT_DEFAULTS[BT_DEFAULT_SETTINGS + 1] = {
    "Device Role = Master",
    "Emulation Remote IP Address = 127.0.0.1",
    "Transport Type = TT_UART_H4",
    "Usb Port Name = \\\\.\\CSR0",
    "Trace Mode = TraceOff",
    "UnitType = Headset",
    "UnitId = 0",
    "GroupId = 3",
    "Max Inquiry Period = 5",
    "Min Inquiry Period = 4",
    "Max Inquiry Time Units = 3",
    "Max Devices To Report = 2",
    "ConfigEnd",
    nullptr,
};

// ---------------------------------------------------------------------------------------------
// Operating-system services.

void *bsp_mutex_create(void) {
    KMutex *m = static_cast<KMutex *>(btkit_alloc(sizeof(KMutex)));
    kmutex_init(m);
    return m;
}
void bsp_mutex_destroy(void *mutex) {
    kmutex_destroy(static_cast<KMutex *>(mutex));
    btkit_free(mutex);
}
void bsp_mutex_lock(void *mutex) { kmutex_lock(static_cast<KMutex *>(mutex)); }
void bsp_mutex_unlock(void *mutex) { kmutex_unlock(static_cast<KMutex *>(mutex)); }

void *bsp_sem_create(u32 count) {
    KSem *s = static_cast<KSem *>(btkit_alloc(sizeof(KSem)));
    ksem_init(s, count);
    return s;
}
void bsp_sem_destroy(void *sem) {
    ksem_destroy(static_cast<KSem *>(sem));
    btkit_free(sem);
}
void bsp_sem_acquire(void *sem) {
    if (!ksem_wait(static_cast<KSem *>(sem))) {
        fatal(0, 0, SYS_HERE());
    }
}
void bsp_sem_release(void *sem) { ksem_post(static_cast<KSem *>(sem)); }
int bsp_sem_acquire_timed(void *sem, u32 ms) {
    return ksem_timed_wait(static_cast<KSem *>(sem), kclock_ticks() + ms / KCLOCK_TICK_MS) ? 0
                                                                                          : -1;
}

void bt_port_set_priorities(u32 uart_thread, u32 other_threads) {
    g_uart_priority = uart_thread;
    g_other_priority = other_threads;
}

u32 bt_port_thread_priority(const char *name) {
    return name != nullptr && std::strcmp(name, "UartReceiveThread") == 0 ? g_uart_priority
                                                                          : g_other_priority;
}

void *bsp_thread_create(void *arg, const char *name, u32 stack_bytes) {
    auto *r = static_cast<BtThreadRecord *>(btkit_alloc(BT_THREAD_RECORD_BYTES));
    std::memset(r, 0, BT_THREAD_RECORD_BYTES);
    const u32 board_bytes = stack_bytes == 0 ? BT_THREAD_DEFAULT_STACK : stack_bytes;
    r->stack_bytes = static_cast<u32>(KSTACK_BYTES(board_bytes));
    r->stack = btkit_alloc(r->stack_bytes);
    kthread_create(&r->thread, bt_port_thread_priority(name), thread_entry,
                   reinterpret_cast<uintptr_t>(arg), name, r->stack, r->stack_bytes);
    r->handle = &r->thread;
    kthread_resume(&r->thread);
    return r;
}

void bsp_thread_destroy(void *thread) {
    auto *r = static_cast<BtThreadRecord *>(thread);
    if (!kthread_delete(&r->thread)) {
        fatal(0, 0, SYS_HERE());
    }
    if (r->stack == nullptr) {
        fatal(0, 1, SYS_HERE());
    }
    btkit_free(r->stack);
    btkit_free(r);
}

void bsp_thread_exit(void) { kthread_exit(); }
void bsp_thread_yield(void) { kthread_yield(); }
void *bsp_thread_self(void) { return kthread_self(); }
void bsp_sleep_ms(u32 ms) { kthread_delay(ms / KCLOCK_TICK_MS); }
u32 bsp_time_ms(void) { return static_cast<u32>(kclock_ticks() * KCLOCK_TICK_MS); }

void bt_port_install_os(void) { btkit_install_os(&kOsOps); }

// ---------------------------------------------------------------------------------------------
// Settings.

void bt_cfg_init(void) {
    g_save_hook = bt_cfg_save;
    g_load_hook = nullptr;
    nvdefer_register(bt_cfg_flush);
    if (nvdefer_spaced_read(&g_nv, g_image) == 0) {
        std::memset(g_image, 0, BT_SETTINGS_ITEM_BYTES);
        return;
    }
    const u32 length = be32_get(g_image);
    if (length > BT_SETTINGS_MAX) {
        evlog_record(BT_EVLOG_CFG_STORED_TOO_LONG, SYS_HERE(), length, 0);
        std::memset(g_image, 0, BT_SETTINGS_ITEM_BYTES);
        nvdefer_spaced_write(&g_nv, g_image);
        return;
    }
    if (length != 0) {
        g_load_hook = bt_cfg_load;
    }
}

int bt_cfg_save(const char *text, u32 length) {
    if (length > BT_SETTINGS_MAX) {
        evlog_record(BT_EVLOG_CFG_SAVE_TOO_LONG, SYS_HERE(), length, 0);
        return 0;
    }
    if (!nv_begin()) {
        return 0;  // the store is not loaded: nothing is kept
    }
    std::memset(g_image, 0, BT_SETTINGS_ITEM_BYTES);
    be32_put(g_image, length);
    std::memcpy(g_image + 4, text, length);
    nvdefer_spaced_write(&g_nv, g_image);  // nothing when the item already holds it
    nv_end(nullptr);
    if (g_load_hook == nullptr) {
        g_load_hook = bt_cfg_load;
    }
    return 1;
}

u32 bt_cfg_load(char *buffer) {
    // The RAM image holds what the kit saved last, even a change not yet on flash.
    const u32 length = be32_get(g_image);
    if (length == 0 || length > BT_SETTINGS_MAX) {
        return 0;
    }
    std::memcpy(buffer, g_image + 4, length);
    return length;
}

void bt_cfg_flush(void) { nvdefer_spaced_flush(&g_nv); }

bool bt_cfg_has_load_hook(void) { return g_load_hook != nullptr; }
bool bt_cfg_has_save_hook(void) { return g_save_hook != nullptr; }

void bt_cfg_reset_for_tests(void) {
    std::memset(g_image, 0, sizeof g_image);
    g_save_hook = nullptr;
    g_load_hook = nullptr;
    g_nv = NvSpacedItem{BT_NV_SETTINGS, BT_SETTINGS_ITEM_BYTES, g_held, TASK_BLUETOOTH_MAIN};
}

// ---------------------------------------------------------------------------------------------
// Kit start.

u32 bt_kit_start(const BtKitParameters *parameters, BtKitEventFn app, BtKitExceptionFn exception,
                 int (*chip_config)(void), u32 *handle_out) {
    g_chip_config = chip_config;
    btkit_install_chip_config(chip_config_adapter);
    btkit_set_defaults(BT_KIT_DEFAULTS);
    btkit_install_settings(g_save_hook != nullptr ? save_adapter : nullptr,
                           g_load_hook != nullptr ? load_adapter : nullptr);
    return btkit_init(parameters, false, app, exception, handle_out, false);
}
