// storage/config_write.cpp: the writer of the configuration databases.
//
// A step turns into a short list of chunks, each a run of at most 8 bytes inside one 512-byte
// block (headers, table entries and descriptors are aligned and never cross a block; a bit
// write is cut into its 16-bit words). The chunks are written in order through the writer's one
// block buffer; when a chunk lies in another block the buffer is given back and the next one
// asked for, and the step goes on in the buffer's callback (a deferred call in the DATABASE
// task). Read-modify-write words are read through the writable version when the step starts:
// nothing else writes the image while the step runs.
#include "storage/config_write.h"

#include <cstring>

#include "platform/kernel/kernel.h"
#include "hooks/fatal.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "storage/config_read.h"

namespace {

constexpr u32 WRITER_MAGIC = 0x44425752;  // "DBWR"
constexpr u32 CHUNKS_MAX = 4;             // a bit write: up to three words; a header and entry

struct Chunk {
    u32 address;
    u8 length;
    u8 bytes[8];
};

enum class Step : u8 { NONE, CHUNKS, FIELDS, COMMIT_HEADER, COMMIT_CHECK };

}  // namespace

struct DbWriter {
    u32 magic;
    u32 database;
    LbmVersion *image;  // the writable version; null when the writer is free
    u32 write_position;
    DbWriterCompletion completion;
    void *argument;
    u8 busy;
    u8 done;     // run-time interface: a step has completed and is not yet collected
    u8 waiting;  // run-time interface: a thread waits in db_wait_write
    u8 failed;   // a block buffer was refused: the transaction is aborted
    u8 in_use;   // open, until commit or abort frees it
    u32 status;
    KSem wake;
    DbLookupCache cache;
    LbmBuffer *buffer;
    // The step in progress.
    Step step;
    u32 chunk_count;
    u32 chunk_next;
    Chunk chunks[CHUNKS_MAX];
    // add_fields: descriptors of fields first .. first + n - 1 after the prefix byte.
    u32 fields_table;   // byte address of the descriptor table
    u32 fields_first;
    u32 fields_bit_offset;
    u32 fields_step_bits;
    DbFieldShape fields_shape;
    // commit
    LbmCallback commit_function;
    void *commit_argument;
};

namespace {

DbWriter g_writers[DB_COUNT];
bool g_gates_ready;
KSem g_update_gate[DB_COUNT];  // one run-time update per database at a time

[[noreturn]] void writer_fatal(u32 code, u32 aux) { fatal(code, aux, __builtin_return_address(0)); }

DbWriter *writer_check(DbWriter *w) {
    if (w == nullptr || w->magic != WRITER_MAGIC || !w->in_use) {
        fatal(0, 0, __builtin_return_address(0));
    }
    return w;
}

void writer_free(DbWriter *w) {
    DbSlot *slot = db_slot(w->database);
    {
        KSchedGuard lock;
        slot->writer = nullptr;
        slot->writer_cache = nullptr;
        slot->writer_handle = nullptr;
    }
    w->image = nullptr;
    w->busy = 0;
    w->failed = 0;
    w->in_use = 0;
    w->step = Step::NONE;
}

void writer_complete(DbWriter *w, DbWriter *reported, u32 status) {
    w->busy = 0;
    w->step = Step::NONE;
    w->completion(reported, status, w->argument);
}

void chunks_run(DbWriter *w);

// A block buffer refused for lack of free pages ends the step: the transaction is aborted and
// the writer stays open in the failed state until its commit or abort.
void buffer_arrived(int status, LbmBuffer *buffer, void *argument) {
    DbWriter *w = static_cast<DbWriter *>(argument);
    if (w->magic != WRITER_MAGIC || !w->in_use || w->buffer != nullptr) {
        writer_fatal(0, 0);
    }
    if (status == LBM_NO_SPACE) {
        lbm_abort(&w->image);
        w->failed = 1;
        DbSlot *slot = db_slot(w->database);
        {
            KSchedGuard lock;
            slot->writer_handle = nullptr;
            slot->writer_cache = nullptr;
        }
        writer_complete(w, w, DB_WRITE_REFUSED);
        return;
    }
    if (status != LBM_OK || buffer == nullptr) {
        writer_fatal(static_cast<u32>(status), 0);
    }
    w->buffer = buffer;
    chunks_run(w);
}

void chunk_make(Chunk *p, u32 address, const u8 *bytes, u32 length) {
    p->address = address;
    p->length = static_cast<u8>(length);
    std::memcpy(p->bytes, bytes, length);
}

// The k-th descriptor chunk of an add_fields step (k = 0 is the prefix byte, already listed).
void fields_chunk(DbWriter *w, u32 k, Chunk *p) {
    const u32 field = w->fields_first + k - 1;
    DbDescriptorWord d{};
    d.width = w->fields_shape.width;
    d.count = static_cast<u8>(w->fields_shape.count);
    d.prefix_size = w->fields_shape.prefix_size;
    d.bit_offset = static_cast<u16>(w->fields_bit_offset + (k - 1) * w->fields_step_bits);
    u8 b[4];
    db_put_u32(b, db_descriptor_encode(d));
    chunk_make(p, w->fields_table + field * 4, b, 4);
}

void commit_finish(DbWriter *w);

void step_done(DbWriter *w) {
    switch (w->step) {
    case Step::COMMIT_HEADER: {
        // The header is in block 0; the checksum covers it and every other word of the volume.
        const u16 sum = db_image_checksum(w->image);
        u8 b[2];
        be16_put(b, sum);
        w->step = Step::COMMIT_CHECK;
        w->chunk_count = 1;
        w->chunk_next = 0;
        chunk_make(&w->chunks[0], 0, b, 2);
        chunks_run(w);
        return;
    }
    case Step::COMMIT_CHECK:
        commit_finish(w);
        return;
    default:
        writer_complete(w, w, DB_WRITE_DONE);
        return;
    }
}

void chunks_run(DbWriter *w) {
    while (w->chunk_next < w->chunk_count) {
        Chunk p;
        if (w->step == Step::FIELDS && w->chunk_next > 0) {
            fields_chunk(w, w->chunk_next, &p);
        } else {
            p = w->chunks[w->chunk_next];
        }
        const u32 block = p.address / LBM_BLOCK_BYTES;
        if (w->buffer == nullptr || lbm_buffer_block(w->buffer) != block) {
            lbm_buffer_release(&w->buffer);
            lbm_get_buffer(w->image, block, w, buffer_arrived);
            return;
        }
        lbm_buffer_write(w->buffer, p.address % LBM_BLOCK_BYTES, p.length, p.bytes);
        ++w->chunk_next;
    }
    step_done(w);
}

void chunks_start(DbWriter *w, Step step, u32 count) {
    w->step = step;
    w->chunk_count = count;
    w->chunk_next = 0;
    chunks_run(w);
}

// Bit writer: width bits of value at bit position of the area at base, LSB first, word by word;
// the bits of partly covered words outside the value stay as they were.
void bits_write(DbWriter *w, u32 base, u32 position, u32 width, u32 value) {
    const u32 s = position % 16;
    const u32 words = db_bit_words(s, width);
    const u32 first = base + (position / 16) * 2;
    u8 buf[6];
    for (u32 i = 0; i < words; ++i) {
        db_read_bytes(w->image, first + i * 2, 2, buf + i * 2);
    }
    db_bits_insert(buf, s, width, value);
    for (u32 i = 0; i < words; ++i) {
        chunk_make(&w->chunks[i], first + i * 2, buf + i * 2, 2);
    }
    chunks_start(w, Step::CHUNKS, words);
}

bool in_database_task() { return task_current() == TASK_DATABASE; }

// Steps of the run-time interface are posted to the DATABASE task, which alone may ask the
// block manager for buffers.
struct WriteCall {
    DbWriter *writer;
    u32 id;
    u16 instance;
    u16 element;
    u32 value;
    bool count;
};
void write_call_run(void *payload);
struct CommitCall {
    DbWriter *writer;
    LbmCallback function;
    void *argument;
};
void commit_call_run(void *payload);

void update_completion(DbWriter *w, u32 status, void *argument) {
    DbWriter *own = &g_writers[reinterpret_cast<uintptr_t>(argument)];
    (void)w;
    KSchedGuard lock;
    if (own->done) {
        writer_fatal(0, 0);
    }
    own->status = status;
    own->done = 1;
    ksem_post(&own->wake);
}

// The place of element 0 of (id, instance) through the writer's handle; fatal on a bad id.
struct Place {
    u32 base;
    u32 position;
    DbDescriptorWord descriptor;
};
bool writer_position(DbWriter *w, u32 id, u16 instance, Place *place) {
    if (db_id_database(id) != w->database) {
        writer_fatal(0, id);
    }
    u32 header_offset = 0;
    DbRecordHeader header{};
    DbDescriptorWord d{};
    const u32 result = db_lookup(w->image, id, &header_offset, &header, &d);
    if (result != DB_LOOKUP_OK) {
        writer_fatal(0, result);
    }
    if (instance >= header.instance_count) {
        writer_fatal(0, instance);
    }
    place->base = header_offset + 8;
    place->descriptor = d;
    // A field never defined (or erased) is not written through its descriptor.
    if (d.bit_offset == DB_FIELD_ABSENT || d.width == 0 || d.width > 32) {
        return false;
    }
    place->position = header.prefix_bytes * 8u + d.bit_offset + u32{instance} * header.instance_bits;
    return true;
}

// The common start of a write step: a failed writer or a field with no place ends the step
// refused; otherwise the writer is busy with it.
bool step_start(DbWriter *w, u32 id, u16 instance, Place *place) {
    if (w->busy) {
        writer_fatal(0, 0);
    }
    if (w->failed || !writer_position(w, id, instance, place)) {
        writer_complete(w, w, DB_WRITE_REFUSED);
        return false;
    }
    w->busy = 1;
    return true;
}

void write_field_step(DbWriter *w, u32 id, u16 instance, u16 element, u32 value) {
    Place place{};
    if (!step_start(w, id, instance, &place)) {
        return;
    }
    const DbDescriptorWord &d = place.descriptor;
    u32 count = d.count;
    if (d.prefix_size != 0) {
        count = db_read_bits(w->image, place.base, place.position, d.prefix_size * 8u);
        place.position += d.prefix_size * 8u;
    }
    if (element >= count) {
        writer_fatal(0, element);
    }
    bits_write(w, place.base, place.position + u32{element} * d.width, d.width, value);
}

void write_count_step(DbWriter *w, u32 id, u16 instance, u16 count) {
    Place place{};
    if (!step_start(w, id, instance, &place)) {
        return;
    }
    const DbDescriptorWord &d = place.descriptor;
    if (d.prefix_size == 0) {
        if (count != d.count) {
            writer_fatal(count, d.count);
        }
        writer_complete(w, w, DB_WRITE_DONE);
        return;
    }
    if (count > d.count) {
        writer_fatal(count, d.count);
    }
    bits_write(w, place.base, place.position, d.prefix_size * 8u, count);
}

void write_call_run(void *payload) {
    WriteCall c;
    std::memcpy(&c, payload, sizeof c);
    if (c.count) {
        write_count_step(c.writer, c.id, c.instance, c.element);
    } else {
        write_field_step(c.writer, c.id, c.instance, c.element, c.value);
    }
}

void post_write(DbWriter *w, u32 id, u16 instance, u16 element, u32 value, bool count) {
    const WriteCall c{w, id, instance, element, value, count};
    void *m = msg_alloc_call(TASK_DATABASE, write_call_run, sizeof c);
    std::memcpy(m, &c, sizeof c);
    msg_post(TASK_DATABASE);
}

void commit_step(DbWriter *w, LbmCallback function, void *argument) {
    if (w->busy) {
        writer_fatal(0, 0);
    }
    w->busy = 1;
    w->commit_function = function;
    w->commit_argument = argument;
    if (w->failed) {
        // Nothing to commit: the transaction was aborted when its buffer was refused.
        DbWriterCompletion completion = w->completion;
        void *completion_argument = w->argument;
        writer_free(w);
        completion(nullptr, DB_WRITE_REFUSED, completion_argument);
        return;
    }
    u8 header[8];
    be16_put(header, 0);
    be16_put(header + 2, DB_FORMAT);
    be16_put(header + 4, static_cast<u16>(w->cache.highest));
    be16_put(header + 6, 0);
    chunk_make(&w->chunks[0], 0, header, 8);
    chunks_start(w, Step::COMMIT_HEADER, 1);
}

void commit_call_run(void *payload) {
    CommitCall c;
    std::memcpy(&c, payload, sizeof c);
    commit_step(c.writer, c.function, c.argument);
}

// The image is complete: close the transaction, free the writer and install the new image when
// it passes the description checks. A refused image stays on flash as it is; the database keeps
// its open image, and the next start finds the stored one and leaves the database closed.
void commit_finish(DbWriter *w) {
    lbm_buffer_release(&w->buffer);
    DbHandle *image = w->image;
    const u32 database = w->database;
    lbm_commit(image, w->commit_function, w->commit_argument);
    DbWriterCompletion completion = w->completion;
    void *completion_argument = w->argument;
    writer_free(w);
    u32 status = DB_WRITE_DONE;
    if (db_check_info_text(image) && db_check_schema_version(image) &&
        db_check_schema_id(image)) {
        db_install(database, image);
    } else {
        lbm_handle_release(&image);
        status = DB_WRITE_REFUSED;
    }
    completion(nullptr, status, completion_argument);
}

void gates_init() {
    KSchedGuard lock;
    if (g_gates_ready) {
        return;
    }
    for (KSem &gate : g_update_gate) {
        ksem_init(&gate, 1);
    }
    g_gates_ready = true;
}

struct UpdateRequest {
    LbmRequest request;
    u32 database;
    bool check;
    u8 delivered;
    DbWriter *writer;
    KSem granted;
};

void update_completion(DbWriter *w, u32 status, void *argument);

// In the DATABASE task: the writable version is taken over by the database's writer there, so
// that a refusal can end the transaction where the block manager expects it.
void update_granted(LbmRequest *request, int status, LbmVersion *version) {
    UpdateRequest *u = static_cast<UpdateRequest *>(request->argument);
    if (u->delivered) {
        writer_fatal(0, 0);
    }
    u->delivered = 1;
    if (status == LBM_OK && version != nullptr) {
        u->writer = db_writer_open(&version, update_completion,
                                   reinterpret_cast<void *>(uintptr_t{u->database}), u->check);
    }
    ksem_post(&u->granted);
}

void update_submit(void *payload) {
    UpdateRequest *u;
    std::memcpy(&u, payload, sizeof u);
    lbm_submit_request(&u->request);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

DbWriter *db_writer_open(LbmVersion **version, DbWriterCompletion completion, void *argument,
                         bool check) {
    if (!db_initialised() || version == nullptr || *version == nullptr) {
        writer_fatal(0, 0);
    }
    LbmVersion *image = *version;
    *version = nullptr;
    const u32 n = lbm_volume_of(image);
    if (n >= DB_COUNT) {
        writer_fatal(n, 0);
    }
    DbWriter *w = &g_writers[n];
    if (w->in_use) {
        // A second writer on the same database: refused, its transaction ends without effect.
        lbm_abort(&image);
        return nullptr;
    }
    const bool first_use = w->magic != WRITER_MAGIC;
    w->magic = WRITER_MAGIC;
    w->database = n;
    w->image = image;
    w->write_position = 0;
    w->completion = completion;
    w->argument = argument;
    w->busy = 0;
    w->failed = 0;
    w->in_use = 1;
    if (first_use) {
        w->done = 0;
        w->waiting = 0;
        ksem_init(&w->wake, 0);
    }
    w->buffer = nullptr;
    w->step = Step::NONE;
    w->cache = DbLookupCache{};
    w->cache.record = DB_NONE;
    w->cache.field = DB_NONE;

    // An untouched copy of the open image needs no checks: its highest record is byte 5.
    DbSlot *slot = db_slot(n);
    DbHandle *open = db_get_handle(n, nullptr);
    const bool copy = open != nullptr && lbm_version_sequence(open) == lbm_version_sequence(image);
    db_handle_release(&open);
    if (copy) {
        u8 b[2];
        lbm_read(image, 0, 4, 2, b);
        w->cache.highest = b[1];
    } else {
        w->cache.highest = db_check_image(image);
    }
    {
        KSchedGuard lock;
        slot->writer = w;
        slot->writer_cache = &w->cache;
        slot->writer_handle = image;
    }
    if (copy || !check) {
        return w;
    }
    if (!(db_check_info_text(image) && db_check_schema_version(image) &&
          db_check_schema_id(image))) {
        DbWriter *p = w;
        db_writer_abort(&p);
        return nullptr;
    }
    return w;
}

DbHandle *db_writer_handle(DbWriter *writer) { return writer_check(writer)->image; }

void db_writer_begin_layout(DbWriter *writer, u8 highest_record) {
    DbWriter *w = writer_check(writer);
    if (w->busy || w->failed) {
        writer_fatal(0, 0);
    }
    w->cache.highest = highest_record;
    w->cache.record = DB_NONE;
    w->cache.field = DB_NONE;
    w->write_position = db_layout_first(highest_record);
    lbm_buffer_release(&w->buffer);
    lbm_discard_all(w->image);
}

void db_writer_add_record(DbWriter *writer, u8 record, const DbRecordDef *definition) {
    DbWriter *w = writer_check(writer);
    if (w->busy || record > w->cache.highest || definition == nullptr) {
        writer_fatal(record, w->cache.highest);
    }
    if (w->failed) {
        writer_complete(w, w, DB_WRITE_REFUSED);
        return;
    }
    const u32 entry_at = (u32{record} + 3) * 4;
    u8 entry[4];
    db_read_bytes(w->image, entry_at, 4, entry);
    if (db_get_u32(entry) != DB_TABLE_ABSENT) {
        writer_complete(w, w, DB_WRITE_REFUSED);
        return;
    }
    w->busy = 1;
    const DbRecordDef &def = *definition;
    if (def.prefix_bytes > 63 || def.instance_bits > 4095) {
        writer_fatal(def.prefix_bytes, def.instance_bits);
    }
    const u32 next = db_layout_next(w->write_position, def);
    if (next > lbm_volume_blocks(w->database) * LBM_BLOCK_BYTES) {
        writer_complete(w, w, DB_WRITE_REFUSED);
        return;
    }
    const u32 at = w->write_position;
    w->write_position = next;
    const u32 data_bytes = db_record_data_bytes(def);
    if (data_bytes > DB_RECORD_BYTES_MAX) {
        writer_fatal(data_bytes, DB_RECORD_BYTES_MAX);
    }
    DbRecordHeader h{};
    h.field_count = def.field_count;
    h.instance_count = def.instance_count;
    h.prefix_bytes = def.prefix_bytes;
    h.descriptor_words = data_bytes / 2;
    h.instance_bits = def.instance_bits;
    u32 high = 0;
    u32 low = 0;
    db_header_encode(h, &high, &low);
    u8 b[8];
    db_put_u32(b, low);
    db_put_u32(b + 4, high);
    chunk_make(&w->chunks[0], at, b, 8);
    db_put_u32(b, at / 2 - 1);
    chunk_make(&w->chunks[1], entry_at, b, 4);
    chunks_start(w, Step::CHUNKS, 2);
}

void db_writer_add_fields(DbWriter *writer, u8 record, u8 group, u8 first_field, u8 n,
                          const DbFieldShape *shape) {
    DbWriter *w = writer_check(writer);
    if (w->busy || shape == nullptr) {
        writer_fatal(0, 0);
    }
    const DbFieldShape sh = *shape;
    if (sh.prefix_size != 0 && sh.prefix_size < 4 && sh.count >= (1u << (8 * sh.prefix_size))) {
        writer_fatal(sh.count, sh.prefix_size);
    }
    if (w->failed) {
        writer_complete(w, w, DB_WRITE_REFUSED);
        return;
    }
    u32 header_offset = 0;
    DbRecordHeader header{};
    if (db_lookup(w->image, db_field_id(w->database, record, 0xFF), &header_offset, &header,
                  nullptr) != DB_LOOKUP_OK) {
        writer_complete(w, w, DB_WRITE_REFUSED);
        return;
    }
    w->cache.field = DB_NONE;
    if (u32{first_field} + n > header.field_count || group >= header.prefix_bytes) {
        writer_fatal(u32{first_field} + n, header.field_count);
    }
    w->busy = 1;
    const u32 table = header_offset + header.descriptor_words * 2;
    u32 offset = 0;
    if (first_field > 0) {
        u8 b[4];
        db_read_bytes(w->image, table + (first_field - 1u) * 4, 4, b);
        const DbDescriptorWord prev = db_descriptor_decode(db_get_u32(b));
        if (prev.bit_offset == DB_FIELD_ABSENT) {
            writer_fatal(first_field, 0);  // groups are defined in field order
        }
        offset = prev.bit_offset + prev.prefix_size * 8u + u32{prev.count} * prev.width;
    }
    const u32 step_bits = sh.prefix_size * 8u + u32{sh.count} * sh.width;
    const u32 needed = offset + n * step_bits;
    if (needed > header.instance_bits) {
        writer_fatal(needed, header.instance_bits);
    }
    if (sh.width < 1 || sh.width > 32 || sh.count > 255 || sh.prefix_size > 3) {
        writer_fatal(sh.width, sh.count);
    }
    w->fields_table = table;
    w->fields_first = first_field;
    w->fields_bit_offset = offset;
    w->fields_step_bits = step_bits;
    w->fields_shape = sh;
    // Prefix byte g of the record lies at byte address g ^ 1 of its data.
    const u8 count = n;
    chunk_make(&w->chunks[0], header_offset + 8 + (u32{group} ^ 1u), &count, 1);
    chunks_start(w, Step::FIELDS, 1u + n);
}

void db_write_count(DbWriter *writer, u32 id, u16 instance, u16 count) {
    DbWriter *w = writer_check(writer);
    if (!in_database_task()) {
        post_write(w, id, instance, count, 0, true);
        return;
    }
    write_count_step(w, id, instance, count);
}

void db_write_field(DbWriter *writer, u32 id, u16 instance, u16 element, u8 width_hint, u32 value) {
    (void)width_hint;  // the stored width decides
    DbWriter *w = writer_check(writer);
    if (!in_database_task()) {
        post_write(w, id, instance, element, value, false);
        return;
    }
    write_field_step(w, id, instance, element, value);
}

void db_writer_commit(DbWriter **writer, LbmCallback function, void *argument) {
    if (writer == nullptr) {
        writer_fatal(0, 0);
    }
    DbWriter *w = writer_check(*writer);
    *writer = nullptr;
    if (w->waiting || w->done || w->busy) {
        writer_fatal(w->waiting, w->done);
    }
    if (!in_database_task()) {
        const CommitCall c{w, function, argument};
        void *m = msg_alloc_call(TASK_DATABASE, commit_call_run, sizeof c);
        std::memcpy(m, &c, sizeof c);
        msg_post(TASK_DATABASE);
        return;
    }
    commit_step(w, function, argument);
}

void db_writer_abort(DbWriter **writer) {
    if (writer == nullptr || *writer == nullptr) {
        return;
    }
    DbWriter *w = writer_check(*writer);
    *writer = nullptr;
    if (w->waiting || w->done || w->busy) {
        writer_fatal(w->waiting, w->done);
    }
    lbm_buffer_release(&w->buffer);
    if (w->image != nullptr) {
        lbm_abort(&w->image);
    }
    writer_free(w);
}

u8 db_schema_field_count(u32 database, u8 record) {
    if (database >= DB_COUNT) {
        writer_fatal(database, 0);
    }
    return db_descriptor_field_count(database, record);
}

// ---------------------------------------------------------------------------------------------
// Run-time interface.

int db_begin_update(u32 database, DbWriter **writer, bool check) {
    if (writer == nullptr || database >= DB_COUNT) {
        writer_fatal(database, 0);
    }
    *writer = nullptr;
    if (!db_initialised()) {
        return 1;
    }
    if (in_database_task()) {
        writer_fatal(0, 0);  // the DATABASE task serves the request this would wait for
    }
    gates_init();
    ksem_wait(&g_update_gate[database]);
    UpdateRequest u{};
    u.database = database;
    u.check = check;
    u.request.volume = database;
    u.request.argument = &u;
    u.request.callback = update_granted;
    ksem_init(&u.granted, 0);
    UpdateRequest *p = &u;
    void *m = msg_alloc_call(TASK_DATABASE, update_submit, sizeof p);
    std::memcpy(m, &p, sizeof p);
    msg_post(TASK_DATABASE);
    ksem_wait(&u.granted);
    ksem_destroy(&u.granted);
    DbWriter *w = u.writer;
    if (w == nullptr) {
        ksem_post(&g_update_gate[database]);
        return 1;
    }
    w->done = 0;
    w->waiting = 0;
    *writer = w;
    return 0;
}

u32 db_wait_write(DbWriter *writer) {
    if (writer == nullptr || writer->magic != WRITER_MAGIC) {
        writer_fatal(0, 0);
    }
    DbWriter *w = writer;
    {
        KSchedGuard lock;
        if (w->waiting) {
            writer_fatal(0, 0);
        }
        w->waiting = 1;
    }
    ksem_wait(&w->wake);
    KSchedGuard lock;
    w->waiting = 0;
    w->done = 0;
    return w->status;
}

u32 db_commit_update(DbWriter **writer, LbmCallback function, void *argument) {
    if (writer == nullptr || *writer == nullptr) {
        writer_fatal(0, 0);
    }
    DbWriter *w = *writer;
    const u32 database = w->database;
    db_writer_commit(writer, function, argument);
    const u32 status = db_wait_write(w);
    ksem_post(&g_update_gate[database]);
    return status;
}

namespace {

struct LayoutCall {
    DbWriter *writer;
    u8 record;
    u8 group;
    u8 first_field;
    u8 n;
    bool fields;
    DbRecordDef definition;
    DbFieldShape shape;
};

void layout_call_run(void *payload) {
    LayoutCall c;
    std::memcpy(&c, payload, sizeof c);
    if (c.fields) {
        db_writer_add_fields(c.writer, c.record, c.group, c.first_field, c.n, &c.shape);
    } else {
        db_writer_add_record(c.writer, c.record, &c.definition);
    }
}

u32 layout_step(const LayoutCall &c) {
    if (c.writer == nullptr || in_database_task()) {
        writer_fatal(0, 0);
    }
    void *m = msg_alloc_call(TASK_DATABASE, layout_call_run, sizeof c);
    std::memcpy(m, &c, sizeof c);
    msg_post(TASK_DATABASE);
    return db_wait_write(c.writer);
}

struct AbortCall {
    DbWriter *writer;
    KSem *done;
};

}  // namespace

u32 db_update_add_record(DbWriter *writer, u8 record, const DbRecordDef &definition) {
    LayoutCall c{};
    c.writer = writer;
    c.record = record;
    c.definition = definition;
    return layout_step(c);
}

u32 db_update_add_fields(DbWriter *writer, u8 record, u8 group, u8 first_field, u8 n,
                         const DbFieldShape &shape) {
    LayoutCall c{};
    c.writer = writer;
    c.record = record;
    c.group = group;
    c.first_field = first_field;
    c.n = n;
    c.fields = true;
    c.shape = shape;
    return layout_step(c);
}

u32 db_update_begin_layout(DbWriter *writer, u8 highest_record) {
    if (writer == nullptr || in_database_task()) {
        writer_fatal(0, 0);
    }
    struct Call {
        DbWriter *writer;
        u8 highest;
        u32 *status;
        KSem *done;
    };
    u32 status = DB_WRITE_REFUSED;
    KSem done;
    ksem_init(&done, 0);
    const Call c{writer, highest_record, &status, &done};
    void *m = msg_alloc_call(TASK_DATABASE, [](void *payload) {
        Call a;
        std::memcpy(&a, payload, sizeof a);
        DbWriter *w = writer_check(a.writer);
        if (w->busy == 0 && w->failed == 0) {
            db_writer_begin_layout(w, a.highest);
            *a.status = DB_WRITE_DONE;
        }
        ksem_post(a.done);
    }, sizeof c);
    std::memcpy(m, &c, sizeof c);
    msg_post(TASK_DATABASE);
    ksem_wait(&done);
    ksem_destroy(&done);
    return status;
}

void db_abort_update(DbWriter **writer) {
    if (writer == nullptr || *writer == nullptr) {
        return;
    }
    if (in_database_task()) {
        writer_fatal(0, 0);
    }
    DbWriter *w = *writer;
    *writer = nullptr;
    const u32 database = w->database;
    KSem done;
    ksem_init(&done, 0);
    const AbortCall c{w, &done};
    void *m = msg_alloc_call(TASK_DATABASE, [](void *payload) {
        AbortCall a;
        std::memcpy(&a, payload, sizeof a);
        db_writer_abort(&a.writer);
        ksem_post(a.done);
    }, sizeof c);
    std::memcpy(m, &c, sizeof c);
    msg_post(TASK_DATABASE);
    ksem_wait(&done);
    ksem_destroy(&done);
    ksem_post(&g_update_gate[database]);
}
