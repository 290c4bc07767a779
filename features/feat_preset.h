// features/feat_preset.h: the network preset. A network may name a preset, a member of a named
// list that the radio selects by default for it (per-network fields 0x1154D key and 0x1154E
// group). The user's choice is kept in NV item 110 and wins over the network's own preset while
// the channel's network has the same key. The preset feeds list kind 32 (the source-driven list)
// through its two list sources: the preset index (source B) and the network group (source A).
//
// NV item 110, 6 bytes, big-endian: u16 preset value, u16 preset index, u16 preset key. It is
// written when the user selects a preset whose fields differ from the kept ones, at most once a
// minute (a later change is held and written after the minute with the next change, or at
// power-down through the deferred writers' flush).
//
// Calls: the PERS task; the two sources from the task that opens the list.
#pragma once
#include "platform/types.h"

constexpr u32 FEAT_PRESET_NV_ITEM = 110;
constexpr u32 FEAT_PRESET_NV_BYTES = 6;
constexpr u16 FEAT_PRESET_NONE = 0xFFFF;
constexpr u8 FEAT_PRESET_PROGRESS_EVENT = 38;
enum : u32 {
    FEAT_PRESET_FIELD_NET_KEY = 0x1154D,    // per network
    FEAT_PRESET_FIELD_NET_GROUP = 0x1154E,  // per network
    FEAT_PRESET_FIELD_GROUP_ITEM = 0x1CF01,  // per group: its list item
    FEAT_PRESET_FIELD_ITEM_REF = 0x14904,    // per list item: its reference
    FEAT_PRESET_FIELD_VALUE = 0x1D000,       // per preset
    FEAT_PRESET_FIELD_KEY = 0x1D001,         // per preset
};
enum : s32 {
    FEAT_PRESET_EVLOG_NV = 4810,  // NV item 110 held: the store is not loaded yet (value, index)
};

// Once at start: reads NV item 110 and registers the list sources.
void feat_preset_init(void);
// The user chose preset index: kept (NV item 110 on a change) and reported on the serial
// command interface; answers the preset's value.
u16 feat_preset_select(u16 index);
// The list sources, each refreshing the record for the channel first.
u16 feat_preset_source_index(u16 channel);
u16 feat_preset_source_group(u16 channel);

// For tests: the record as at power-on, and its fields.
struct FeatPresetRecord {
    u16 group;
    u16 value;
    u16 index;
    u16 key;
    u8 registered;
};
FeatPresetRecord feat_preset_record_for_tests(void);
void feat_preset_test_reset(void);
