// features/feat_cfg.cpp
#include "features/feat_cfg.h"

#include "storage/config_db.h"
#include "storage/config_read.h"
#include "storage/db_image.h"

bool feat_cfg_read(u32 id, u16 instance, u32 *out) {
    if (!db_initialised() || !db_is_open(db_id_database(id)) ||
        !db_has_instance(nullptr, id, instance) || db_field_element_count(nullptr, id, instance) == 0) {
        return false;
    }
    *out = db_read_field(nullptr, id, instance, 0, 32, false, false);
    return true;
}

u32 feat_cfg_or(u32 id, u16 instance, u32 fallback) {
    u32 v = 0;
    return feat_cfg_read(id, instance, &v) ? v : fallback;
}
