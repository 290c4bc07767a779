// storage/config_db.h: the configuration databases 0 to 3 (volumes 0 to 3 of the block
// manager): opening and checking their images, handles and the field lookup. The stored format
// is in storage/db_image.h.
//
// db_init(skip_open): once, from the DATABASE init hook; skip_open leaves all four closed.
// Handles: a DbHandle is a reference to a version of a database's volume. db_get_handle gives a
// new reference (null when the database is not open); db_handle_release drops it and clears the
// variable. A reader holds its reference for the whole read, so an image replaced by a commit
// stays readable until its last reader lets go.
//
// Calls from any task after db_init; misuse (layer not initialised, database above 3, a handle
// of another database in a lookup, odd base or width above 32 in a bit read) is fatal(0).
#pragma once
#include "platform/types.h"
#include "storage/db_image.h"
#include "storage/lbm.h"

using DbHandle = LbmVersion;

struct DbWriter;  // the writer of a database (storage/config_write.h)

// The run-time state of one database.
struct DbSlot {
    DbHandle *open;        // the version readers use; the slot holds one reference
    u32 cache_tag;         // sequence number of the version the shared cache was filled from
    bool cache_valid;      // the shared cache has been filled once
    DbLookupCache cache;   // shared lookup cache, copied in and out under the scheduler lock
    DbWriter *writer;      // the database's writer while one is open (set by the writer)
    DbLookupCache *writer_cache;  // its private cache, used only through the writer's handle
    DbHandle *writer_handle;
};
// The four slots (the writer sets writer, writer_cache and writer_handle of its database).
DbSlot *db_slot(u32 n);
// Installs handle (the caller's reference passes to the slot) as database n's open image under
// the scheduler lock and releases the previous one. For the writer's commit.
void db_install(u32 n, DbHandle *handle);

void db_init(bool skip_open);
bool db_initialised(void);
DbHandle *db_open(u32 n, bool check);
bool db_is_open(u32 n);
bool db_all_open(void);
void db_mark_started(void);
bool db_started(void);
DbHandle *db_get_handle(u32 n, DbHandle *handle);
void db_handle_release(DbHandle **handle);

// 0, 758, 764 or 782; descriptor may be null (record only).
u32 db_lookup(DbHandle *handle, u32 id, u32 *header_offset, DbRecordHeader *header,
              DbDescriptorWord *descriptor);
void db_read_bytes(DbHandle *handle, u32 offset, u32 length, void *dest);
u32 db_read_bits(DbHandle *handle, u32 base, u32 position, u32 width);
// The data place of a field's instance (fatal when the field is absent).
DbElementPlace db_place(DbHandle *handle, u32 header_offset, const DbRecordHeader &header,
                        const DbDescriptorWord &descriptor, u32 instance);

u8 db_check_image(DbHandle *handle);
u16 db_image_checksum(DbHandle *handle);
bool db_has_instance(DbHandle *handle, u32 id, u32 instance);
bool db_check_schema_version(DbHandle *handle);
bool db_check_info_text(DbHandle *handle);
bool db_check_schema_id(DbHandle *handle);
u32 db_unit_identity_word(void);

// The hook asked at start whether the databases may be opened (false keeps them closed); wired
// by the start-up to the boot switch word of over-the-air programming. None: they are opened.
void db_set_open_hook(bool (*hook)(void));

// For tests: the layer back to not initialised, every slot released.
void db_test_reset(void);
// For tests and benchmarks: lookups that found the record (and field) in the cache.
struct DbCacheStats {
    u32 lookups;
    u32 record_hits;
    u32 field_hits;
};
void db_cache_stats(DbCacheStats *stats, bool clear);
