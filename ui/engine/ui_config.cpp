// ui/engine/ui_config.cpp
#include "ui/engine/ui_config.h"

#include "hooks/evlog.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "storage/db_image.h"

u32 ui_config_open(void) { return db_is_open(UI_CONFIG_DB) ? 1 : 0; }

namespace {
struct FieldOverride {
    u32 id;
    u32 value;
    bool set;
};
FieldOverride g_overrides[8];
}  // namespace

void ui_config_field_override(u32 id, const u32 *value) {
    FieldOverride *free_slot = nullptr;
    for (FieldOverride &o : g_overrides) {
        if (o.set && o.id == id) {
            o.set = value != nullptr;
            o.value = value != nullptr ? *value : 0;
            return;
        }
        if (!o.set && free_slot == nullptr) {
            free_slot = &o;
        }
    }
    if (value != nullptr && free_slot != nullptr) {
        *free_slot = FieldOverride{id, *value, true};
    }
}

u32 ui_config_field(u32 id, u8 width_bits, u32 fallback) {
    for (const FieldOverride &o : g_overrides) {
        if (o.set && o.id == id) {
            return o.value;
        }
    }
    if (!db_is_open(UI_CONFIG_DB)) {
        return fallback;
    }
    DbHandle *h = db_get_handle(UI_CONFIG_DB, nullptr);
    u32 offset = 0;
    DbRecordHeader header{};
    DbDescriptorWord d{};
    const bool present = h != nullptr && db_lookup(h, id, &offset, &header, &d) == DB_LOOKUP_OK &&
                         header.instance_count != 0 && d.bit_offset != DB_FIELD_ABSENT;
    db_handle_release(&h);
    if (!present) {
        evlog_record(UI_CONFIG_EVLOG_MISSING, __builtin_return_address(0), id, 0);
        return fallback;
    }
    return db_read_field(nullptr, id, 0, 0, width_bits, false, false);
}

u8 ui_config_entry_byte(u32 n) {
    evlog_record(UI_CONFIG_EVLOG_NO_ENTRY, __builtin_return_address(0), n, 0);
    return 1;
}
