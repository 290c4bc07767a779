// ui/engine/ui_override.cpp
#include "ui/engine/ui_override.h"

#include "hooks/fatal.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "storage/nv_store.h"

namespace {

constexpr u32 FIELD = 0x2F801;   // database 2, record 0xF8, field 1: one byte per instance
constexpr u32 RECORD = 0x2F8FF;  // the record's instance count
constexpr u32 NO_SLOT = 0xFF;
// Instance -> slot; instance 0 and instances above 5 feed no slot.
constexpr u8 kSlotOf[] = {NO_SLOT, 2, 0, 1, 3, 4};

struct UiSettingOverride {
    u32 words[UI_OVERRIDE_SLOTS][2];
    u8 loaded;
};
constexpr UiSettingOverride kStart{{{2, 2}, {2, 2}, {2, 2}, {2, 2}, {2, 2}}, 0};
UiSettingOverride g_override = kStart;

u32 slot_value(u32 byte) {
    switch (byte) {
    case 0: return UI_OVERRIDE_OFF;
    case 1: return UI_OVERRIDE_ON;
    default: return UI_OVERRIDE_NONE;
    }
}

u32 read_word(u32 slot, u32 fallback, u32 which, const void *caller) {
    if (slot >= UI_OVERRIDE_SLOTS) {
        fatal(0, 0, caller);
    }
    if (g_override.loaded == 0 && ui_override_load() == 0) {
        return fallback;
    }
    return g_override.words[slot][which];
}

}  // namespace

u32 ui_override_load(void) {
    if (!db_is_open(2)) {
        return 0;
    }
    const u16 count = db_record_count(nullptr, RECORD);
    for (u16 i = 1; i < count && i < sizeof kSlotOf; ++i) {
        const u32 value = slot_value(db_read_field(nullptr, FIELD, i, 0, 8, false, false));
        g_override.words[kSlotOf[i]][0] = value;
        g_override.words[kSlotOf[i]][1] = value;
    }
    g_override.loaded = 1;
    return 1;
}

u32 ui_override_first(u32 slot, u32 fallback) { return read_word(slot, fallback, 0, SYS_HERE()); }
u32 ui_override_second(u32 slot, u32 fallback) { return read_word(slot, fallback, 1, SYS_HERE()); }
void ui_override_reset(void) { g_override = kStart; }

void ui_nv_write_byte(u32 item, u8 value) {
    if (!nv_begin()) {
        return;
    }
    (void)nv_write_changed(item, &value, 1);
    nv_end(nullptr);
}

u8 ui_nv_read_byte(u32 item, u8 fallback) {
    u8 value = 0;
    return nv_read(item, &value, 1) != 0 ? value : fallback;
}
