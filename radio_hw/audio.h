// radio_hw/audio.h: the store of small records loaded at start-up (the serial command interface
// and the mode selection keep theirs here): four slots of at most 72 bytes, each with a kind and
// an id.
//
// Calls: any task at start-up, before the tasks that read the store run.
#pragma once
#include "platform/types.h"

constexpr u32 RECSTORE_SLOTS = 4;
constexpr u32 RECSTORE_RECORD_MAX = 72;

// Empties every slot.
void recstore_init(void);
// Stores len bytes (1 to 72) of data as the record id of the kind: in the first used slot that
// holds id, else in the last free slot. 1 when stored, 0 when all four slots hold other ids. A
// length of 0 or above 72 is fatal (a caller's own constant).
int recstore_put(u32 kind, u32 id, const void *data, u32 len);
// Copies the record id to out (at least 72 bytes) and returns its length; a missing id is fatal.
u32 recstore_get(u32 id, u8 *out);
// 1 with the id of the first used record of kind 1 and length 16; 0 with id 0 when none.
int recstore_find_kind1_16(u32 *id);
// 1 when a used record has kind 1 or 2.
int recstore_has_kind12(void);
// 0 when a used record of kind 1 or 2 is empty (all bytes zero), else 1.
int recstore_all_valid(void);
// Whether a record id is stored (for tests and the diagnostics): its length, or 0.
u32 recstore_length(u32 id);
