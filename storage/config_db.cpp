// storage/config_db.cpp: the four configuration databases: open, check, handles and lookup.
#include "storage/config_db.h"

#include "platform/kernel/kernel.h"
#include "hooks/fatal.h"
#include "runtime/identity.h"
#include "storage/config_read.h"

namespace {

DbSlot g_slots[DB_COUNT];
bool g_initialised;
bool g_started;
DbCacheStats g_stats;

void require_initialised(const void *caller) {
    if (!g_initialised) {
        fatal(0, 0, caller);
    }
}

bool version_read(const void *context, u32 offset, u32 length, void *dest) {
    LbmVersion *v = static_cast<LbmVersion *>(const_cast<void *>(context));
    const u32 size = lbm_volume_blocks(lbm_volume_of(v)) * LBM_BLOCK_BYTES;
    if (offset > size || length > size - offset) {
        return false;
    }
    u8 *out = static_cast<u8 *>(dest);
    while (length > 0) {
        const u32 block = offset / LBM_BLOCK_BYTES;
        const u32 at = offset % LBM_BLOCK_BYTES;
        const u32 n = length < LBM_BLOCK_BYTES - at ? length : LBM_BLOCK_BYTES - at;
        lbm_read(v, block, at, n, out);
        out += n;
        offset += n;
        length -= n;
    }
    return true;
}

DbSource source_of(DbHandle *handle) { return DbSource{version_read, handle}; }

u32 database_of(DbHandle *handle) { return lbm_volume_of(handle); }

}  // namespace

DbSlot *db_slot(u32 n) {
    if (n >= DB_COUNT) {
        fatal(0, 0, SYS_HERE());
    }
    return &g_slots[n];
}

void db_install(u32 n, DbHandle *handle) {
    DbHandle *old;
    {
        KSchedGuard lock;
        old = db_slot(n)->open;
        g_slots[n].open = handle;
    }
    lbm_handle_release(&old);
}

namespace {
bool (*g_open_hook)(void);
}  // namespace

void db_set_open_hook(bool (*hook)(void)) { g_open_hook = hook; }

void db_init(bool skip_open) {
    for (DbSlot &slot : g_slots) {
        slot = DbSlot{};
        slot.cache.record = DB_NONE;
        slot.cache.field = DB_NONE;
    }
    g_started = false;
    g_initialised = true;
    if (skip_open || (g_open_hook != nullptr && !g_open_hook())) {
        return;
    }
    for (u32 n = 0; n < DB_COUNT; ++n) {
        g_slots[n].open = db_open(n, true);
    }
}

bool db_initialised(void) { return g_initialised; }

void db_test_reset(void) {
    for (DbSlot &slot : g_slots) {
        lbm_handle_release(&slot.open);
        slot = DbSlot{};
    }
    g_initialised = false;
    g_started = false;
}

DbHandle *db_open(u32 n, bool check) {
    require_initialised(SYS_HERE());
    if (n >= DB_COUNT) {
        fatal(0, 0, SYS_HERE());
    }
    DbHandle *handle = lbm_open_volume(n);
    if (handle == nullptr) {
        return nullptr;
    }
    if (handle == g_slots[n].open) {
        return handle;
    }
    if (db_check_image(handle) == 0 ||
        (check && !(db_check_info_text(handle) && db_check_schema_version(handle) &&
                    db_check_schema_id(handle)))) {
        lbm_handle_release(&handle);
        return nullptr;
    }
    return handle;
}

bool db_is_open(u32 n) {
    require_initialised(SYS_HERE());
    if (n >= DB_COUNT) {
        fatal(0, 0, SYS_HERE());
    }
    return g_slots[n].open != nullptr;
}

bool db_all_open(void) {
    for (u32 n = 0; n < DB_COUNT; ++n) {
        if (!db_is_open(n)) {
            return false;
        }
    }
    return true;
}

void db_mark_started(void) {
    require_initialised(SYS_HERE());
    g_started = true;
}

bool db_started(void) { return g_started; }

DbHandle *db_get_handle(u32 n, DbHandle *handle) {
    require_initialised(SYS_HERE());
    if (n >= DB_COUNT) {
        fatal(0, 0, SYS_HERE());
    }
    KSchedGuard lock;
    DbHandle *h = handle != nullptr && database_of(handle) == n ? handle : g_slots[n].open;
    if (h != nullptr) {
        lbm_handle_ref(h);
    }
    return h;
}

void db_handle_release(DbHandle **handle) { lbm_handle_release(handle); }

u32 db_lookup(DbHandle *handle, u32 id, u32 *header_offset, DbRecordHeader *header,
              DbDescriptorWord *descriptor) {
    const u32 n = db_id_database(id);
    if (n >= DB_COUNT || handle == nullptr || database_of(handle) != n) {
        fatal(0, 0, SYS_HERE());
    }
    DbSlot &slot = g_slots[n];
    const DbSource source = source_of(handle);
    ++g_stats.lookups;
    if (slot.writer_cache != nullptr && handle == slot.writer_handle) {
        const u32 r = db_cache_lookup(source, slot.writer_cache, id, header_offset, header,
                                      descriptor);
        if (r == DB_SOURCE_ERROR) {
            fatal(0, 0, SYS_HERE());
        }
        return r;
    }
    const u32 sequence = lbm_version_sequence(handle);
    DbLookupCache cache;
    bool fresh;
    {
        KSchedGuard lock;
        fresh = !slot.cache_valid || slot.cache_tag != sequence;
        cache = slot.cache;
    }
    if (fresh && !db_cache_start(source, &cache)) {
        fatal(0, 0, SYS_HERE());
    }
    const u16 held_record = cache.record;
    const u16 held_field = cache.field;
    const u32 r = db_cache_lookup(source, &cache, id, header_offset, header, descriptor);
    if (r == DB_SOURCE_ERROR) {
        fatal(0, 0, SYS_HERE());
    }
    if (held_record == db_id_record(id)) {
        ++g_stats.record_hits;
        if (descriptor != nullptr && held_field == db_id_field(id)) {
            ++g_stats.field_hits;
        }
    }
    KSchedGuard lock;
    slot.cache = cache;
    slot.cache_tag = sequence;
    slot.cache_valid = true;
    return r;
}

void db_cache_stats(DbCacheStats *stats, bool clear) {
    *stats = g_stats;
    if (clear) {
        g_stats = DbCacheStats{};
    }
}

void db_read_bytes(DbHandle *handle, u32 offset, u32 length, void *dest) {
    if (!version_read(handle, offset, length, dest)) {
        fatal(0, 0, SYS_HERE());
    }
}

u32 db_read_bits(DbHandle *handle, u32 base, u32 position, u32 width) {
    u32 value = 0;
    if (!db_source_bits(source_of(handle), base, position, width, &value)) {
        fatal(0, 0, SYS_HERE());
    }
    return value;
}

DbElementPlace db_place(DbHandle *handle, u32 header_offset, const DbRecordHeader &header,
                        const DbDescriptorWord &descriptor, u32 instance) {
    DbElementPlace place{};
    if (!db_element_place(source_of(handle), header_offset, header, descriptor, instance,
                          &place)) {
        fatal(0, 0, SYS_HERE());
    }
    return place;
}

u16 db_image_checksum(DbHandle *handle) {
    const u32 blocks = lbm_volume_blocks(database_of(handle));
    u16 sum = 0;
    u8 block[LBM_BLOCK_BYTES];
    for (u32 b = 0; b < blocks; ++b) {
        if (lbm_block_present(handle, b) == 0) {
            continue;  // erased: every word adds 0xFFFF + 1
        }
        lbm_read(handle, b, 0, LBM_BLOCK_BYTES, block);
        sum = b == 0 ? db_checksum_add(sum, block + 2, LBM_BLOCK_BYTES - 2)
                     : db_checksum_add(sum, block, LBM_BLOCK_BYTES);
    }
    return sum;
}

u8 db_check_image(DbHandle *handle) {
    u8 first[8];
    lbm_read(handle, 0, 0, sizeof first, first);
    if (be16_get(first + 2) != DB_FORMAT) {
        return 0;
    }
    return db_header_check(first, db_image_checksum(handle));
}

bool db_has_instance(DbHandle *handle, u32 id, u32 instance) {
    DbHandle *h = db_get_handle(db_id_database(id), handle);
    if (h == nullptr) {
        return false;
    }
    u32 offset;
    DbRecordHeader header;
    DbDescriptorWord d;
    const bool found = db_lookup(h, id, &offset, &header, &d) == DB_LOOKUP_OK &&
                       d.bit_offset != DB_FIELD_ABSENT && instance < header.instance_count;
    db_handle_release(&h);
    return found;
}

namespace {

u32 info_id(DbHandle *handle, u32 field) {
    const u32 n = database_of(handle);
    return db_field_id(n, DB_DESCRIPTORS[n].info_record, field);
}

}  // namespace

bool db_check_info_text(DbHandle *handle) {
    const DbDescriptor &d = DB_DESCRIPTORS[database_of(handle)];
    u32 length = 0;
    while (d.info_text[length] != 0) {
        ++length;
    }
    if (length == 0) {
        return true;
    }
    const u32 id = info_id(handle, 1);
    if (!db_has_instance(handle, id, 0)) {
        return false;
    }
    u8 text[DB_INFO_TEXT_MAX + 1];
    const u16 got = db_read_array(handle, id, 0, static_cast<u16>(length + 1), DB_OUT_8, text,
                                  false);
    if (got != length) {
        return false;
    }
    for (u32 i = 0; i < length; ++i) {
        if (text[i] != static_cast<u8>(d.info_text[i])) {
            return false;
        }
    }
    return true;
}

bool db_check_schema_version(DbHandle *handle) {
    const u32 id = info_id(handle, 0);
    if (!db_has_instance(handle, id, 0)) {
        return false;
    }
    return db_read_field(handle, id, 0, 0, 16, false, false) ==
           DB_DESCRIPTORS[database_of(handle)].schema_version;
}

bool db_check_schema_id(DbHandle *handle) {
    const u32 id = info_id(handle, 2);
    if (!db_has_instance(handle, id, 0)) {
        return true;
    }
    u8 schema[DB_SCHEMA_ID_BYTES];
    if (db_read_array(handle, id, 0, DB_SCHEMA_ID_BYTES, DB_OUT_8, schema, false) !=
        DB_SCHEMA_ID_BYTES) {
        return false;
    }
    const u8 *want = DB_DESCRIPTORS[database_of(handle)].schema_id;
    for (u32 i = 0; i < DB_SCHEMA_ID_BYTES; ++i) {
        if (schema[i] != want[i]) {
            return false;
        }
    }
    return true;
}

u32 db_unit_identity_word(void) {
    constexpr u32 UNIT_ID = db_field_id(3, 3, 0);
    DbHandle *h = db_open(3, false);
    u32 serial = 0;
    if (h != nullptr && db_has_instance(h, UNIT_ID, 0)) {
        serial = db_read_field(h, UNIT_ID, 0, 0, 32, false, false);
    }
    lbm_handle_release(&h);
    return serial != 0 ? serial : board_serial_number();
}
