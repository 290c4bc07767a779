// bluetooth/btlist.h: the Bluetooth device list (found, paired and connected devices) and the
// address and name texts.
//
// Address (u64): bits 0..47 the Bluetooth address; bit 48 a low-energy device; bits 49 and 50
// its address type (0 "PA", 1 "RA", 2 "PI", 3 "SI", the prefix of the formatted address).
//
// The list holds at most 20 BtDevice records in one checked-heap block; entries are appended
// only (the application rebuilds the list). A device is linked when its link flag is set or it
// is a low-energy device; available when linked and not connected (state 0); it has audio when
// it is not low-energy and link-status byte 1 is not 0 or byte 0 has bit 0 set.
//
// Calls: the Bluetooth application's task (PERS) and the console's; no lock. An index out of
// range, a 21st entry, a missing block, a duplicate address and a search that must find its
// entry and does not are our own misuse: fatal.
#pragma once
#include "platform/types.h"

constexpr u32 BTLIST_MAX = 20;
constexpr u32 BT_NAME_BYTES = 33;
constexpr u32 BT_LINK_STATUS_BYTES = 5;
constexpr u32 BT_ADDR_TEXT_BYTES = 20;
constexpr u32 BT_ADDR_SHORT_BYTES = 7;
constexpr u64 BT_ADDR_LE = 1ULL << 48;
constexpr u8 BT_NAME_SUFFIX_MARK = 0x12;

struct BtDevice {
    u8 kind;
    u8 profiles;
    u8 state;
    u8 changed;
    u8 paired;
    u8 link_flag;
    u8 suffixed;
    u64 address;
    u8 link_status[BT_LINK_STATUS_BYTES];
    char name[BT_NAME_BYTES];
    u32 report_state;
};

// Lifetime and checks.
void btlist_create(void);
void btlist_destroy(void);
u32 btlist_check(void);
void btlist_add(u64 address, u8 kind, u8 profiles, u8 paired, u8 link_flag,
                const u8 *link_status, const char *name);
u32 btlist_count(void);
u32 btlist_is_empty(void);
u32 btlist_is_full(void);
BtDevice *btlist_at(u32 index);
bool btlist_exists(void);

// Entries.
u64 btdev_address(const BtDevice *d);
const char *btdev_name(const BtDevice *d);
void btdev_set_name(BtDevice *d, const char *name);
u8 btdev_kind(const BtDevice *d);
u8 btdev_state(const BtDevice *d);
u8 btdev_set_state(BtDevice *d, u8 state);  // the old state; clears changed
u8 btdev_paired(const BtDevice *d);
void btdev_set_paired(BtDevice *d, u8 flag);
void btdev_set_link_flag(BtDevice *d, u8 flag);
const u8 *btdev_link_status(const BtDevice *d);
void btdev_set_link_status(BtDevice *d, const u8 *status);
u32 btdev_is_le(const BtDevice *d);
u32 btdev_is_linked(const BtDevice *d);
u32 btdev_available(const BtDevice *d);
u32 btdev_has_audio(const BtDevice *d);
void btdev_name_add_suffix(BtDevice *d);
u64 btlist_address_at(u32 index);
void btlist_set_kind_at(u32 index, u8 kind);
u8 btlist_profiles_at(u32 index);
u8 btlist_state_at(u32 index);

// Searches.
BtDevice *btlist_find(u64 address);  // null when absent
u32 btlist_find_index(u64 address, u32 *index);
u32 btlist_set_state_by_address(u64 address, u8 state);
void btlist_set_paired_by_address(u64 address, u8 flag);
u8 btlist_state_by_address(u64 address);
const u8 *btlist_link_status_by_address(u64 address);
u32 btlist_has_name(const char *name);
void btlist_lookup_copy(u64 address, BtDevice *out, const BtDevice *fallback);
u8 btlist_first_connected(u64 *address);
u8 btlist_first_connected_of_type(u64 type, u64 *address);
u32 btlist_has_audio_at(u32 index);
u32 bt_headset_audio_any(void);
u32 btlist_count_available(void);
BtDevice *btlist_nth_available(u32 n);
u32 btlist_count_paired(void);
u32 btlist_paired_full(void);
BtDevice *btlist_nth_paired(u32 n);
u32 btlist_nth_paired_ptr(u32 n, BtDevice **out);
u32 btlist_swap_paired(u32 n);
void btlist_mark_all_kind1(void);
void btlist_clear_link_flags(void);
void btrep_count_inc(void);
u32 btrep_count(void);

// Victims, names, report walk.
s32 btlist_pick_paired_victim(void);  // index, -1 when none is paired
s32 btlist_pick_victim(void);
void btlist_disambiguate_names(void);
void btrep_begin(u8 flag, u8 enable);
u32 btrep_next(u32 *report_state, BtDevice *record);
void btrep_mark(u8 flag);
u32 btrep_advance(void);

// Texts.
void bt_addr_format(u64 address, char out[BT_ADDR_TEXT_BYTES]);
void bt_addr_format_short(u64 address, char out[BT_ADDR_SHORT_BYTES]);
void bt_name_copy(char dst[BT_NAME_BYTES], const char *src);
int bt_name_compare(const char *a, const char *b);
