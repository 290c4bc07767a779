// system/startup.h: the system's start routine, the start-up thread and the start-up work of
// the three storage tasks.
//
// sys_user_start runs once per boot, in the controller's context after the kernel and the
// board's devices are up and before the scheduler starts: it brings up the heap, the clock, the
// flash drivers, the boot arguments, the RAM that survives restarts, the timers and the board
// services, and creates the start-up thread (priority STARTUP_PRIORITY). That thread
// (tasks_start) creates the fifteen tasks, resumes them one at a time in index order so that
// their init hooks run strictly one after the other, each in its own task, closes the start-up
// NV session and releases all fifteen together under the scheduler lock. DATABASE and
// FILESYSTEM release themselves inside their init hooks, so they already serve deferred calls
// while the later hooks run. The start-up thread then ends; a timer reclaims it 100 ms later.
#pragma once
#include "platform/hw/board.h"
#include "platform/types.h"
#include "runtime/message.h"

constexpr u32 STARTUP_PRIORITY = 30;
constexpr u32 STARTUP_STACK_BOARD_BYTES = 8704;
constexpr u32 STARTUP_CLEANUP_MS = 100;
// The RAM-initialised byte at the bottom of the kept RAM: 0 after power-up, 1 once the RAM
// block that survives restarts has been cleared.
constexpr u32 STARTUP_RAM_INIT_BYTE_ADDR = BOARD_RAM_BASE + 0x204;
constexpr MessageId STARTUP_MSG_UI_NOTIFY = 0x1C00;   // to UIMMI_ENGINE, in place of the UI start
constexpr u32 STARTUP_UI_NOTIFY_BYTES = 28;
constexpr MessageId STARTUP_MSG_UI_START = 0x7805;    // to UILOW: start the user interface

void sys_user_start(void);

// The start-up thread's body; block is the heap block holding its stack and thread object.
void tasks_start(uintptr_t block);

// Init hooks of the storage tasks and FS_CLIENT (task table), and FS_CLIENT's handler.
void database_task_init(void);
void filesystem_task_init(void);
void fsclient_task_init(void);
void fsclient_handle_message(TaskMessage *message);

// FS_CLIENT's deferred start-up steps after the release.
void fsclient_start_services(void *unused);
void fsclient_start_ui(void *unused);

// Sends UIMMI_ENGINE the start-up notice 0x1C00 with code in place of the UI's normal start.
void startup_notify_ui(u32 code);
