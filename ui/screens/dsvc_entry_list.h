// ui/screens/dsvc_entry_list.h: the list providers over the two stores of data-service entries
// that packet data keeps in NV items: list 0x3C (kind 60) over the 30-entry store (NV item 83)
// and list 0x3D (kind 61) over the 10-entry store (NV item 84). Cursor c shows store entry
// count - 1 - c, so cursor 0 is the entry stored last. A refresh message of the list's own
// (0x2C5A for 0x3C, 0x2C5B for 0x3D) takes the store's count again and moves a cursor past the
// new last entry onto it.
//
// An entry's text is its name (at most 32 characters in 0x3D, half the buffer in 0x3C), a line
// feed and the identity name the store's lookup gives for the entry's key and number (in 0x3D the
// second lookup when the entry's first flag is set), or its number in decimal when that name is
// empty (only the second text when the entry has no name); its id the entry's
// attribute word with its flag bits in bits 23-16 (0x3D: the first flag, 0x08 for number 0, 0x10
// for the second flag; 0x3C: the first flag, 0x04 for the second flag).
//
// Calls: the PERS task only.
#pragma once
#include "platform/types.h"
#include "ui/screens/list_view.h"

constexpr u32 DSVC_LIST_30 = 0x3C;
constexpr u32 DSVC_LIST_10 = 0x3D;
constexpr MessageId DSVC_LIST_30_REFRESH = 0x2C5A;
constexpr MessageId DSVC_LIST_10_REFRESH = 0x2C5B;

struct DsvcEntryList {
    u16 cursor;
    u16 first;  // 0
    u16 last;   // count - 1
    u16 count;
    u32 list_id;
};
constexpr u32 DSVC_NAME_MAX = 160;  // an entry's name bytes

// The stores' readers (packet data's), registered by the start-up wiring: the entry count, and
// one entry's name, number, key, two flags and attribute word by store index (the name cut to
// size - 1 characters; 0 when the index is past the count). Without them both stores read empty.
// The identity-name lookups give the name for an entry's key and number (at most size - 1
// characters, terminated; empty when none); second selects the second lookup. Without one the
// name is empty.
struct DsvcStoreOps {
    u16 (*count)(void);
    u32 (*read)(u16 index, u32 size, char *name, u32 *number, u16 *key, u8 *flag1, u8 *flag2,
                u16 *attributes);
    void (*identity_name)(u16 key, u32 number, u8 second, char *out, u32 size);
};
constexpr u32 DSVC_IDENTITY_NAME_BYTES = 33;  // 32 characters and the end
void dsvc_entry_list_set_stores(const DsvcStoreOps *list_30, const DsvcStoreOps *list_10);

// Creates the provider of list 0x3C or 0x3D and attaches it to the view slot; any other list id
// is fatal (the list kinds name only these two).
void dsvc_entry_list_create(u8 slot, u32 list_id, u8 node, u8 sub, u8 wrap);
extern const ListProvider DSVC_ENTRY_LIST_OPS;
