// serial/siscm_cmds.cpp: the command module's commands: database selection, record reads and
// writes as bit streams, checksums, commits, identity values, the port speed.
//
// Record streams pack values least significant bit first. Record 1 is the record directory
// (record 8, instance bits 16, instance count 16, prefix bytes 8, field count 8 per record),
// record 2 the field directory (record 8, field 8, width 8, length-prefix bytes 8, element count
// 16, group size 8 per field), records 3 and above the data: per instance and field of the
// range, the element count in 8p bits when the field has a p-byte length prefix, then each
// element in the field's width.
//
// Database steps use the database writer's waiting interface (storage/config_write.h): the
// FS_CLIENT task waits for each step, so a command ends before the next line is read, exactly
// as the background form of the protocol requires. Reads are paced by the port's transmit space.
#include <cstring>

#include "board/platform.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "platform/byteorder.h"
#include "ports/port.h"
#include "ports/portmgr.h"
#include "radio_hw/vann.h"
#include "runtime/identity.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "serial/siscm_internal.h"
#include "storage/config_read.h"
#include "storage/config_write.h"
#include "storage/nv_store.h"

namespace {

constexpr u32 kQueueMax = 260;
constexpr u16 kTxRoomForPiece = 539;  // a piece goes out only with more than 538 bytes free
constexpr u32 kPieceBytes = 255;
constexpr u32 kIdentityItems = 13;
constexpr u32 kNvCodeplugVersion = 41;
constexpr u32 kSpeedDelayMs = 50;

// Values waiting to be packed into a read stream: one directory entry or one field's elements.
struct ValueQueue {
    u32 value[kQueueMax];
    u8 width[kQueueMax];
    u32 head;
    u32 count;
};
ValueQueue g_queue;

void queue_clear() { g_queue.head = g_queue.count = 0; }
void queue_push(u32 value, u8 width) {
    if (g_queue.count >= kQueueMax) {
        fatal(g_queue.count, kQueueMax, SYS_HERE());
    }
    g_queue.value[g_queue.count] = value;
    g_queue.width[g_queue.count] = width;
    ++g_queue.count;
}

u32 str_lcpy_len(char *out, const char *text) {
    u32 n = 0;
    while (text != nullptr && text[n] != '\0' && n < 200) {
        out[n] = text[n];
        ++n;
    }
    return n;
}

u32 mask(u32 width) { return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1; }

bool record_def(DbHandle *h, u32 record, DbRecordDef *def) {
    return h != nullptr && record <= db_highest_record(h) && db_record_info(h, record, def);
}
bool field_shape(DbHandle *h, u32 record, u32 field, DbFieldShape *shape) {
    return db_field_descriptor(h, record, field, shape) == 0 && shape->width >= 1 &&
           shape->width <= 32;
}
u32 field_id(const SiscmCursor *c, u32 record, u32 field) {
    return db_field_id(c->database, record, field);
}

// The group size that the record's prefix bytes give the group starting at field, else 0.
u8 group_starting_at(DbHandle *h, u32 record, const DbRecordDef &def, u32 field) {
    u32 first = 0;
    for (u32 g = 0; g < def.prefix_bytes; ++g) {
        const u8 n = db_record_prefix_byte(h, record, g);
        if (n == 0xFF) {
            break;
        }
        if (first == field) {
            return n;
        }
        first += n;
    }
    return 0;
}

DbHandle *read_handle(SiscmCursor *c) {
    if (c->stored == nullptr) {
        c->stored = db_get_handle(c->database, nullptr);
    }
    return c->stored;
}

// ---- reading ------------------------------------------------------------------------------------

// Starts a stream over the cursor's record: the whole record unless x chose a range.
bool stream_begin(SiscmCursor *c, DbHandle *h) {
    queue_clear();
    c->writing = 0;
    c->bits = 0;
    c->bit_count = 0;
    c->counter = 2;
    c->field = 0;
    c->instance = 0;
    c->end = 0;
    c->checksum = 0;
    if (c->record >= 3) {
        DbRecordDef def{};
        if (!record_def(h, c->record, &def)) {
            return false;
        }
        if (!c->ranged) {
            if (def.instance_count == 0 || def.field_count == 0) {
                c->end = 1;
                return true;
            }
            c->first_instance = 0;
            c->last_instance = static_cast<u16>(def.instance_count - 1);
            c->first_field = 0;
            c->last_field = static_cast<u8>(def.field_count - 1);
        }
        c->instance = c->first_instance;
        c->field = c->first_field;
    }
    return true;
}

// Queues the next entry or field of the stream; false at the end of the range.
bool stream_fill(SiscmCursor *c, DbHandle *h) {
    if (c->end) {
        return false;
    }
    if (c->record == 1) {
        u32 r = c->counter;
        DbRecordDef def{};
        if (!db_next_record(h, &r) || !db_record_info(h, r, &def)) {
            c->end = 1;
            return false;
        }
        c->counter = static_cast<u16>(r);
        queue_push(r, 8);
        queue_push(def.instance_bits, 16);
        queue_push(def.instance_count, 16);
        queue_push(def.prefix_bytes, 8);
        queue_push(def.field_count, 8);
        return true;
    }
    if (c->record == 2) {
        for (;;) {
            DbRecordDef def{};
            if (c->counter > 2 && db_record_info(h, c->counter, &def) && c->field < def.field_count) {
                const u8 f = c->field++;
                DbFieldShape shape{};
                if (!field_shape(h, c->counter, f, &shape)) {
                    continue;  // a field the image leaves undefined is not listed
                }
                queue_push(c->counter, 8);
                queue_push(f, 8);
                queue_push(shape.width, 8);
                queue_push(shape.prefix_size, 8);
                queue_push(shape.count, 16);
                queue_push(group_starting_at(h, c->counter, def, f), 8);
                return true;
            }
            u32 r = c->counter;
            if (!db_next_record(h, &r)) {
                c->end = 1;
                return false;
            }
            c->counter = static_cast<u16>(r);
            c->field = 0;
        }
    }
    // A data record: the next field of the range that the image defines.
    DbRecordDef def{};
    if (!record_def(h, c->record, &def)) {
        c->end = 1;
        return false;
    }
    while (c->instance <= c->last_instance) {
        const u8 f = c->field;
        const u16 inst = c->instance;
        if (c->field >= c->last_field) {
            c->field = c->first_field;
            ++c->instance;
        } else {
            ++c->field;
        }
        DbFieldShape shape{};
        if (inst >= def.instance_count || !field_shape(h, c->record, f, &shape)) {
            continue;
        }
        u32 count = shape.count;
        if (shape.prefix_size != 0) {
            count = db_field_element_count(h, field_id(c, c->record, f), inst);
            queue_push(count, static_cast<u8>(8 * shape.prefix_size));
        }
        for (u32 e = 0; e < count; ++e) {
            queue_push(db_read_field(h, field_id(c, c->record, f), inst, static_cast<u16>(e),
                                     shape.width, false, false),
                       shape.width);
        }
        if (g_queue.count > 0) {
            return true;
        }
    }
    c->end = 1;
    return false;
}

// Up to max bytes of the stream into out; *done once the last byte has been given.
u32 stream_produce(SiscmCursor *c, DbHandle *h, u8 *out, u32 max, bool *done) {
    u32 n = 0;
    *done = false;
    while (n < max) {
        if (c->bit_count >= 8) {
            out[n++] = static_cast<u8>(c->bits);
            c->bits >>= 8;
            c->bit_count -= 8;
            continue;
        }
        if (g_queue.head >= g_queue.count) {
            queue_clear();
            if (!stream_fill(c, h)) {
                if (c->bit_count > 0) {
                    out[n++] = static_cast<u8>(c->bits);
                    c->bits = 0;
                    c->bit_count = 0;
                }
                *done = c->bit_count == 0;
                break;
            }
        }
        const u32 v = g_queue.value[g_queue.head] & mask(g_queue.width[g_queue.head]);
        c->bits |= u64{v} << c->bit_count;
        c->bit_count += g_queue.width[g_queue.head];
        ++g_queue.head;
    }
    return n;
}

// The identity item k into out; its length.
u32 identity_item(SiscmCursor *c, u32 k, u8 *out) {
    char *t = reinterpret_cast<char *>(out);
    switch (k) {
    case 0:
        return str_lcpy_len(t, board_product_code());
    case 1: {
        u32 n = 0;
        t[n++] = 'P';
        for (int i = 0; i < 8; ++i) {
            t[n++] = ' ';
        }
        t[n++] = '_';
        const char *v = sys_get_build_version();
        while (*v != '\0' && n < 200) {
            t[n++] = *v++;
        }
        return n;
    }
    case 2: {
        const u32 a = db_is_open(c->database) ? db_schema_version(c->database) : 0;
        const u32 b = db_is_open(0) ? db_schema_version(0) : 0;
        u32 n = 0;
        for (u32 v : {a, b}) {
            if (n != 0) {
                t[n++] = ',';
            }
            for (u32 d = 1000; d != 0; d /= 10) {
                t[n++] = static_cast<char>('0' + (v / d) % 10);
            }
        }
        return n;
    }
    case 3: {
        const u32 v = db_is_open(c->database) ? db_image_capacity(c->database) : 0;
        out[0] = static_cast<u8>(v >> 24);
        out[1] = static_cast<u8>(v >> 16);
        out[2] = static_cast<u8>(v >> 8);
        out[3] = static_cast<u8>(v);
        return 4;
    }
    case 4:
        return str_lcpy_len(t, sys_get_build_name());
    case 5: {
        char digits[12];
        u32 v = db_unit_identity_word();
        u32 n = 0;
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        for (u32 i = 0; i < n; ++i) {
            t[i] = digits[n - 1 - i];
        }
        return n;
    }
    case 6:
        return str_lcpy_len(t, "0202006F");
    case 7:
        return db_is_open(c->database) ? db_read_info_string(c->database, 64, t) : 0;
    case 8:
        return db_expected_info_text(c->database, 64, t);
    case 9:
        if (board_build_date(t) <= 0) {
            return str_lcpy_len(t, "NULLDATE");
        }
        return static_cast<u32>(std::strlen(t));
    case 10:
        return db_is_open(c->database) ? db_read_schema_id(c->database, DB_SCHEMA_ID_BYTES, out)
                                       : 0;
    case 11:
        return db_expected_schema_id(c->database, DB_SCHEMA_ID_BYTES, out);
    default: {
        u8 v = 0;
        nv_read(kNvCodeplugVersion, &v, 1);
        static const char kHex[] = "0123456789ABCDEF";
        t[0] = kHex[v >> 4];
        t[1] = kHex[v & 15];
        return 2;
    }
    }
}

void tx_room(u32 device_word);

// Sends pieces while the port has room; true once the stream has ended (the caller finishes).
bool read_pump(SiscmState *s) {
    SiscmCursor *c = s->cursor;
    u8 piece[2 + kPieceBytes + 64];
    for (;;) {
        if (port_tx_space(s->port) < kTxRoomForPiece) {
            port_notify_tx(s->port, kTxRoomForPiece, tx_room);
            return false;
        }
        bool done = false;
        u32 n = 0;
        if (c->record == 0) {
            n = identity_item(c, c->counter, piece + 2);
            if (n > kPieceBytes) {
                n = kPieceBytes;
            }
            done = ++c->counter >= kIdentityItems;
        } else {
            DbHandle *h = read_handle(c);
            if (h == nullptr) {
                siscm_set_result(SISCM_ERR_RANGE);
                c->reading = 0;
                return true;
            }
            n = stream_produce(c, h, piece + 2, kPieceBytes, &done);
        }
        if (n > 0 || c->record == 0) {
            piece[0] = s->transfer_seq;
            piece[1] = static_cast<u8>(n);
            s->transfer_seq = siscm_next_sequence(s->transfer_seq);
            siscm_send_reply(s, SISCM_REPLY_DATA, n + 2, piece);
        }
        if (done) {
            c->reading = 0;
            return true;
        }
    }
}

void resume_posted(void *) {
    SiscmState *s = siscm_module().state;
    if (s != nullptr && s->cursor->reading && read_pump(s)) {
        siscm_finish();
    }
}
void tx_room(u32) { msg_post_call(TASK_FS_CLIENT, resume_posted); }

u32 start_read(SiscmState *s, u8 record) {
    SiscmCursor *c = s->cursor;
    if (c->record != record) {
        c->ranged = 0;
    }
    c->record = record;
    c->counter = 0;
    if (record != 0) {
        DbHandle *h = read_handle(c);
        if (h == nullptr || !stream_begin(c, h)) {
            return SISCM_ERR_RANGE;
        }
    }
    c->reading = 1;
    return read_pump(s) ? SISCM_OK : SISCM_BACKGROUND;
}

// ---- writing ------------------------------------------------------------------------------------

constexpr u8 kDirWidths[5] = {8, 16, 16, 8, 8};
constexpr u8 kFieldWidths[6] = {8, 8, 8, 8, 16, 8};

void write_restart(SiscmCursor *c) {
    c->bits = 0;
    c->bit_count = 0;
    c->entry_index = 0;
    c->prefix_sum = 0;
    c->group_index = 0;
    c->last_entry_record = 0;
    c->have_count = 0;
    c->element = 0;
    c->end = 0;
    c->instance = c->first_instance;
    c->field = c->first_field;
}

// Defines a record from a directory entry; a result code.
u32 define_record(SiscmCursor *c) {
    DbHandle *h = db_writer_handle(c->writer);
    const u32 record = c->entry[0];
    DbRecordDef def{static_cast<u16>(c->entry[1]), static_cast<u16>(c->entry[2]),
                    static_cast<u8>(c->entry[3]), static_cast<u8>(c->entry[4])};
    if (def.field_count == 0 && def.prefix_bytes != 0) {
        def.field_count = db_descriptor_field_count(c->database, record);
    }
    if (record < 3 || record > db_highest_record(h) || def.prefix_bytes > 63 ||
        def.instance_bits > 4095 || db_record_data_bytes(def) > DB_RECORD_BYTES_MAX) {
        return SISCM_ERR_DB_STEP;
    }
    return db_update_add_record(c->writer, static_cast<u8>(record), def) == DB_WRITE_DONE
               ? SISCM_OK
               : SISCM_ERR_DB_STEP;
}

// Defines a group of fields from a field-directory entry; a result code.
u32 define_field(SiscmCursor *c) {
    const u32 record = c->entry[0];
    const u32 field = c->entry[1];
    if (field == 0 || record != c->last_entry_record) {
        c->prefix_sum = 0;
        c->group_index = 0;
        c->last_entry_record = static_cast<u8>(record);
    }
    const u32 first = c->prefix_sum;
    const u32 n = c->entry[5];
    c->prefix_sum += n;
    if (n == 0) {
        return SISCM_OK;  // a field inside a group defined by its first entry
    }
    const DbFieldShape shape{static_cast<u8>(c->entry[2]), static_cast<u8>(c->entry[3]),
                             static_cast<u16>(c->entry[4])};
    DbHandle *h = db_writer_handle(c->writer);
    DbRecordDef def{};
    if (!record_def(h, record, &def) || first != field || first + n > def.field_count ||
        c->group_index >= def.prefix_bytes || shape.width < 1 || shape.width > 32 ||
        shape.count > 255 || shape.prefix_size > 3 ||
        (shape.prefix_size != 0 && shape.count >= (1u << (8 * shape.prefix_size)))) {
        return SISCM_ERR_DB_STEP;
    }
    // Groups are defined in field order: the one before must be there.
    DbFieldShape prev{};
    if (first > 0 && !field_shape(h, record, first - 1, &prev)) {
        return SISCM_ERR_DB_STEP;
    }
    const u32 bits = n * (shape.prefix_size * 8u + u32{shape.count} * shape.width);
    if (bits > def.instance_bits) {
        return SISCM_ERR_DB_STEP;
    }
    const u8 group = c->group_index++;
    return db_update_add_fields(c->writer, static_cast<u8>(record), group, static_cast<u8>(first),
                                static_cast<u8>(n), shape) == DB_WRITE_DONE
               ? SISCM_OK
               : SISCM_ERR_DB_STEP;
}

// The width of the next value of a data-record write, 0 at the end of the range; a result code
// other than 0 when the range runs into a field that does not exist.
u32 data_next_width(SiscmCursor *c, DbHandle *h, const DbRecordDef &def, DbFieldShape *shape,
                    u32 *width) {
    for (;;) {
        if (c->end || c->instance > c->last_instance) {
            c->end = 1;
            *width = 0;
            return SISCM_OK;
        }
        if (c->instance >= def.instance_count || !field_shape(h, c->record, c->field, shape)) {
            return SISCM_ERR_NO_FIELD;
        }
        if (!c->have_count) {
            if (shape->prefix_size != 0) {
                *width = 8u * shape->prefix_size;
                return SISCM_OK;
            }
            c->count = shape->count;
            c->have_count = 1;
            c->element = 0;
        }
        if (c->element < c->count) {
            *width = shape->width;
            return SISCM_OK;
        }
        c->have_count = 0;
        if (c->field >= c->last_field) {
            c->field = c->first_field;
            ++c->instance;
        } else {
            ++c->field;
        }
    }
}

// Takes the bytes of a write piece into the stream; a result code (0: wait for the next piece).
u32 write_take(SiscmCursor *c, const u8 *data, u32 n) {
    DbHandle *h = db_writer_handle(c->writer);
    DbRecordDef def{};
    if (c->record >= 3 && !record_def(h, c->record, &def)) {
        return SISCM_ERR_RANGE;
    }
    u32 pos = 0;
    for (;;) {
        u32 width = 0;
        DbFieldShape shape{};
        if (c->record == 1) {
            width = kDirWidths[c->entry_index];
        } else if (c->record == 2) {
            width = kFieldWidths[c->entry_index];
        } else {
            const u32 r = data_next_width(c, h, def, &shape, &width);
            if (r != SISCM_OK) {
                c->end = 1;
                return r;
            }
        }
        if (width == 0) {
            // The range is done: what remains may only be the padding of the last byte.
            return c->bit_count + 8 * (n - pos) > 7 ? SISCM_ERR_OVERFLOW : SISCM_OK;
        }
        while (c->bit_count < width && pos < n && c->bit_count <= 31) {
            c->bits |= u64{data[pos++]} << c->bit_count;
            c->bit_count += 8;
        }
        if (c->bit_count < width) {
            return SISCM_OK;
        }
        const u32 v = static_cast<u32>(c->bits) & mask(width);
        c->bits >>= width;
        c->bit_count -= width;
        if (c->record == 1 || c->record == 2) {
            c->entry[c->entry_index++] = v;
            const u32 last = c->record == 1 ? 5 : 6;
            if (c->entry_index == last) {
                c->entry_index = 0;
                const u32 r = c->record == 1 ? define_record(c) : define_field(c);
                if (r != SISCM_OK) {
                    c->end = 1;
                    return r;
                }
            }
            continue;
        }
        const u32 id = field_id(c, c->record, c->field);
        u32 status = DB_WRITE_DONE;
        if (!c->have_count) {
            if (v > shape.count) {
                c->end = 1;
                return SISCM_ERR_OVERFLOW;
            }
            c->count = static_cast<u16>(v);
            c->have_count = 1;
            c->element = 0;
            db_write_count(c->writer, id, c->instance, static_cast<u16>(v));
            status = db_wait_write(c->writer);
        } else {
            db_write_field(c->writer, id, c->instance, c->element, shape.width, v);
            status = db_wait_write(c->writer);
            ++c->element;
        }
        if (status != DB_WRITE_DONE) {
            c->end = 1;
            return SISCM_ERR_DB_STEP;
        }
    }
}

}  // namespace

u32 siscm_sequence_check(SiscmState *s, u32 fixed, const u8 **data, u32 *length, u8 *sequence) {
    const u8 *p = s->rx + 1;
    const u32 count = s->param_count;
    if (count < fixed + 2) {
        return SISCM_ERR_SHORT;
    }
    const u8 seq = p[fixed];
    const u32 n = p[fixed + 1];
    const bool unchecked = (seq & 0x80) != 0;
    const u32 need = fixed + 2 + n;
    if (count != need + 1 && !(unchecked && count == need)) {
        return SISCM_ERR_SHORT;
    }
    if (!unchecked && !siscm_line_sum_ok(p, need, p[need])) {
        return SISCM_ERR_LINE_SUM;
    }
    const u8 low = seq & 0x7F;
    if (low != 0 && low != s->write_seq) {
        return SISCM_ERR_SEQUENCE;
    }
    s->write_seq = siscm_next_sequence(low);
    *data = p + fixed + 2;
    *length = n;
    *sequence = low;
    return SISCM_OK;
}

namespace {

u32 write_piece(SiscmState *s, bool selects_record) {
    SiscmCursor *c = s->cursor;
    const u8 *data = nullptr;
    u32 n = 0;
    u8 seq = 0;
    if (c->writer == nullptr) {
        return SISCM_ERR_NOT_OPEN;
    }
    const u32 r = siscm_sequence_check(s, selects_record ? 1 : 0, &data, &n, &seq);
    if (r != SISCM_OK) {
        return r;
    }
    if (selects_record && seq == 0) {
        const u8 record = s->rx[1];
        if (record != c->record) {
            c->ranged = 0;
        }
        c->record = record;
    }
    if (c->record == 0) {
        return SISCM_ERR_RANGE;
    }
    if (seq == 0 || !c->writing) {
        if (c->record >= 3 && !c->ranged) {
            DbRecordDef def{};
            if (!record_def(db_writer_handle(c->writer), c->record, &def) ||
                def.instance_count == 0 || def.field_count == 0) {
                return SISCM_ERR_RANGE;
            }
            c->first_instance = 0;
            c->last_instance = static_cast<u16>(def.instance_count - 1);
            c->first_field = 0;
            c->last_field = static_cast<u8>(def.field_count - 1);
        }
        write_restart(c);
        c->writing = 1;
    }
    return write_take(c, data, n);
}

// ---- copying from the stored database ----------------------------------------------------------

// Copies one field of one instance of the stored database into the image being written; a result
// code. The source gives its element count: a destination with a length prefix takes it, one
// without needs exactly its fixed count.
u32 copy_field(SiscmCursor *c, DbHandle *from, u32 src_record, u16 src_instance, u32 src_field,
               u32 dst_record, u16 dst_instance, u32 dst_field) {
    DbHandle *to = db_writer_handle(c->writer);
    DbFieldShape src{};
    DbFieldShape dst{};
    if (!field_shape(to, dst_record, dst_field, &dst) ||
        !field_shape(from, src_record, src_field, &src)) {
        return SISCM_ERR_NO_FIELD;
    }
    const u32 sid = field_id(c, src_record, src_field);
    const u32 did = field_id(c, dst_record, dst_field);
    const u16 count = db_field_element_count(from, sid, src_instance);
    if (count > dst.count) {
        return SISCM_ERR_OVERFLOW;
    }
    if (dst.prefix_size != 0) {
        db_write_count(c->writer, did, dst_instance, count);
        if (db_wait_write(c->writer) != DB_WRITE_DONE) {
            return SISCM_ERR_DB_STEP;
        }
    } else if (count < dst.count) {
        return SISCM_ERR_SOURCE_SHORT;
    }
    for (u16 e = 0; e < count; ++e) {
        const u32 v = db_read_field(from, sid, src_instance, e, 32, false, false);
        db_write_field(c->writer, did, dst_instance, e, dst.width, v);
        if (db_wait_write(c->writer) != DB_WRITE_DONE) {
            return SISCM_ERR_DB_STEP;
        }
    }
    return SISCM_OK;
}

// Copies the instances and fields [first, first + n) of the stored record src_record, starting at
// the source position, into the same shape of the image's record dst_record.
struct CopyRange {
    u32 src_record;
    u16 src_instance;
    u32 src_field;
    u32 dst_record;
    u16 dst_instance;
    u16 instances;
    u32 dst_field;
    u32 fields;
};
u32 copy_range(SiscmCursor *c, DbHandle *from, const CopyRange &r) {
    DbRecordDef sdef{};
    if (!record_def(from, r.src_record, &sdef) ||
        u32{r.src_instance} + r.instances > sdef.instance_count ||
        r.src_field + r.fields > sdef.field_count) {
        return SISCM_ERR_RANGE;  // the source position runs out of its record
    }
    for (u16 i = 0; i < r.instances; ++i) {
        for (u32 f = 0; f < r.fields; ++f) {
            const u32 result = copy_field(c, from, r.src_record, static_cast<u16>(r.src_instance + i),
                                          r.src_field + f, r.dst_record,
                                          static_cast<u16>(r.dst_instance + i), r.dst_field + f);
            if (result != SISCM_OK) {
                return result;
            }
        }
    }
    return SISCM_OK;
}

// cs: the selected range of the image (command x; else the whole selected record) from the
// stored database, starting at the source record, instance and field.
u32 cmd_copy_values(SiscmState *s) {
    SiscmCursor *c = s->cursor;
    const u8 *p = s->rx + 1;
    if (siscm_module().locked) {
        return SISCM_ERR_LOCKED;
    }
    if (c->writer == nullptr) {
        return SISCM_ERR_NOT_OPEN;
    }
    DbHandle *from = read_handle(c);
    DbHandle *to = db_writer_handle(c->writer);
    DbRecordDef def{};
    if (from == nullptr || c->record < 3 || !record_def(to, c->record, &def) ||
        def.instance_count == 0 || def.field_count == 0) {
        return SISCM_ERR_RANGE;
    }
    if (!c->ranged) {
        c->first_instance = 0;
        c->last_instance = static_cast<u16>(def.instance_count - 1);
        c->first_field = 0;
        c->last_field = static_cast<u8>(def.field_count - 1);
    }
    if (c->last_instance >= def.instance_count || c->last_field >= def.field_count) {
        return SISCM_ERR_RANGE;  // a range chosen before the image was laid out afresh
    }
    DbFieldShape first{};
    if (!field_shape(to, c->record, c->first_field, &first)) {
        return SISCM_ERR_NO_FIELD;
    }
    const CopyRange r{p[0],
                      static_cast<u16>(p[1] << 8 | p[2]),
                      p[3],
                      c->record,
                      c->first_instance,
                      static_cast<u16>(c->last_instance - c->first_instance + 1),
                      c->first_field,
                      u32{c->last_field} - c->first_field + 1};
    const u32 result = copy_range(c, from, r);
    c->end = 1;
    c->writing = 0;
    return result;
}

// cre: every record of the stored database that the image lacks (a layout written afresh after
// command i) and the bitmap does not name is defined in the image with its stored layout and
// carried over whole.
u32 cmd_carry_records(SiscmState *s) {
    SiscmCursor *c = s->cursor;
    const u8 *p = s->rx + 1;
    if (siscm_module().locked) {
        return SISCM_ERR_LOCKED;
    }
    const u32 bitmap_bytes = p[0];
    if (s->param_count != 1 + bitmap_bytes) {
        return SISCM_ERR_SHORT;
    }
    if (c->writer == nullptr) {
        return SISCM_ERR_NOT_OPEN;
    }
    DbHandle *from = read_handle(c);
    if (from == nullptr) {
        return SISCM_OK;  // nothing stored to carry over
    }
    DbHandle *to = db_writer_handle(c->writer);
    const u32 highest = db_highest_record(to);
    c->writing = 0;
    for (u32 r = 2; db_next_record(from, &r) && r <= highest;) {
        DbRecordDef def{};
        DbRecordDef present{};
        const bool named = r / 8 < bitmap_bytes && ((p[1 + r / 8] >> (r % 8)) & 1) != 0;
        if (named || db_record_info(to, r, &present) || !db_record_info(from, r, &def)) {
            continue;
        }
        if (db_update_add_record(c->writer, static_cast<u8>(r), def) != DB_WRITE_DONE) {
            return SISCM_ERR_DB_STEP;
        }
        // The fields in their groups, as the stored record's prefix bytes give them.
        u32 first = 0;
        for (u32 g = 0; g < def.prefix_bytes && first < def.field_count; ++g) {
            const u8 n = db_record_prefix_byte(from, r, g);
            if (n == 0xFF || n == 0 || first + n > def.field_count) {
                break;
            }
            DbFieldShape shape{};
            if (!field_shape(from, r, first, &shape) ||
                db_update_add_fields(c->writer, static_cast<u8>(r), static_cast<u8>(g),
                                     static_cast<u8>(first), n, shape) != DB_WRITE_DONE) {
                return SISCM_ERR_DB_STEP;
            }
            first += n;
        }
        if (def.instance_count == 0 || first == 0) {
            continue;
        }
        const CopyRange whole{r, 0, 0, r, 0, def.instance_count, 0, first};
        const u32 result = copy_range(c, from, whole);
        if (result != SISCM_OK) {
            return result;
        }
    }
    return SISCM_OK;
}

// i: the programming tool announces a new image (its size in 32-bit words, taken as it is: the
// writer grows the image as records come). The image is laid out afresh: the record directory
// that follows defines it, and cre carries over what the tool leaves out.
u32 cmd_image_size(SiscmState *s) {
    SiscmCursor *c = s->cursor;
    if (c->writer == nullptr) {
        return SISCM_ERR_NOT_OPEN;
    }
    const u8 highest = db_highest_record(db_writer_handle(c->writer));
    if (db_update_begin_layout(c->writer, highest) != DB_WRITE_DONE) {
        return SISCM_ERR_DB_STEP;
    }
    c->ranged = 0;
    c->writing = 0;
    write_restart(c);
    return SISCM_OK;
}

// ---- the commands -------------------------------------------------------------------------------

u32 cmd_select_range(SiscmState *s) {
    SiscmCursor *c = s->cursor;
    const u8 *p = s->rx + 1;
    const u8 record = p[0];
    const u16 first = static_cast<u16>(p[1] << 8 | p[2]);
    const u16 last = static_cast<u16>(p[3] << 8 | p[4]);
    const u8 ff = p[5];
    const u8 lf = p[6];
    DbHandle *h = c->writer != nullptr ? db_writer_handle(c->writer) : read_handle(c);
    DbRecordDef def{};
    if (record < 3 || !record_def(h, record, &def) || first > last || last >= def.instance_count ||
        ff > lf || lf >= def.field_count) {
        return SISCM_ERR_RANGE;
    }
    c->record = record;
    c->first_instance = first;
    c->last_instance = last;
    c->first_field = ff;
    c->last_field = lf;
    c->ranged = 1;
    write_restart(c);
    return SISCM_OK;
}

u32 cmd_checksum(SiscmState *s) {
    SiscmCursor *c = s->cursor;
    const u8 record = s->rx[1];
    if (s->param_count != 1 && s->param_count != 5) {
        return SISCM_ERR_SHORT;
    }
    DbHandle *h = read_handle(c);
    if (record == 0 || h == nullptr) {
        return SISCM_ERR_RANGE;
    }
    // The whole record, whatever range x chose; the range is kept for the commands after.
    const SiscmCursor kept = *c;
    c->record = record;
    c->ranged = 0;
    const bool begun = stream_begin(c, h);
    u32 sum = 0;
    u8 piece[kPieceBytes];
    bool done = !begun;
    while (!done) {
        const u32 n = stream_produce(c, h, piece, sizeof piece, &done);
        for (u32 i = 0; i < n; ++i) {
            sum += piece[i];
        }
        if (n == 0 && !done) {
            break;
        }
    }
    DbHandle *stored = c->stored;
    *c = kept;
    c->stored = stored;
    c->writing = 0;
    if (!begun) {
        return SISCM_ERR_RANGE;
    }
    const u8 out[4] = {static_cast<u8>(sum >> 24), static_cast<u8>(sum >> 16),
                       static_cast<u8>(sum >> 8), static_cast<u8>(sum)};
    siscm_send_reply(s, SISCM_REPLY_DATA_NOSUM, 4, out);
    if (s->param_count == 5) {
        const u32 expected = be32_get(s->rx + 2);
        if (expected != sum) {
            return SISCM_ERR_CHECKSUM;
        }
    }
    return SISCM_OK;
}

u32 cmd_commit(SiscmState *s) {
    SiscmCursor *c = s->cursor;
    SiscmModule &m = siscm_module();
    if (c->writer == nullptr) {
        return SISCM_ERR_DB_STEP;
    }
    db_handle_release(&c->stored);
    const u32 status = db_commit_update(&c->writer, nullptr, nullptr);
    if (status != DB_WRITE_DONE) {
        return SISCM_ERR_COMMIT;
    }
    if (c->database == 2 && !s->open_port && !m.locked) {
        if (nv_begin()) {
            nv_reset_db_items();
            nv_end(nullptr);
        }
        m.locked = 0;
        siscm_marker_set(0);
    }
    return SISCM_OK;
}

Timer *g_speed_timer = nullptr;
u32 g_speed_port = PORTMGR_NO_PORT;
u32 g_speed_code = 0;
void speed_apply(void) {
    portmgr_post_set_baud(g_speed_port, 1, g_speed_code, nullptr);
}

u32 cmd_speed(SiscmState *s) {
    u8 *p = s->rx + 1;
    if (s->param_count < 4) {
        return SISCM_ERR_SHORT;
    }
    if ((p[0] & 0x80) != 0) {
        p[0] &= 0x7F;
    } else if (s->param_count != 5 || !siscm_line_sum_ok(p, 4, p[4])) {
        return SISCM_ERR_LINE_SUM;
    }
    const u32 speed = be32_get(p);
    u32 code = 0;
    switch (speed) {
    case 19200: code = 5; break;
    case 28800: code = 6; break;
    case 115200: code = 7; break;
    case 460800: code = 11; break;
    default: return SISCM_ERR_RANGE;
    }
    // The end of the command goes out at the old speed; the new one applies 50 ms later.
    g_speed_port = portmgr_find_port(s->port);
    g_speed_code = code;
    if (g_speed_timer == nullptr) {
        g_speed_timer = tmr_create_callback(speed_apply);
    }
    tmr_start(g_speed_timer, kSpeedDelayMs);
    return SISCM_OK;
}

}  // namespace

u8 siscm_next_sequence(u8 seq) { return seq >= 127 ? 1 : static_cast<u8>(seq + 1); }

void siscm_release_handles(SiscmCursor *c) {
    if (c == nullptr) {
        return;
    }
    db_abort_update(&c->writer);
    db_handle_release(&c->stored);
    c->reading = 0;
}

void siscm_resume_read(SiscmState *s) {
    if (s->cursor->reading && read_pump(s)) {
        siscm_finish();
    }
}

u32 siscm_run_command(SiscmState *s, u8 code) {
    SiscmCursor *c = s->cursor;
    SiscmModule &m = siscm_module();
    const u8 *p = s->rx + 1;
    switch (code) {
    case SISCM_CMD_LD: {
        const u8 out[6] = {0x00, 0x04, board_platform_type(), 0xFF, 0x00, 0xFF};
        siscm_send_reply(s, SISCM_REPLY_DATA, sizeof out, out);
        return SISCM_OK;
    }
    case SISCM_CMD_LP: {
        const u8 out[6] = {0x00, 0x04, 0x00, 0x01, 0x02, 0x03};
        siscm_send_reply(s, SISCM_REPLY_DATA, sizeof out, out);
        return SISCM_OK;
    }
    case SISCM_CMD_TE:
        m.extended = 1;
        return SISCM_OK;
    case SISCM_CMD_ST:
        return SISCM_ERR_UNKNOWN;
    case SISCM_CMD_VAN: {
        const u16 n = vann_get_slot_count();
        const u8 out[2] = {static_cast<u8>(n >> 8), static_cast<u8>(n)};
        siscm_send_reply(s, SISCM_REPLY_DATA, sizeof out, out);
        return SISCM_OK;
    }
    case SISCM_CMD_VARM:
    case SISCM_CMD_VARH:
    case SISCM_CMD_VAW:
    case SISCM_CMD_VAC:
    case SISCM_CMD_VAR:
    case SISCM_CMD_VAV:
    case SISCM_CMD_VAF:
        return siscm_va_command(s, code);
    case SISCM_CMD_P:
        if (p[0] > 3) {
            return SISCM_ERR_DB_NUMBER;
        }
        if (p[0] != c->database) {
            siscm_release_handles(c);
            c->database = p[0];
            c->ranged = 0;
        }
        return SISCM_OK;
    case SISCM_CMD_D:
        siscm_release_handles(c);
        if (p[0] == board_platform_type() || (p[0] == 0 && s->open_port)) {
            return SISCM_OK;
        }
        return SISCM_ERR_PLATFORM;
    case SISCM_CMD_G:
        return cmd_speed(s);
    case SISCM_CMD_B:
        if (c->writer != nullptr) {
            return SISCM_OK;
        }
        db_handle_release(&c->stored);
        return db_begin_update(c->database, &c->writer, false) == 0 ? SISCM_OK
                                                                    : SISCM_ERR_DB_STEP;
    case SISCM_CMD_E:
        return cmd_commit(s);
    case SISCM_CMD_A:
        siscm_release_handles(c);
        return SISCM_OK;
    case SISCM_CMD_I:
        return cmd_image_size(s);
    case SISCM_CMD_L:
        if (m.locked) {
            return SISCM_ERR_LOCKED;
        }
        return start_read(s, 1);
    case SISCM_CMD_R:
        return start_read(s, p[0]);
    case SISCM_CMD_RS: {
        DbRecordDef def{};
        if (c->record >= 3 && !record_def(read_handle(c), c->record, &def)) {
            return SISCM_ERR_LOCKED;
        }
        return start_read(s, c->record);
    }
    case SISCM_CMD_X:
        return cmd_select_range(s);
    case SISCM_CMD_W:
        return write_piece(s, true);
    case SISCM_CMD_WS:
        return write_piece(s, false);
    case SISCM_CMD_C:
        return cmd_checksum(s);
    case SISCM_CMD_CS:
        return cmd_copy_values(s);
    case SISCM_CMD_CRE:
        return cmd_carry_records(s);
    default:
        return SISCM_ERR_UNKNOWN;
    }
}
