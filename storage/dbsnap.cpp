// storage/dbsnap.cpp
#include "storage/dbsnap.h"

#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "runtime/identity.h"
#include "storage/config_read.h"
#include "storage/nv_store.h"

namespace {

constexpr u32 SNAP_FORMAT = 1;
constexpr u32 SNAP_SCHEMA_ID_MAX = DBSNAP_SCHEMA_ID_MAX;
constexpr u32 SNAP_SCHEMA_ROOM = SNAP_SCHEMA_ID_MAX + 1;  // free buffer bytes a schema id needs
constexpr u32 SNAP_TEXT_MAX = DBSNAP_TEXT_MAX;
static_assert(DBSNAP_BUFFER_BYTES >= DBSNAP_BLOCK_BYTES + 16, "the walk's values past a block");
constexpr u32 SNAP_DB_IDENTITY = 1;    // database 1's identity follows each database's own
constexpr u32 SNAP_FIRST_DB = 0;
constexpr u32 SNAP_SECOND_DB = 3;
constexpr const char *SNAP_NO_DATE = "NULLDATE";

constinit DbSnapSlotCountFn g_slot_count = nullptr;

// Where a write completion continues.
enum : u32 {
    PHASE_WALK = 0,    // the record walk
    PHASE_DRAIN = 1,   // the rest of the section's bytes
    PHASE_LENGTH = 2,  // the section length, written back at its offset
};

// The walk's next value.
enum : u32 {
    STEP_RECORD = 0,   // the next record and its head
    STEP_GROUP = 1,    // the next descriptor group and its head
    STEP_FIELD = 2,    // the next field instance (and its element count)
    STEP_ELEMENT = 3,  // the next element of the field instance
};

void snap_step(DbSnapState *s);
void snap_begin_section(DbSnapState *s, u32 database);

// Frees the state and calls done with the result.
void snap_finish(DbSnapState *s) {
    const DbSnapDone done = s->done;
    void *context = s->context;
    const u32 result = s->result;
    mem_free(s);
    if (done != nullptr) {
        done(result, context);
    }
}

void snap_deleted(u32 result, FsRequest *, void *context) {
    auto *s = static_cast<DbSnapState *>(context);
    if (result != FS_DONE && result != FS_NOT_FOUND) {
        evlog_record(DBSNAP_EVLOG_DELETE, SYS_HERE(), result, 0);
    }
    snap_finish(s);
}

// Gives the snapshot up: no partial file is left for a reader to take as the radio's summary.
// Runs only when no request of the state is in flight.
void snap_fail(DbSnapState *s, u32 result, u32 detail) {
    evlog_record_input(DBSNAP_EVLOG_FAILED, SYS_HERE(), result, detail);
    db_handle_release(&s->db);
    fs_close(&s->file);
    s->result = result;
    s->write = FsRequest{};
    s->write.name = s->name;
    s->write.context = s;
    s->write.callback.finished = snap_deleted;
    fs_delete_async(&s->write);
}

u32 snap_position(const DbSnapState *s) { return fs_tell(s->file); }

int snap_room_reached(const DbSnapState *s) {
    const u32 left = DBSNAP_BLOCK_BYTES - snap_position(s) % DBSNAP_BLOCK_BYTES;
    return s->fill >= left ? 1 : 0;
}

void snap_put(DbSnapState *s, const void *bytes, u32 length) {
    if (length > DBSNAP_BUFFER_BYTES - s->fill) {
        fatal(s->fill, length, SYS_HERE());
    }
    std::memcpy(s->buffer + s->fill, bytes, length);
    s->fill += length;
}

// A partly filled bit byte goes out as a u8.
void snap_put_bits(DbSnapState *s) {
    if (s->bit_count == 0) {
        return;
    }
    const u8 b = static_cast<u8>(s->bits);
    s->bits = 0;
    s->bit_count = 0;
    snap_put(s, &b, 1);
}

// The write of the buffer's front up to the file's next block boundary.
void snap_write_done(u32 result, FsRequest *request, void *context);

void snap_flush(DbSnapState *s) {
    const u32 left = DBSNAP_BLOCK_BYTES - snap_position(s) % DBSNAP_BLOCK_BYTES;
    const u32 length = s->fill < left ? s->fill : left;
    s->write = FsRequest{};
    s->write.file = s->file;
    s->write.offset = FS_OFFSET_CURRENT;
    s->write.length = length;
    s->write.data = s->buffer;
    s->write.context = s;
    s->write.callback.finished = snap_write_done;
    fs_write_async(&s->write);
}

void snap_end_section_length(DbSnapState *s) {
    const u32 end = snap_position(s);
    const u32 length = end - s->length_offset - 2;
    if (length > 0xFFFF) {
        snap_fail(s, DBSNAP_DB_FAILED, s->database << 16 | 0xFFFF);  // no u16 holds its length
        return;
    }
    dbsnap_emit(s, DBSNAP_U16, length);
    fs_seek(s->file, s->length_offset);
    s->phase = PHASE_LENGTH;
    snap_flush(s);
}

// The database's records are all out: the rest of the section, then its length.
void snap_end_database(DbSnapState *s) {
    snap_put_bits(s);
    s->phase = PHASE_DRAIN;
    if (s->fill > 0) {
        snap_flush(s);
        return;
    }
    snap_end_section_length(s);
}

void snap_next_section(DbSnapState *s) {
    db_handle_release(&s->db);
    s->length_offset = 0;
    if (s->database == SNAP_FIRST_DB) {
        fs_seek(s->file, fs_size(s->file));
        snap_begin_section(s, SNAP_SECOND_DB);
        return;
    }
    fs_close(&s->file);
    s->result = DBSNAP_WRITTEN;
    snap_finish(s);
}

void snap_write_done(u32 result, FsRequest *request, void *context) {
    auto *s = static_cast<DbSnapState *>(context);
    if (result != FS_DONE) {
        snap_fail(s, DBSNAP_FS_FAILED, result);
        return;
    }
    const u32 written = request->length;
    std::memmove(s->buffer, s->buffer + written, s->fill - written);
    s->fill -= written;
    switch (s->phase) {
    case PHASE_WALK:
        snap_step(s);
        return;
    case PHASE_DRAIN:
        if (s->fill > 0) {
            snap_flush(s);
        } else {
            snap_end_section_length(s);
        }
        return;
    default:
        if (s->fill > 0) {
            snap_flush(s);
        } else {
            snap_next_section(s);
        }
        return;
    }
}

// Emits the next value of the walk: -1 when the database has no more, -2 when it cannot be
// described, else 1 when a write is due (dbsnap_emit's answer).
constexpr int SNAP_END = -1;
constexpr int SNAP_UNREADABLE = -2;
int snap_next_value(DbSnapState *s) {
    for (;;) {
        switch (s->step) {
        case STEP_RECORD: {
            if (!db_next_record(s->db, &s->record)) {
                return SNAP_END;
            }
            if (!db_record_info(s->db, s->record, &s->info)) {
                return SNAP_UNREADABLE;
            }
            s->group = 0;
            s->field = 0;
            s->step = STEP_GROUP;
            int due = dbsnap_emit(s, DBSNAP_U8, s->record);
            due |= dbsnap_emit(s, DBSNAP_U16, s->info.instance_count);
            due |= dbsnap_emit(s, DBSNAP_U8, s->info.prefix_bytes);
            return due;
        }
        case STEP_GROUP: {
            if (s->group >= s->info.prefix_bytes) {
                s->step = STEP_RECORD;
                continue;
            }
            s->group_fields = db_record_prefix_byte(s->db, s->record, s->group);
            s->shape = DbFieldShape{};
            if (s->group_fields != 0) {
                if (db_field_descriptor(s->db, s->record, s->field, &s->shape) != 0) {
                    return SNAP_UNREADABLE;
                }
            }
            // A count behind a prefix of 2 or 3 bytes goes out as a u16 (counts reach 255 at
            // most); wider prefixes and widths no writer lays out.
            if (s->shape.prefix_size > 3 || s->shape.width > 32) {
                return SNAP_UNREADABLE;
            }
            s->field_in_group = 0;
            s->instance = 0;
            s->step = STEP_FIELD;
            int due = dbsnap_emit(s, DBSNAP_U8, s->shape.width);
            due |= dbsnap_emit(s, DBSNAP_U8, s->shape.prefix_size);
            due |= dbsnap_emit(s, DBSNAP_U16, s->shape.count);
            due |= dbsnap_emit(s, DBSNAP_U8, s->group_fields);
            return due;
        }
        case STEP_FIELD: {
            if (s->field_in_group >= s->group_fields) {
                s->field += s->group_fields;
                ++s->group;
                s->step = STEP_GROUP;
                continue;
            }
            if (s->instance >= s->info.instance_count) {
                ++s->field_in_group;
                s->instance = 0;
                continue;
            }
            s->element = 0;
            s->step = STEP_ELEMENT;
            if (s->shape.prefix_size == 0) {
                s->element_count = s->shape.count;
                continue;
            }
            const u32 id = db_field_id(s->database, s->record, s->field + s->field_in_group);
            s->element_count = db_field_element_count(s->db, id, static_cast<u16>(s->instance));
            return dbsnap_emit(s, s->shape.prefix_size == 1 ? DBSNAP_U8 : DBSNAP_U16,
                               s->element_count);
        }
        default: {
            if (s->element >= s->element_count) {
                ++s->instance;
                s->step = STEP_FIELD;
                continue;
            }
            const u32 id = db_field_id(s->database, s->record, s->field + s->field_in_group);
            const u8 width = s->shape.width;
            const u32 value = db_read_field(s->db, id, static_cast<u16>(s->instance),
                                            static_cast<u16>(s->element), width, false, true);
            ++s->element;
            const u32 kind = width == 1    ? DBSNAP_BIT
                             : width <= 8  ? DBSNAP_U8
                             : width <= 16 ? DBSNAP_U16
                                           : DBSNAP_U32;
            return dbsnap_emit(s, kind, value);
        }
        }
    }
}

// Walks until a write is due (it continues when the write is done) or the database ends.
void snap_step(DbSnapState *s) {
    s->phase = PHASE_WALK;
    if (snap_room_reached(s)) {
        snap_flush(s);
        return;
    }
    for (;;) {
        const int r = snap_next_value(s);
        if (r == SNAP_UNREADABLE) {
            snap_fail(s, DBSNAP_DB_FAILED, s->database << 16 | s->record);
            return;
        }
        if (r == SNAP_END) {
            snap_end_database(s);
            return;
        }
        if (r != 0) {
            snap_flush(s);
            return;
        }
    }
}

void snap_emit_identity(DbSnapState *s, u32 database) {
    char text[SNAP_TEXT_MAX + 1];
    db_read_info_string(database, sizeof text, text);
    dbsnap_emit_text(s, text);
    dbsnap_emit(s, DBSNAP_U16, db_schema_version(database));
    if (DBSNAP_BUFFER_BYTES - s->fill <= SNAP_SCHEMA_ROOM) {
        fatal(s->fill, database, SYS_HERE());
    }
    u8 id[SNAP_SCHEMA_ID_MAX];
    const u32 n = db_read_schema_id(database, sizeof id, id);
    dbsnap_emit(s, DBSNAP_U8, n);
    snap_put(s, id, n);
}

void snap_begin_section(DbSnapState *s, u32 database) {
    s->database = database;
    s->length_offset = snap_position(s) + s->fill;
    dbsnap_emit(s, DBSNAP_U16, 0);
    if (s->db != nullptr) {
        fatal(database, 0, SYS_HERE());
    }
    s->db = db_get_handle(database, nullptr);
    if (s->db == nullptr) {
        snap_fail(s, DBSNAP_DB_FAILED, database << 16);
        return;
    }
    dbsnap_emit(s, DBSNAP_U8, SNAP_FORMAT);
    dbsnap_emit(s, DBSNAP_U8, database);
    dbsnap_emit_text(s, board_product_code());
    dbsnap_emit(s, DBSNAP_U32, db_unit_identity_word());
    char date[BOARD_BUILD_DATE_BYTES];
    dbsnap_emit_text(s, board_build_date(date) != 0 ? date : SNAP_NO_DATE);
    u8 item = 0;
    if (nv_read(DBSNAP_NV_ITEM, &item, sizeof item) == 0) {
        item = 1;
    }
    dbsnap_emit(s, DBSNAP_U16, item);
    snap_emit_identity(s, database);
    snap_emit_identity(s, SNAP_DB_IDENTITY);
    s->record = 0;
    s->step = STEP_RECORD;
    snap_step(s);
}

void snap_created(u32 result, FileHandle *file, FsRequest *request, void *context) {
    auto *s = static_cast<DbSnapState *>(context);
    mem_free(request);
    if (result != FS_DONE) {
        snap_fail(s, DBSNAP_FS_FAILED, result);
        return;
    }
    if (file == nullptr) {
        fatal(0, result, SYS_HERE());  // the file system's own answer: done without a handle
    }
    s->file = file;
    dbsnap_emit(s, DBSNAP_U8, SNAP_FORMAT);
    dbsnap_emit(s, DBSNAP_U16, g_slot_count != nullptr ? g_slot_count() : 0);
    dbsnap_emit(s, DBSNAP_U8, 0);
    snap_begin_section(s, SNAP_FIRST_DB);
}

}  // namespace

int dbsnap_emit(DbSnapState *state, u32 kind, u32 value) {
    if (kind == DBSNAP_BIT) {
        state->bits |= (value & 1u) << state->bit_count;
        if (++state->bit_count == 8) {
            const u8 b = static_cast<u8>(state->bits);
            state->bits = 0;
            state->bit_count = 0;
            snap_put(state, &b, 1);
        }
        return snap_room_reached(state);
    }
    snap_put_bits(state);
    u8 b[4];
    switch (kind) {
    case DBSNAP_U8:
        b[0] = static_cast<u8>(value);
        snap_put(state, b, 1);
        break;
    case DBSNAP_U16:
        be16_put(b, static_cast<u16>(value));
        snap_put(state, b, 2);
        break;
    case DBSNAP_U32:
        be32_put(b, value);
        snap_put(state, b, 4);
        break;
    default:
        fatal(kind, 0, SYS_HERE());
    }
    return snap_room_reached(state);
}

int dbsnap_emit_text(DbSnapState *state, const char *text) {
    snap_put_bits(state);
    snap_put(state, text, static_cast<u32>(std::strlen(text)) + 1);
    return snap_room_reached(state);
}

void dbsnap_set_slot_count_source(DbSnapSlotCountFn fn) { g_slot_count = fn; }

void dbsnap_write(const char *name, DbSnapDone done, void *context) {
    auto *s = static_cast<DbSnapState *>(mem_calloc(1, sizeof(DbSnapState)));
    s->done = done;
    s->context = context;
    s->name = name;
    auto *create = static_cast<FsRequest *>(mem_calloc(1, sizeof(FsRequest)));
    create->name = name;
    create->size = 0;
    create->context = s;
    create->callback.created = snap_created;
    fs_create_async(create);
}
