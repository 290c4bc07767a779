// storage/nvdefer.h: the registry of deferred NV writers. An owner that keeps a change of its NV
// items in RAM for a while (to spare the flash a write per change) registers the function that
// writes what it still holds; the power-down path walks the registry so that nothing a radio
// changed is lost when it is switched off.
//
// nvdefer_flush_all runs every registered flush in the caller's task, inside one outer NV
// session, so what they write goes to flash in one save (one block-manager transaction): after a
// power cut either all of it is there or none. A flush must therefore be callable from the task
// that flushes the registry: today every deferred writer belongs to the CP task, whose power-down
// handler does it.
//
// Calls: nvdefer_register from any task (under the scheduler lock); nvdefer_flush_all from the
// writers' task. Registering a function twice keeps one entry; more than NVDEFER_MAX writers is
// fatal (the set of writers is fixed by the build).
#pragma once
#include "platform/types.h"

constexpr u32 NVDEFER_MAX = 8;

using NvDeferFlushFn = void (*)(void);

void nvdefer_register(NvDeferFlushFn flush);
// Writes what every registered writer still holds; answers how many writers were called.
u32 nvdefer_flush_all(void);

// For tests: the number of registered writers; back to none.
u32 nvdefer_count(void);
void nvdefer_reset_for_tests(void);
