// storage/dbsnap.h: the discovery snapshot file ("ru/disco"): the radio's identity, the
// identities of its configuration databases and the whole contents of databases 0 and 3 in a
// compact binary form, for over-the-air discovery.
//
// File layout (u16 and u32 big-endian; bits packed into a byte from bit 0 upwards, the byte
// written once 8 are collected or before the next value that is not a bit):
//   preamble: u8 1, u16 voice-announcement slots, u8 0 (no optional entries)
//   a section for database 0, then one for database 3:
//     u16 section length (bytes after this field), u8 1, u8 database,
//     product code + NUL, u32 unit identity, build date + NUL ("NULLDATE" when unset),
//     u16 NV item 41 (1 when unset),
//     this database's info text + NUL, u16 schema version, u8 n + n bytes of schema id,
//     the same three for database 1,
//     records in the databases' own order: u8 record, u16 instances, u8 groups; per group
//     u8 width in bits, u8 length-prefix bytes, u16 fixed count, u8 fields; then per field of
//     the group and per instance: the element count (only when there is a prefix: u8 for a
//     1-byte prefix, u16 for a 2- or 3-byte one) and each element as a bit, u8, u16 or u32 by the
//     width.
//
// Writing: through the file system's requests; every write but the last of each section ends at
// a 512-byte boundary of the file. The file is produced whole or not at all: a failed create or
// write (the "ru/" quota full, say) or a database that is not open or cannot be described is
// recorded (DBSNAP_EVLOG_FAILED), the partly written file is closed and deleted, and done gets
// the failure. A full buffer is our own fault (fatal).
//
// Calls: dbsnap_write from any task once the file system serves requests; the walk and done run
// in the FILESYSTEM task. One snapshot per call; the state is private to it.
#pragma once
#include "platform/types.h"
#include "runtime/identity.h"
#include "storage/config_db.h"
#include "storage/fs_task.h"
#include "storage/fs_volume.h"

constexpr u32 DBSNAP_BLOCK_BYTES = 512;
constexpr u32 DBSNAP_TEXT_MAX = 255;       // an info text is cut here
constexpr u32 DBSNAP_SCHEMA_ID_MAX = 255;  // schema identifier bytes
// The longest section head: length, format, database, product code, unit identity, build date,
// NV item 41, then two identities (info text and NUL, schema version, schema id count and bytes).
constexpr u32 DBSNAP_HEAD_BYTES_MAX = 2 + 1 + 1 + BOARD_PRODUCT_CODE_BYTES + 4 +
                                      BOARD_BUILD_DATE_BYTES + 2 +
                                      2 * (DBSNAP_TEXT_MAX + 1 + 2 + 1 + DBSNAP_SCHEMA_ID_MAX);
// A section head is placed whole, whatever its texts hold, beside up to a block's bytes still
// waiting for their write; the writes that follow take it out a block at a time. The record walk
// stops for a write once the bytes reach the block boundary, a few bytes past it at most.
constexpr u32 DBSNAP_BUFFER_BYTES = DBSNAP_BLOCK_BYTES + DBSNAP_HEAD_BYTES_MAX;
constexpr u32 DBSNAP_NV_ITEM = 41;

enum : u32 {
    DBSNAP_BIT = 0,
    DBSNAP_U8 = 1,
    DBSNAP_U16 = 2,
    DBSNAP_U32 = 3,
};

// done's result.
enum : u32 {
    DBSNAP_WRITTEN = 0,
    DBSNAP_FS_FAILED = 1,  // the file system refused the create or a write
    DBSNAP_DB_FAILED = 2,  // a database not open, or one that cannot be described
};
using DbSnapDone = void (*)(u32 result, void *context);

// Event lines (aux1, aux2).
enum : s32 {
    DBSNAP_EVLOG_FAILED = 5407,  // the snapshot was given up (result, the file system's code or
                                 // the database << 16 | record)
    DBSNAP_EVLOG_DELETE = 5408,  // the partly written file could not be deleted (the code, 0)
};

// The writer's state, from the checked heap, freed before done runs.
struct DbSnapState {
    DbSnapDone done;
    void *context;
    const char *name;      // the caller's, kept until done runs
    u32 result;            // what done gets
    FsRequest write;       // the embedded write request: offset -1, data the buffer
    FileHandle *file;
    DbHandle *db;          // the database being walked
    u32 database;          // 0, then 3
    u8 buffer[DBSNAP_BUFFER_BYTES];
    u32 fill;
    u32 length_offset;     // file offset of the pending section length, 0 when none
    u32 bits;              // the bit accumulator
    u32 bit_count;
    u32 phase;             // where the next write completion continues
    // The record walk.
    u32 record;
    DbRecordDef info;
    u32 group;
    u32 group_fields;      // fields of the group being walked
    DbFieldShape shape;    // the group's first field
    u32 field;             // the first field of the group
    u32 field_in_group;
    u32 instance;
    u32 element;
    u32 element_count;     // of the field instance being walked
    u32 step;              // which value of the walk comes next
};

// Creates the file name (a text kept by the caller until done runs), writes the snapshot and
// calls done(DBSNAP_WRITTEN, context) once it is written and closed, or done(failure, context)
// once the partly written file is deleted.
void dbsnap_write(const char *name, DbSnapDone done, void *context);

// The number of voice-announcement slots the preamble carries: the voice announcements' count,
// registered once by the start routine (system/) before any task runs. While none is registered
// the preamble says 0 slots.
using DbSnapSlotCountFn = u16 (*)(void);
void dbsnap_set_slot_count_source(DbSnapSlotCountFn fn);

// The encoder under the writer: appends value as kind DBSNAP_BIT .. DBSNAP_U32 (a value that is
// not a bit first writes out a partly filled bit byte). Returns 1 when the buffer holds at least
// the bytes left in the file's current 512-byte block, so the caller writes. More than
// DBSNAP_BUFFER_BYTES is fatal.
int dbsnap_emit(DbSnapState *state, u32 kind, u32 value);
// Places text and its NUL (a partly filled bit byte first); same result as dbsnap_emit.
int dbsnap_emit_text(DbSnapState *state, const char *text);
