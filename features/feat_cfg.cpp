// features/feat_cfg.cpp
#include "features/feat_cfg.h"

#include "storage/config_db.h"
#include "storage/config_read.h"
#include "storage/db_image.h"

bool feat_cfg_read(u32 id, u16 instance, u32 *out) {
    const u32 n = db_id_database(id);
    if (n >= DB_COUNT || !db_initialised() || !db_is_open(n)) {
        return false;
    }
    DbHandle *h = db_get_handle(n, nullptr);
    if (h == nullptr) {
        return false;
    }
    // The record, the instance and the field must all be there: any of them missing is the
    // configuration's choice, not a fault.
    u32 offset = 0;
    DbRecordHeader header{};
    DbDescriptorWord d{};
    const bool found = db_lookup(h, id, &offset, &header, &d) == DB_LOOKUP_OK &&
                       instance < header.instance_count && d.bit_offset != DB_FIELD_ABSENT;
    db_handle_release(&h);
    if (!found || db_field_element_count(nullptr, id, instance) == 0) {
        return false;
    }
    *out = db_read_field(nullptr, id, instance, 0, 32, false, false);
    return true;
}

u32 feat_cfg_or(u32 id, u16 instance, u32 fallback) {
    u32 v = 0;
    return feat_cfg_read(id, instance, &v) ? v : fallback;
}
