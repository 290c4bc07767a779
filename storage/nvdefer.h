// storage/nvdefer.h: the registry of deferred NV writers. An owner that keeps a change of its NV
// items in RAM for a while (to spare the flash a write per change) registers the function that
// writes what it still holds; the power-down path walks the registry so that nothing a radio
// changed is lost when it is switched off.
//
// nvdefer_flush_all runs every registered flush in the caller's task, inside one outer NV
// session, so what they write goes to flash in one save (one block-manager transaction): after a
// power cut either all of it is there or none. A flush must therefore be callable from the task
// that flushes the registry (the CP task, at power-down).
//
// A spaced item (NvSpacedItem) is the common form of such a writer's item: written only on a
// change and at most once a minute. A change inside the minute is held; a one-shot timer posts
// its write to the owner's task when the minute is over, so it reaches the flash within a minute
// without waiting for another change. Reads of the item go through nvdefer_spaced_read, which
// answers the held value. The owner's registered flush calls nvdefer_spaced_flush at power-down.
// When the store cannot open a session (not loaded yet), the change stays held, one event is
// recorded (NVDEFER_EVLOG_SESSION_REFUSED), and the write is tried again when the timer next
// fires (a minute on) and at the power-down flush.
//
// Calls: nvdefer_register from any task (under the scheduler lock); nvdefer_flush_all from the
// writers' task. Registering a function twice keeps one entry; more than NVDEFER_MAX writers is
// fatal (the set of writers is fixed by the build). A spaced item from its owner's task, and its
// flush also from the power-down flush: the item's value and state change under the scheduler
// lock, so a flush in another task writes a whole value.
#pragma once
#include "platform/types.h"

constexpr u32 NVDEFER_MAX = 40;

using NvDeferFlushFn = void (*)(void);

void nvdefer_register(NvDeferFlushFn flush);
// Writes what every registered writer still holds; answers how many writers were called.
u32 nvdefer_flush_all(void);

constexpr u64 NVDEFER_SPACING_MS = 60000;
constexpr u32 NVDEFER_SPACED_MAX_BYTES = 5400;  // the largest NV item

// Event lines.
enum : s32 {
    // A held change found no NV session (the store is not loaded): it stays held and is tried
    // again (item, 0). Once per held change.
    NVDEFER_EVLOG_SESSION_REFUSED = 585,
};

struct Timer;
struct NvSpacedItem {
    u32 item;
    u32 length;  // the item's length, at most NVDEFER_SPACED_MAX_BYTES (above: fatal)
    u8 *held;    // the owner's buffer of length bytes: the value still to write
    u32 task;    // the owner's task: the write at the minute's end runs there
    bool pending = false;
    bool erase = false;    // the held change is an erase: the item reads its default
    bool written = false;  // written once since the start: the next write waits for the spacing
    bool refused = false;  // the held change met a refused session (recorded once)
    u64 last_ms = 0;
    Timer *timer = nullptr;
};

// Takes value (length bytes) as the item's new value: nothing when it equals the value the item
// will hold (the held one, else NV's); otherwise it is held and written at once unless the last
// write was less than NVDEFER_SPACING_MS ago, else when that minute is over.
void nvdefer_spaced_write(NvSpacedItem *s, const u8 *value);
// The same for an erase (the item reads its default afterwards): nothing when NV holds no value
// and nothing is held.
void nvdefer_spaced_erase(NvSpacedItem *s);
// The value the item will hold: the held change, else what NV holds (its default when none);
// answers 1 when that is a stored value, 0 for a default (a held erase included).
int nvdefer_spaced_read(const NvSpacedItem *s, u8 *out);
// Writes the held change, if any (an NV session that cannot open yet keeps it held).
void nvdefer_spaced_flush(NvSpacedItem *s);

// For tests: the number of registered writers; back to none.
u32 nvdefer_count(void);
void nvdefer_reset_for_tests(void);
// For tests: the item as at the start (nothing held, not written), its timer deleted.
void nvdefer_spaced_reset_for_tests(NvSpacedItem *s);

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
