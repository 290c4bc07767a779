// features/status_store.h: the status store: the status entry the user chose for the current
// profile. Entries are the first code table of database 1 (record 0xD0: code, network key, name
// item), a network naming its entries by its key (field 0x1154D).
//
// Calls: the PERS task only.
#pragma once
#include "platform/types.h"

constexpr u32 STATUS_STORE_FIELD_CODE = 0x1D000;
constexpr u32 STATUS_STORE_FIELD_KEY = 0x1D001;
constexpr u32 STATUS_STORE_FIELD_NAME = 0x1D002;
constexpr u32 STATUS_STORE_FIELD_NET_KEY = 0x1154D;
constexpr u16 STATUS_STORE_NONE = 0xFFFF;

// Loads the store of a profile (a network index): a chosen entry that is not one of the
// profile's is dropped.
void status_store_select_profile(u16 profile);
// Chooses an entry of the current profile; an entry outside the table or of another profile is
// refused (0).
u32 status_store_select_entry(u16 entry);
// The chosen entry (STATUS_STORE_NONE when none) and its code (0 when none).
u16 status_store_entry(void);
u16 status_store_value(void);
// The chosen entry's text (its name item's text) into buffer, terminated; the length.
u32 status_store_text(char *buffer, u32 size);
// Tests and restart: no profile, no entry.
void status_store_reset(void);
