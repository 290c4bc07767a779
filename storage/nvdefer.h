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
// A spaced item (NvSpacedItem) is the common form of such a writer's item: written only on a
// change and at most once a minute; a change inside the minute is held and goes to flash with the
// next write after the minute, or when the owner's registered flush calls nvdefer_spaced_flush.
//
// Calls: nvdefer_register from any task (under the scheduler lock); nvdefer_flush_all from the
// writers' task. Registering a function twice keeps one entry; more than NVDEFER_MAX writers is
// fatal (the set of writers is fixed by the build). A spaced item from its owner's task only.
#pragma once
#include "platform/types.h"

constexpr u32 NVDEFER_MAX = 40;

using NvDeferFlushFn = void (*)(void);

void nvdefer_register(NvDeferFlushFn flush);
// Writes what every registered writer still holds; answers how many writers were called.
u32 nvdefer_flush_all(void);

constexpr u64 NVDEFER_SPACING_MS = 60000;
constexpr u32 NVDEFER_SPACED_MAX_BYTES = 512;

struct NvSpacedItem {
    u32 item;
    u32 length;  // 1..NVDEFER_SPACED_MAX_BYTES (above: fatal (length, item))
    u8 *held;    // the owner's buffer of length bytes: the value still to write
    bool pending;
    bool written;  // written once since the start: the next write waits for the spacing
    u64 last_ms;
};

// Takes value (length bytes) as the item's new value: nothing when it equals what NV holds and
// nothing is held; otherwise it is held and written at once unless the last write was less than
// NVDEFER_SPACING_MS ago.
void nvdefer_spaced_write(NvSpacedItem *s, const u8 *value);
// Writes the held value, if any (an NV session that cannot open yet keeps it held).
void nvdefer_spaced_flush(NvSpacedItem *s);

// For tests: the number of registered writers; back to none.
u32 nvdefer_count(void);
void nvdefer_reset_for_tests(void);

// A spaced item too large for NvSpacedItem: its owner writes it itself. nvdefer_held_changed
// says the owner's value changed: write runs at once when the item's last write is a minute old
// (or it was not written since the start), else when the minute is over (a deferred call in the
// owner's task) or at the owner's flush (nvdefer_held_flush, from its registered flush). write
// opens its own NV session and answers false when the store cannot take it yet (kept held).
struct NvHeldItem {
    bool (*write)(void);
    u32 task;  // the owner's task: the timer's write runs there
    bool held;
    bool written;
    u64 last_ms;
    struct Timer *timer;
};
void nvdefer_held_changed(NvHeldItem *h);
void nvdefer_held_flush(NvHeldItem *h);
