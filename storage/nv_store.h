// storage/nv_store.h: the non-volatile item store: 112 numbered items of fixed size with
// defaults, kept in RAM and persisted as one image in block-manager volume 4.
//
// Items are read at any time. They are changed inside sessions, which nest across all tasks:
// nv_begin opens one (only once the store is loaded), nv_end closes it. When the outermost
// session closes after a change, the whole store is written back as one block-manager
// transaction, so after a power loss either the old or the new image is found. The write goes
// through the block manager's buffers, and a buffer whose bytes did not change stays clean:
// only the 512-byte blocks that differ from the stored image are programmed.
//
// Calls: nv_load once, from the DATABASE task's init hook. nv_begin, nv_end, nv_read, nv_write,
// nv_invalidate, nv_reset_items, nv_reset_db_items and nv_set_db_reset from any task (nv_begin
// and nv_end also from the start-up thread under the scheduler lock); never from an ISR. Saving
// runs in the DATABASE task (task 1); completion functions run there.
// Misuse is fatal: an item number above 111, a length other than the item's, a change or
// nv_end without an open session, a completion record queued twice, a load in the wrong state.
#pragma once
#include "platform/types.h"

constexpr u32 NV_ITEM_COUNT = 112;
constexpr u32 NV_VOLUME = 4;  // the block-manager volume of the image

// Items whose role is the store's own business or the board layer's.
constexpr u32 NV_ITEM_RADIO_INHIBIT = 32;       // 8 bytes
constexpr u32 NV_ITEM_DISPLAY_LEVEL = 44;       // 1 byte
constexpr u32 NV_ITEM_OUTPUT_LINE_LEVELS = 47;  // 84 bytes: 21 x u32

// Attribute bits of an item.
enum : u8 {
    NV_ATTR_BUILD_BOUND = 0x01,  // the stored value is dropped when the build name changed
    NV_ATTR_DB_RESET = 0x02,     // reset by nv_reset_db_items (set by nv_set_db_reset)
    NV_ATTR_KEEP = 0x04,         // survives nv_reset_items and a load with reset
    NV_ATTR_MARK = 0x08,         // carried only
};

// Event lines.
enum : s32 {
    NV_EVLOG_SAVE_NO_SPACE = 584,  // a save's buffer was refused for lack of flash space (block, 0)
};

// What a save reports in its completion records.
enum : int {
    NV_SAVED = 0,          // the changes are on flash
    NV_SAVE_NO_SPACE = 1,  // the flash had no room: nothing was written; the changes stay in RAM
                           // and the next outermost close tries again
};

// A completion record, owned by the caller of nv_end (kept until function runs). function runs
// in task 1 once the save that holds the session's changes is on flash, or once it failed;
// result says which.
struct NvCompletion {
    NvCompletion *next;  // the store's link while queued
    void *argument;
    void (*function)(NvCompletion *record, void *argument);
    int result;  // set before function runs
};

// The load at start: reads the image from volume 4 into the working copies. reset (the boot
// flag B) keeps only the items with NV_ATTR_KEEP and writes the store back at once. A damaged or
// foreign image (wrong format, bad checksum, no end record, a record past the volume's end)
// leaves every item at its default; the next save replaces it.
void nv_load(bool reset);

// true when the store is loaded; only then is a session open, and the caller must close it.
bool nv_begin(void);
// Closes a session; completion (kept, may be null) is queued for the save that follows.
void nv_end(NvCompletion *completion);

// Copies the item's working value into dest (length bytes, the item's size) and returns 1 when
// the store is loaded and the value is valid; otherwise copies its default and returns 0.
int nv_read(u32 item, void *dest, u32 length);
// The default of an item whose owner holds it in RAM (items 49, 50, 57, 97 and 99; zeros until
// set): the owner sets it at its start, and the item reads it whenever it holds no valid value
// of its own. Any other item, or a length other than the item's, is fatal.
void nv_set_owner_default(u32 item, const void *value, u32 length);
// Inside a session: the item's new value (length bytes, its size). The store becomes dirty even
// when the bytes are the same.
void nv_write(u32 item, const void *data, u32 length);
// true when the store is loaded and the item holds a valid value equal to data (length bytes,
// the item's size).
bool nv_holds(u32 item, const void *data, u32 length);
// Inside a session: nv_write only when the item holds no valid value or a different one (an
// unchanged value costs no flash write); true when it wrote.
inline bool nv_write_changed(u32 item, const void *data, u32 length) {
    if (nv_holds(item, data, length)) {
        return false;
    }
    nv_write(item, data, length);
    return true;
}
// Inside a session: the item reads its default from now on.
void nv_invalidate(u32 item);
// Inside a session: every item without NV_ATTR_KEEP reads its default.
void nv_reset_items(void);
// Inside a session: every item with NV_ATTR_DB_RESET reads its default.
void nv_reset_db_items(void);
// Sets or clears NV_ATTR_DB_RESET of an item (the key store's choice at run time).
void nv_set_db_reset(u32 item, bool on);

// The item's size in bytes and attributes (0 for an item above 111).
u32 nv_item_length(u32 item);
u8 nv_item_attributes(u32 item);

// ---------------------------------------------------------------------------------------------
// For tests: the image codec without the block manager.

// Reads length bytes at offset of a 512-byte block of the image into dest.
using NvImageReadFn = void (*)(void *context, u32 block, u32 offset, u32 length, void *dest);
// nv_load, reading the image through read instead of volume 4 (the session it opens is closed
// without a save). The store must be unloaded as for nv_load.
void nv_test_load_from(bool reset, NvImageReadFn read, void *context);
// Serialises the working values as a save would, into image (128 x 512 bytes, filled with 0xFF
// first); returns the number of blocks used.
u32 nv_test_encode(u8 *image);
// true while a save is in progress or queued.
bool nv_test_saving(void);
// Back to the state before the load (no save may be in progress), so another load can follow.
void nv_test_unload(void);
