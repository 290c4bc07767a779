// bluetooth/bt_port.h: the port layer under the Bluetooth kit (platform/btkit/btkit.h): the
// operating-system services it runs on, the persistence of its settings text in NV item 17, and
// the kit's start.
//
// Settings store, NV item 17 (1,504 bytes): u32 length 0..1,500 (big-endian), then the text. The
// text may hold the kit's link keys in the clear: no console line, trace or event ever prints
// it (traces print its length). Writes go to flash only on a change and at most once a minute;
// a change held back is written when the minute is over (in the BLUETOOTH_MAIN task) or at
// power-down (bt_cfg_flush, registered with the deferred NV writers), whichever comes first.
//
// Calls: the OS services from the kit's threads and the BLUETOOTH_MAIN task; bt_cfg_init in the
// start sequence (task 10); bt_cfg_save and bt_cfg_load from the kit's threads; bt_kit_start in
// task 12.
#pragma once
#include "platform/btkit/btkit.h"
#include "platform/types.h"

constexpr u32 BT_NV_SETTINGS = 17;
constexpr u32 BT_SETTINGS_ITEM_BYTES = 1504;
constexpr u32 BT_SETTINGS_MAX = BTKIT_SETTINGS_MAX;
constexpr u32 BT_THREAD_RECORD_BYTES = 256;
constexpr u32 BT_THREAD_DEFAULT_STACK = 8192;
constexpr u32 BT_UART_THREAD_PRIORITY = 4;
constexpr u32 BT_KIT_THREAD_PRIORITY = 28;
constexpr u32 BT_DEFAULT_SETTINGS = 13;

// Event lines.
enum : s32 {
    BT_EVLOG_CFG_STORED_TOO_LONG = 77,  // NV item 17 held a length above 1,500 (length, 0)
    BT_EVLOG_CFG_SAVE_TOO_LONG = 112,   // the kit handed a text above 1,500 bytes (length, 0)
};

// Operating-system services (the kit's porting table).
void *bsp_mutex_create(void);
void bsp_mutex_destroy(void *mutex);
void bsp_mutex_lock(void *mutex);
void bsp_mutex_unlock(void *mutex);
void *bsp_sem_create(u32 count);
void bsp_sem_destroy(void *sem);
void bsp_sem_acquire(void *sem);         // a broken wait is fatal
void bsp_sem_release(void *sem);
int bsp_sem_acquire_timed(void *sem, u32 ms);  // 0 acquired, -1 timed out (ms / 10 ticks)
void *bsp_thread_create(void *arg, const char *name, u32 stack_bytes);
void bsp_thread_destroy(void *thread);   // the thread must have ended
void bsp_thread_exit(void);
void bsp_thread_yield(void);
void *bsp_thread_self(void);
void bsp_sleep_ms(u32 ms);               // ms / 10 ticks, truncated
u32 bsp_time_ms(void);                   // the kernel clock in ms, steps of 10
// The thread priorities (set by the service interface before every start).
void bt_port_set_priorities(u32 uart_thread, u32 other_threads);
// The priority a kit thread of this name gets.
u32 bt_port_thread_priority(const char *name);
void bt_port_install_os(void);

// Settings.
void bt_cfg_init(void);
int bt_cfg_save(const char *text, u32 length);
u32 bt_cfg_load(char *buffer);
void bt_cfg_flush(void);  // writes a held-back change (inside the caller's NV session or its own)
bool bt_cfg_has_load_hook(void);
bool bt_cfg_has_save_hook(void);

// The default settings handed to the kit (BT_DEFAULT_SETTINGS texts, the last "ConfigEnd").
extern const char *const BT_KIT_DEFAULTS[BT_DEFAULT_SETTINGS + 1];

// Starts the kit: stores the configuration callback, gives the kit the defaults and the settings
// adapters whose hooks are set now, and answers btkit_init's result.
u32 bt_kit_start(const BtKitParameters *parameters, BtKitEventFn app, BtKitExceptionFn exception,
                 int (*chip_config)(void), u32 *handle_out);

// For tests: back to the reset state (no hooks, empty image, no write held).
void bt_cfg_reset_for_tests(void);
