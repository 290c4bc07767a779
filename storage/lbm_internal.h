// storage/lbm_internal.h: what the block manager's two halves share: the flash space and its
// mount (storage/lbm.cpp) and the volumes with their versions, transactions and buffers
// (storage/lbm_volume.cpp). Not for other components.
#pragma once
#include "platform/types.h"
#include "storage/lbm.h"

// LBM states.
enum : u32 {
    LBM_STATE_UNMOUNTED = 0,
    LBM_STATE_MOUNTING = 1,
    LBM_STATE_MOUNTED = 2,
    LBM_STATE_SYNCING = 3,
};
u32 lbm_state(void);
void lbm_set_state(u32 state);

// Mapping entries (u16, one per logical block in each version).
constexpr u16 LBM_ENTRY_BUFFER = 0x4000;     // 0x4000 | buffer number: in RAM
constexpr u16 LBM_ENTRY_ABSENT = 0x8000;     // 0x8000..0xBFFF: absent, reads as 0xFF bytes
constexpr u16 LBM_ENTRY_INHERITED = 0xC000;  // 0xC000..0xFFFF: as in the neighbouring version
constexpr u16 LBM_ENTRY_FROM_OLDER = 0x2000; // of an inherited entry: the next older version
constexpr u16 LBM_ENTRY_FIRST = 0xA000;      // every entry of a volume's first version
constexpr u16 LBM_ENTRY_DERIVED = 0xE000;    // a new transaction's entries: from the older one

constexpr bool lbm_entry_is_page(u16 e) { return e < LBM_ENTRY_BUFFER; }
constexpr bool lbm_entry_is_buffer(u16 e) { return (e & 0xC000) == LBM_ENTRY_BUFFER; }
constexpr bool lbm_entry_is_absent(u16 e) { return (e & 0xC000) == LBM_ENTRY_ABSENT; }
constexpr bool lbm_entry_is_inherited(u16 e) { return e >= LBM_ENTRY_INHERITED; }
constexpr u16 lbm_entry_make(u32 block, u32 page) { return static_cast<u16>(block << 8 | page); }
constexpr u32 lbm_entry_block(u16 e) { return (e >> 8) & 0x3F; }
constexpr u32 lbm_entry_page(u16 e) { return e & 0xFF; }

constexpr u32 LBM_NO_BLOCK = LBM_ERASE_BLOCKS;

// The volume layer, for the space and the mount.
void lbm_volumes_init(void);          // every volume gets its empty first version
u16 *lbm_mount_entries(u32 volume);   // that version's entries, mapped by the mount scan
void lbm_volumes_resume(void);        // the space work ended: pending write-back goes on
u32 lbm_writeback_in_flight(void);    // volumes with a write-back step in flight
// Garbage collection copied the page of (volume, block) in status from -> to: the mapping that
// names from (the newest version on flash for a valid page, the version being written for a
// written one, or the buffer that holds the block) names to from now on; fatal when none does.
void lbm_remap_page(u32 volume, u32 block, u8 status, u16 from, u16 to);
void lbm_volume_stats(LbmStats *stats);

// The space, for the volume layer.
u32 lbm_space_free_pages(void);
// A step of a volume ended: a blocked choice of the write block is tried again.
void lbm_space_step_ended(void);

// Posts function(payload copy of size bytes) to the DATABASE task.
void lbm_post(void (*function)(void *), const void *payload, u32 size);
