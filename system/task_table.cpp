// system/task_table.cpp: the fixed table of the system's fifteen tasks: names, stacks,
// priorities, mailboxes and init hooks, the board's figures scaled for the host.
#include "runtime/task.h"

#include "board/hal.h"
#include "board/iohi.h"
#include "board/iolo.h"
#include "bluetooth/bt_task.h"
#include "callctl/cp_task.h"
#include "runtime/wdog.h"
#include "services/pers_task.h"
#include "system/startup.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_low.h"
#include "ui/engine/uisvc_display.h"

namespace {

TaskThread g_threads[TASK_COUNT];

// The engine's start on the board: the display is started and described first (the engine's own
// start, run alone by its tests, leaves the board's display alone).
void uimmi_engine_start(void) {
    uisvc_display_init();
    ui_engine_init();
}

// Stacks, board bytes times KSTACK_HOST_FACTOR.
alignas(16) u8 g_stack_wdog[KSTACK_BYTES(5632)];
alignas(16) u8 g_stack_database[KSTACK_BYTES(6656)];
alignas(16) u8 g_stack_filesystem[KSTACK_BYTES(12800)];
alignas(16) u8 g_stack_fs_client[KSTACK_BYTES(12800)];
alignas(16) u8 g_stack_io_hi[KSTACK_BYTES(16896)];
alignas(16) u8 g_stack_io_lo_hp[KSTACK_BYTES(6656)];
alignas(16) u8 g_stack_cp[KSTACK_BYTES(12800)];
alignas(16) u8 g_stack_uilow[KSTACK_BYTES(8704)];
alignas(16) u8 g_stack_uimmi_engine[KSTACK_BYTES(8704)];
alignas(16) u8 g_stack_hal[KSTACK_BYTES(8704)];
alignas(16) u8 g_stack_siscm[KSTACK_BYTES(6656)];
alignas(16) u8 g_stack_pers[KSTACK_BYTES(12800)];
alignas(16) u8 g_stack_bluetooth[KSTACK_BYTES(12800)];
alignas(16) u8 g_stack_periodic[KSTACK_BYTES(8704)];
alignas(16) u8 g_stack_busy_bee[KSTACK_BYTES(5632)];

// Mailboxes, board units times MBOX_HOST_FACTOR.
u64 g_mbox_database[MBOX_HOST_UNITS(131)];
u64 g_mbox_filesystem[MBOX_HOST_UNITS(401)];
u64 g_mbox_fs_client[MBOX_HOST_UNITS(1553)];
u64 g_mbox_io_hi[MBOX_HOST_UNITS(401)];
u64 g_mbox_cp[MBOX_HOST_UNITS(401)];
u64 g_mbox_uilow[MBOX_HOST_UNITS(3638)];
u64 g_mbox_uimmi_engine[MBOX_HOST_UNITS(3638)];
u64 g_mbox_hal[MBOX_HOST_UNITS(401)];
u64 g_mbox_siscm[MBOX_HOST_UNITS(401)];
u64 g_mbox_pers[MBOX_HOST_UNITS(3638)];
u64 g_mbox_bluetooth[MBOX_HOST_UNITS(401)];
u64 g_mbox_busy_bee[MBOX_HOST_UNITS(131)];

template <size_t N>
constexpr u16 units_of(const u64 (&)[N]) {
    return static_cast<u16>(N);
}

}  // namespace

#define TASK_STACK(s) static_cast<void *>(s), static_cast<u32>(sizeof(s))
#define TASK_MBOX(m) m, units_of(m)

// clang-format off
const TaskTableEntry kTaskTable[TASK_COUNT] = {
    //  name                       stack                           prio  limits (ms)               mailbox                        init hook                 stop     thread
    {"WDOG task",                  TASK_STACK(g_stack_wdog),          2, {0, 0, 0},                nullptr, 0,                    wdog_task_init,           nullptr, &g_threads[0]},
    {"DATABASE task",              TASK_STACK(g_stack_database),     29, {30000, 30000, 15000},    TASK_MBOX(g_mbox_database),    database_task_init,       nullptr, &g_threads[1]},
    {"FILESYSTEM task",            TASK_STACK(g_stack_filesystem),   27, {15000, 10000, 5000},     TASK_MBOX(g_mbox_filesystem),  filesystem_task_init,     nullptr, &g_threads[2]},
    {"FS_CLIENT task",             TASK_STACK(g_stack_fs_client),    28, {10000, 10000, 500},      TASK_MBOX(g_mbox_fs_client),   fsclient_task_init,       nullptr, &g_threads[3]},
    {"IO_HI task",                 TASK_STACK(g_stack_io_hi),         3, {500, 300, 250},          TASK_MBOX(g_mbox_io_hi),       iohi_task_start,          nullptr, &g_threads[4]},
    {"IO_LO_HP task",              TASK_STACK(g_stack_io_lo_hp),     25, {0, 0, 0},                nullptr, 0,                    iolo_task_start,          nullptr, &g_threads[5]},
    {"CP task",                    TASK_STACK(g_stack_cp),           12, {500, 300, 250},          TASK_MBOX(g_mbox_cp),          cp_task_start,             nullptr, &g_threads[6]},
    {"UILOW task",                 TASK_STACK(g_stack_uilow),        21, {1500, 300, 750},         TASK_MBOX(g_mbox_uilow),       ui_low_init,              nullptr, &g_threads[7]},
    {"UIMMI_ENGINE task",          TASK_STACK(g_stack_uimmi_engine), 23, {1000, 300, 1000},        TASK_MBOX(g_mbox_uimmi_engine), uimmi_engine_start,          nullptr, &g_threads[8]},
    {"HAL task",                   TASK_STACK(g_stack_hal),          20, {1500, 300, 750},         TASK_MBOX(g_mbox_hal),         hal_task_start,           nullptr, &g_threads[9]},
    {"SISCM_LOW_LATENCY task",     TASK_STACK(g_stack_siscm),        14, {500, 300, 250},          TASK_MBOX(g_mbox_siscm),       nullptr,                  nullptr, &g_threads[10]},
    {"PERS task",                  TASK_STACK(g_stack_pers),         16, {6000, 5000, 5000},       TASK_MBOX(g_mbox_pers),        pers_init,           nullptr, &g_threads[11]},
    {"BLUETOOTH_MAIN task",        TASK_STACK(g_stack_bluetooth),    15, {10000, 2000, 10000},     TASK_MBOX(g_mbox_bluetooth),   bt_task_init,             nullptr, &g_threads[12]},
    {"PERIODIC_INDICATOR task",    TASK_STACK(g_stack_periodic),     24, {0, 0, 0},                nullptr, 0,                    iohi_periodic_task_start, nullptr, &g_threads[13]},
    {"BUSY_BEE task",              TASK_STACK(g_stack_busy_bee),     26, {1000, 300, 400},         TASK_MBOX(g_mbox_busy_bee),    nullptr,                  nullptr, &g_threads[14]},
};
// clang-format on

#undef TASK_STACK
#undef TASK_MBOX
