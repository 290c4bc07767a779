// storage/config_write.h: the writer of the configuration databases: a whole database laid out
// afresh (programming) and single values changed at run time, both in a block-manager transaction
// on the database's volume that is committed as a whole; readers keep the open image until the
// commit installs the new one.
//
// Each database has one writer. Asynchronous steps (add_record, add_fields, write_count,
// write_field, commit) report to the completion function given at open, in the calling task when
// the block they need is at hand, otherwise later in the DATABASE task; one step at a time (a
// step while busy is fatal). Status: DB_WRITE_DONE, or DB_WRITE_REFUSED when the record is
// already present, does not fit in the volume or is not found, when the block manager refuses a
// block buffer (not enough free pages: the transaction is then aborted, every later step of the
// writer reports DB_WRITE_REFUSED at once, and its commit or abort frees it), or
// when a committed image fails the description checks (it is stored on flash but not installed,
// and the database keeps its open image).
//
// Records are defined with DbRecordDef and fields with DbFieldShape (storage/db_image.h). While a
// writer is open its slot (db_slot) names its handle and private lookup cache, which the lookup
// uses for reads through that handle.
//
// Calls: db_writer_* and db_write_* in the DATABASE task (the programming client); the run-time
// interface db_begin_update / db_write_field + db_wait_write / db_commit_update from any other
// task: it blocks the caller. Run-time updates of one database are serialised: a second
// db_begin_update waits until the first update has committed or aborted.
#pragma once
#include "platform/types.h"
#include "storage/config_db.h"
#include "storage/db_image.h"
#include "storage/lbm.h"

enum : u32 {
    DB_WRITE_DONE = 0,
    DB_WRITE_REFUSED = 1,
};

struct DbWriter;  // opaque: one per database

// status is DB_WRITE_DONE or DB_WRITE_REFUSED; writer is null after a commit.
using DbWriterCompletion = void (*)(DbWriter *writer, u32 status, void *argument);

// Takes over *version (a writable version of volume n <= 3 from lbm_submit_request; the variable
// is cleared). check: the image must pass the description checks unless it is a copy not yet
// written to. Null when the checks fail (the transaction is aborted). Fatal when the layer is not
// initialised or the database's writer is in use.
DbWriter *db_writer_open(LbmVersion **version, DbWriterCompletion completion, void *argument,
                         bool check);
// The handle through which the image being written is read (db_read_field and the others).
DbHandle *db_writer_handle(DbWriter *writer);
void db_writer_begin_layout(DbWriter *writer, u8 highest_record);  // synchronous; empties the image
void db_writer_add_record(DbWriter *writer, u8 record, const DbRecordDef *definition);
void db_writer_add_fields(DbWriter *writer, u8 record, u8 group, u8 first_field, u8 n,
                          const DbFieldShape *shape);
void db_write_count(DbWriter *writer, u32 id, u16 instance, u16 count);
void db_write_field(DbWriter *writer, u32 id, u16 instance, u16 element, u8 width_hint, u32 value);
// Finishes the image (header, check word), commits it with lbm_commit(function, argument) and
// installs it; *writer is cleared. The completion gets a null writer.
void db_writer_commit(DbWriter **writer, LbmCallback function, void *argument);
// Frees the writer and discards its image; *writer is cleared; nothing for null.
void db_writer_abort(DbWriter **writer);
// The compiled-in field count of record in database (0 when not listed); fatal above 3.
u8 db_schema_field_count(u32 database, u8 record);

// Run-time interface (not the DATABASE task). 0 with *writer ready, 1 when none could be opened.
int db_begin_update(u32 database, DbWriter **writer, bool check);
// Blocks until the last step has completed; its status.
u32 db_wait_write(DbWriter *writer);
// Commits and returns once the new image is the open one (or was refused); function(argument)
// runs in the DATABASE task when it is on flash. *writer is cleared. Ends every update, also
// after failed writes: DB_WRITE_REFUSED when a step was refused a buffer (nothing is committed)
// or the image failed the checks.
u32 db_commit_update(DbWriter **writer, LbmCallback function, void *argument);
// Ends an update without committing (the stored image stays); *writer is cleared; nothing for
// null. Blocks until the DATABASE task has dropped the transaction.
void db_abort_update(DbWriter **writer);
// Layout steps of an update, run in the DATABASE task while the caller waits; the step's status.
// The caller checks the arguments as db_writer_add_record and db_writer_add_fields require.
u32 db_update_add_record(DbWriter *writer, u8 record, const DbRecordDef &definition);
u32 db_update_add_fields(DbWriter *writer, u8 record, u8 group, u8 first_field, u8 n,
                         const DbFieldShape &shape);
// Empties the image of an update for a layout written afresh (records up to highest_record), as
// db_writer_begin_layout; DB_WRITE_REFUSED, and nothing changed, when a step was refused before.
u32 db_update_begin_layout(DbWriter *writer, u8 highest_record);
