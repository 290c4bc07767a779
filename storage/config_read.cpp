// storage/config_read.cpp: the reading interface of the configuration databases.
#include "storage/config_read.h"

#include <string.h>

#include "BaseLibrary/text_codec.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"

namespace {

constexpr u32 ELEMENTS_MAX = 255;                              // a descriptor's count field
constexpr u32 WORK_BYTES = ((ELEMENTS_MAX * 32 + 15 + 15) / 16) * 2;  // the words of an array

// A field resolved for a value read.
struct Field {
    DbHandle *handle;
    u32 header_offset;
    DbRecordHeader header;
    DbDescriptorWord d;
};

// Steps 1 to 3 of every value read: the handle, the strict check, an open database.
DbHandle *read_handle(DbHandle *handle, u32 id, bool strict, const void *caller) {
    const u32 n = db_id_database(id);
    if (n >= DB_COUNT) {
        fatal(0, 0, caller);
    }
    DbHandle *h = db_get_handle(n, handle);
    if ((strict && handle == nullptr && !db_started()) || h == nullptr) {
        fatal(0, 0, caller);
    }
    return h;
}

bool valid_width(const DbDescriptorWord &d) { return d.width >= 1 && d.width <= 32; }

// A read the programmed configuration cannot answer: the handle goes back and the event is
// recorded with the reader's caller; the reader then answers its fallback.
void refuse(Field *f, s32 line, u32 aux1, u32 aux2, const void *caller) {
    db_handle_release(&f->handle);
    evlog_record_input(line, caller, aux1, aux2);
}

// The lookup of a field that holds data: false (refused, recorded) when its record or field is
// missing, the field is absent or its stored width is none a value can have.
bool resolve(Field *f, u32 id, const void *caller) {
    const u32 r = db_lookup(f->handle, id, &f->header_offset, &f->header, &f->d);
    if (r != DB_LOOKUP_OK) {
        refuse(f, DB_EVLOG_NO_FIELD, id, r, caller);
        return false;
    }
    if (f->d.bit_offset == DB_FIELD_ABSENT || !valid_width(f->d)) {
        refuse(f, DB_EVLOG_NO_FIELD, id, DB_FIELD_IS_ABSENT, caller);
        return false;
    }
    return true;
}

u32 shape_word(const DbDescriptorWord &d) {
    return u32{d.width} << 16 | u32{d.prefix_size} << 8 | d.count;
}

// The place of an instance's elements. A length prefix above the field's largest count (which
// our writer never stores) is cut to that count, recorded.
DbElementPlace place_of(const Field &f, u32 id, u16 instance, const void *caller) {
    DbElementPlace place = db_place(f.handle, f.header_offset, f.header, f.d, instance);
    if (f.d.prefix_size != 0 && place.count > f.d.count) {
        evlog_record_input(DB_EVLOG_SHAPE, caller, id, place.count);
        place.count = f.d.count;
    }
    return place;
}

void store(void *out, u32 index, u8 format, u32 value) {
    u8 *p = static_cast<u8 *>(out);
    switch (format & 3) {
    case DB_OUT_8: {
        const u8 v = static_cast<u8>(value);
        memcpy(p + index, &v, 1);
        break;
    }
    case DB_OUT_16: {
        const u16 v = static_cast<u16>(value);
        memcpy(p + index * 2u, &v, 2);
        break;
    }
    default:
        memcpy(p + index * 4u, &value, 4);
        break;
    }
}

// Reads count elements of width bits from bit position of base in one read; each goes to
// sink(i, value, context).
template <typename Sink>
void read_elements(DbHandle *h, u32 base, u32 position, u32 width, u32 count, Sink sink,
                   const void *caller) {
    if (count == 0) {
        return;
    }
    if (count > ELEMENTS_MAX || width == 0 || width > 32) {
        fatal(0, 0, caller);
    }
    u8 work[WORK_BYTES];
    const u32 s = position % 16;
    const u32 words = (count * width + s + 15) / 16;
    db_read_bytes(h, base + (position / 16) * 2, words * 2, work);
    for (u32 i = 0; i < count; ++i) {
        const u32 bit = s + i * width;
        sink(i, db_bits_extract(work + (bit / 16) * 2, bit % 16, width));
    }
}

u32 extend(u32 value, u32 width, bool is_signed) {
    return is_signed ? db_sign_extend(value, width) : value;
}

}  // namespace

u32 db_read_field(DbHandle *handle, u32 id, u16 instance, u16 element, u8 width_bits,
                  bool is_signed, bool strict) {
    (void)width_bits;
    const void *caller = __builtin_return_address(0);
    Field f{read_handle(handle, id, strict, SYS_HERE()), 0, {}, {}};
    if (!resolve(&f, id, caller)) {
        return 0;
    }
    const u32 where = u32{instance} << 16 | element;
    if (instance >= f.header.instance_count) {
        refuse(&f, DB_EVLOG_NO_INSTANCE, id, where, caller);
        return 0;
    }
    const DbElementPlace place = place_of(f, id, instance, caller);
    if (element >= place.count) {
        refuse(&f, DB_EVLOG_NO_INSTANCE, id, where, caller);
        return 0;
    }
    const u32 v = db_read_bits(f.handle, place.base, place.position + element * u32{f.d.width},
                               f.d.width);
    db_handle_release(&f.handle);
    return extend(v, f.d.width, is_signed);
}

u16 db_read_array(DbHandle *handle, u32 id, u16 instance, u16 max, u8 format, void *out,
                  bool strict) {
    if ((format & 3) == 2) {
        fatal(2, 0, SYS_HERE());
    }
    const void *caller = __builtin_return_address(0);
    Field f{read_handle(handle, id, strict, SYS_HERE()), 0, {}, {}};
    if (!resolve(&f, id, caller)) {
        return 0;
    }
    if (instance >= f.header.instance_count) {
        db_handle_release(&f.handle);
        return 0;
    }
    const DbElementPlace place = place_of(f, id, instance, caller);
    const u32 n = place.count < max ? place.count : max;
    const u32 width = f.d.width;
    const bool is_signed = (format & DB_OUT_SIGNED) != 0;
    read_elements(
        f.handle, place.base, place.position, width, n,
        [&](u32 i, u32 v) { store(out, i, format, extend(v, width, is_signed)); }, SYS_HERE());
    db_handle_release(&f.handle);
    return static_cast<u16>(n);
}

void db_read_column(DbHandle *handle, u32 id, u16 first, u16 end, u16 stride, u8 format,
                    void *out, bool strict) {
    if (first > end) {
        fatal(first, end, SYS_HERE());
    }
    if ((format & 3) == 2) {
        fatal(2, 0, SYS_HERE());
    }
    const void *caller = __builtin_return_address(0);
    Field f{read_handle(handle, id, strict, SYS_HERE()), 0, {}, {}};
    if (!resolve(&f, id, caller)) {
        return;
    }
    if (f.d.prefix_size != 0 || f.d.count != 1) {
        refuse(&f, DB_EVLOG_SHAPE, id, shape_word(f.d), caller);
        return;
    }
    // Instances the record does not hold are left as they were in out.
    if (end > f.header.instance_count) {
        evlog_record_input(DB_EVLOG_NO_INSTANCE, caller, id, u32{end} << 16);
        end = first > f.header.instance_count ? first : f.header.instance_count;
    }
    const bool is_signed = (format & DB_OUT_SIGNED) != 0;
    u8 *p = static_cast<u8 *>(out);
    for (u32 k = first; k < end; ++k) {
        const DbElementPlace place = db_place(f.handle, f.header_offset, f.header, f.d, k);
        const u32 v = db_read_bits(f.handle, place.base, place.position, f.d.width);
        store(p, 0, format, extend(v, f.d.width, is_signed));
        p += stride;
    }
    db_handle_release(&f.handle);
}

u16 db_read_string(DbHandle *handle, u32 id, u16 instance, u16 size, u32 reserved, char *out,
                   bool strict) {
    (void)reserved;
    const void *caller = __builtin_return_address(0);
    Field f{read_handle(handle, id, strict, SYS_HERE()), 0, {}, {}};
    if (!resolve(&f, id, caller)) {
        return 0;
    }
    if (instance >= f.header.instance_count) {
        db_handle_release(&f.handle);
        return 0;
    }
    u32 encoding;
    switch (f.d.width) {
    case 7: encoding = TEXT_ASCII; break;
    case 8: encoding = TEXT_CODE_PAGE; break;
    case 16: encoding = TEXT_UTF16; break;
    default:
        refuse(&f, DB_EVLOG_SHAPE, id, shape_word(f.d), caller);
        return 0;
    }
    const DbElementPlace place = place_of(f, id, instance, caller);
    u8 text[ELEMENTS_MAX * 2];
    u32 length = 0;
    bool ended = false;
    read_elements(
        f.handle, place.base, place.position, f.d.width, place.count,
        [&](u32, u32 v) {
            ended = ended || v == 0;  // a text ends at its first character 0
            if (ended) {
                return;
            }
            if (encoding == TEXT_UTF16) {
                text[length++] = static_cast<u8>(v >> 8);
            }
            text[length++] = static_cast<u8>(v);
        },
        SYS_HERE());
    u32 written = 0;
    u32 consumed = 0;
    int r = str_convert_ex(out, &written, &consumed, encoding, TEXT_UTF8, text, 0, length, size);
    if (r == STR_OK && consumed < length) {
        r = STR_NO_ROOM;  // out filled up exactly
    }
    if (r == STR_END && size == 0 && length > 0) {
        r = STR_NO_ROOM;
    }
    if (r == STR_NO_ROOM) {
        evlog_record_input(DB_EVLOG_STRING_CUT, caller, id, instance);
    } else if (r != STR_OK) {
        // A programmed text that does not convert (a broken UTF-16 pair): what converted before
        // the fault stands.
        evlog_record_input(DB_EVLOG_TEXT, caller, id, static_cast<u32>(r));
    }
    db_handle_release(&f.handle);
    return static_cast<u16>(written);
}

u8 db_field_element_count(DbHandle *handle, u32 id, u16 instance) {
    const void *caller = __builtin_return_address(0);
    DbHandle *h = db_get_handle(db_id_database(id), handle);
    if (h == nullptr) {
        return 0;
    }
    Field f{h, 0, {}, {}};
    const u32 r = db_lookup(f.handle, id, &f.header_offset, &f.header, &f.d);
    if (r != DB_LOOKUP_OK) {
        refuse(&f, DB_EVLOG_NO_FIELD, id, r, caller);
        return 0;
    }
    if (instance >= f.header.instance_count) {
        refuse(&f, DB_EVLOG_NO_INSTANCE, id, u32{instance} << 16, caller);
        return 0;
    }
    if (f.d.bit_offset == DB_FIELD_ABSENT || !valid_width(f.d)) {
        db_handle_release(&f.handle);
        return 0;  // a field the record defines as absent holds no elements
    }
    const u32 count = place_of(f, id, instance, caller).count;
    db_handle_release(&f.handle);
    return static_cast<u8>(count);
}

u16 db_record_count(DbHandle *handle, u32 id) {
    if (db_id_database(id) >= DB_COUNT) {
        return 0;
    }
    DbHandle *h = db_get_handle(db_id_database(id), handle);
    if (h == nullptr) {
        return 0;
    }
    u32 offset;
    DbRecordHeader header;
    const u32 r = db_lookup(h, id, &offset, &header, nullptr);
    db_handle_release(&h);
    return r == DB_LOOKUP_OK ? header.instance_count : 0;
}

namespace {

u32 record_id(DbHandle *handle, u32 record, u32 field) {
    if (handle == nullptr || record > 0xFF) {
        fatal(0, 0, SYS_HERE());
    }
    return db_field_id(lbm_volume_of(handle), record, field);
}

}  // namespace

bool db_record_info(DbHandle *handle, u32 record, DbRecordDef *info) {
    u32 offset;
    DbRecordHeader h;
    if (db_lookup(handle, record_id(handle, record, 0xFF), &offset, &h, nullptr) != 0) {
        return false;
    }
    *info = DbRecordDef{h.instance_bits, h.instance_count, h.prefix_bytes, h.field_count};
    return true;
}

u32 db_field_descriptor(DbHandle *handle, u32 record, u32 field, DbFieldShape *shape) {
    u32 offset;
    DbRecordHeader h;
    DbDescriptorWord d;
    const u32 r = db_lookup(handle, record_id(handle, record, field & 0xFF), &offset, &h, &d);
    if (r != DB_LOOKUP_OK) {
        return r + 10000;
    }
    if (d.bit_offset == DB_FIELD_ABSENT) {
        return DB_FIELD_IS_ABSENT;
    }
    *shape = DbFieldShape{d.width, d.prefix_size, d.count};
    return 0;
}

u8 db_record_prefix_byte(DbHandle *handle, u32 record, u32 n) {
    u32 offset;
    DbRecordHeader h;
    const u32 r = db_lookup(handle, record_id(handle, record, 0xFF), &offset, &h, nullptr);
    if (r != DB_LOOKUP_OK) {
        fatal(0, r, SYS_HERE());
    }
    if (n >= h.prefix_bytes) {
        fatal(n, h.prefix_bytes, SYS_HERE());
    }
    return static_cast<u8>(db_read_bits(handle, offset + 8, n * 8, 8));
}

u8 db_highest_record(DbHandle *handle) {
    u8 b[2];
    db_read_bytes(handle, 4, 2, b);
    return b[1];
}

u32 db_handle_database(DbHandle *handle) { return lbm_volume_of(handle); }

bool db_next_record(DbHandle *handle, u32 *record) {
    const u32 highest = db_highest_record(handle);
    for (u32 r = (*record > 2 ? *record : 2) + 1; r <= highest; ++r) {
        u8 b[4];
        db_read_bytes(handle, 12 + 4 * r, 4, b);
        if (db_get_u32(b) != DB_TABLE_ABSENT) {
            *record = r;
            return true;
        }
    }
    return false;
}

// ---- sorted lookups -------------------------------------------------------------------------

namespace {

// The three binary searches over [first, last) with compare(instance) < 0, 0, > 0 as the
// instance's value is below, equal to or above the key. Instances met out of order (a
// programmed record that is not sorted) end the search with the one equal instance found,
// [middle, middle + 1), and *unsorted set to the instance out of order.
template <typename Compare>
bool equal_range(u16 *first, u16 *last, Compare compare, u32 *unsorted) {
    u32 low = *first;
    u32 high = *last;
    u32 middle = 0;
    bool found = false;
    while (low < high) {
        middle = (low + high) / 2;
        const int c = compare(middle);
        if (c < 0) {
            low = middle + 1;
        } else if (c > 0) {
            high = middle;
        } else {
            found = true;
            break;
        }
    }
    if (!found) {
        *first = static_cast<u16>(low);
        *last = static_cast<u16>(low);
        return false;
    }
    auto out_of_order = [&](u32 k) {
        *unsorted = k;
        *first = static_cast<u16>(middle);
        *last = static_cast<u16>(middle + 1);
        return true;
    };
    u32 lo = low;
    u32 hi = middle;
    while (lo < hi) {
        const u32 m = (lo + hi) / 2;
        const int c = compare(m);
        if (c > 0) {
            return out_of_order(m);
        }
        if (c < 0) {
            lo = m + 1;
        } else {
            hi = m;
        }
    }
    const u32 begin = lo;
    lo = middle + 1;
    hi = high;
    while (lo < hi) {
        const u32 m = (lo + hi) / 2;
        const int c = compare(m);
        if (c < 0) {
            return out_of_order(m);
        }
        if (c == 0) {
            lo = m + 1;
        } else {
            hi = m;
        }
    }
    *first = static_cast<u16>(begin);
    *last = static_cast<u16>(lo);
    return true;
}

// The handle and field of a sorted lookup: false (refused, recorded) when the field holds no
// data. first and last must lie within the instance count (the caller's bounds).
bool sorted_field(Field *f, DbHandle *handle, u32 id, u16 first, u16 last, const void *caller) {
    *f = Field{read_handle(handle, id, false, SYS_HERE()), 0, {}, {}};
    if (!resolve(f, id, caller)) {
        return false;
    }
    if (first > f->header.instance_count || last > f->header.instance_count) {
        fatal(first, last, caller);
    }
    return true;
}

// The end of a sorted lookup: the handle goes back; an unsorted record is recorded.
bool end_search(Field *f, u32 id, bool found, u32 unsorted, const void *caller) {
    db_handle_release(&f->handle);
    if (unsorted != DB_NONE) {
        evlog_record_input(DB_EVLOG_UNSORTED, caller, id, unsorted);
    }
    return found;
}

}  // namespace

bool db_find_range(DbHandle *handle, u32 id, u32 key, u16 *first, u16 *last) {
    const void *caller = __builtin_return_address(0);
    Field f;
    if (!sorted_field(&f, handle, id, *first, *last, caller)) {
        *last = *first;
        return false;
    }
    if (f.d.prefix_size != 0 || f.d.count != 1) {
        refuse(&f, DB_EVLOG_SHAPE, id, shape_word(f.d), caller);
        *last = *first;
        return false;
    }
    const u32 base = f.header_offset + 8;
    const u32 start = f.header.prefix_bytes * 8u + f.d.bit_offset;
    u32 unsorted = DB_NONE;
    const bool found = equal_range(
        first, last,
        [&](u32 k) {
            const u32 v = db_read_bits(f.handle, base, start + k * u32{f.header.instance_bits},
                                       f.d.width);
            return v < key ? -1 : (v > key ? 1 : 0);
        },
        &unsorted);
    return end_search(&f, id, found, unsorted, caller);
}

bool db_find_range_bytes(DbHandle *handle, u32 id, const u8 *key, u32 key_length, bool by_length,
                         u16 *first, u16 *last) {
    const void *caller = __builtin_return_address(0);
    const void *here = SYS_HERE();
    Field f;
    if (!sorted_field(&f, handle, id, *first, *last, caller)) {
        *last = *first;
        return false;
    }
    u32 unsorted = DB_NONE;
    const bool found = equal_range(
        first, last,
        [&](u32 k) {
            const DbElementPlace place = place_of(f, id, static_cast<u16>(k), caller);
            const u32 count = place.count;
            if (by_length && count != key_length) {
                return count < key_length ? -1 : 1;
            }
            int c = 0;
            const u32 n = count < key_length ? count : key_length;
            read_elements(
                f.handle, place.base, place.position, f.d.width, n,
                [&](u32 i, u32 v) {
                    if (c == 0 && v != key[i]) {
                        c = v < key[i] ? -1 : 1;
                    }
                },
                here);
            if (c != 0) {
                return c;
            }
            return count < key_length ? -1 : (count > key_length ? 1 : 0);
        },
        &unsorted);
    return end_search(&f, id, found, unsorted, caller);
}

// ---- per-database information ---------------------------------------------------------------

namespace {

// Database n's current image opened without checks, or null.
DbHandle *open_unchecked(u32 n) {
    if (n >= DB_COUNT) {
        fatal(0, 0, SYS_HERE());
    }
    return db_open(n, false);
}

}  // namespace

u32 db_read_info_string(u32 n, u32 size, char *buffer) {
    if (size == 0) {
        fatal(0, 0, SYS_HERE());
    }
    buffer[0] = 0;
    DbHandle *h = open_unchecked(n);
    u32 length = 0;
    const u32 id = db_field_id(n, DB_DESCRIPTORS[n].info_record, 1);
    if (h != nullptr && db_has_instance(h, id, 0)) {
        const u32 room = size - 1 < 0xFFFF ? size - 1 : 0xFFFF;
        length = db_read_array(h, id, 0, static_cast<u16>(room), DB_OUT_8, buffer, false);
    }
    buffer[length] = 0;
    db_handle_release(&h);
    return length;
}

u32 db_read_schema_id(u32 n, u32 size, u8 *buffer) {
    if (size < DB_SCHEMA_ID_BYTES) {
        fatal(0, 0, SYS_HERE());
    }
    DbHandle *h = open_unchecked(n);
    u32 count = 0;
    const u32 id = db_field_id(n, DB_DESCRIPTORS[n].info_record, 2);
    if (h != nullptr && db_has_instance(h, id, 0)) {
        const u32 room = size < 0xFFFF ? size : 0xFFFF;
        count = db_read_array(h, id, 0, static_cast<u16>(room), DB_OUT_8, buffer, false);
    }
    db_handle_release(&h);
    return count;
}

u16 db_schema_version(u32 n) {
    DbHandle *h = open_unchecked(n);
    u16 version = 0;
    const u32 id = db_field_id(n, DB_DESCRIPTORS[n].info_record, 0);
    if (h != nullptr && db_has_instance(h, id, 0)) {
        version = static_cast<u16>(db_read_field(h, id, 0, 0, 16, false, false));
    }
    db_handle_release(&h);
    return version;
}

u32 db_expected_info_text(u32 n, u32 size, char *buffer) {
    if (n >= DB_COUNT || size == 0) {
        fatal(0, 0, SYS_HERE());
    }
    const char *text = DB_DESCRIPTORS[n].info_text;
    u32 length = 0;
    while (text[length] != 0 && length + 1 < size) {
        buffer[length] = text[length];
        ++length;
    }
    buffer[length] = 0;
    return length;
}

u32 db_expected_schema_id(u32 n, u32 size, u8 *buffer) {
    if (n >= DB_COUNT) {
        fatal(0, 0, SYS_HERE());
    }
    const u32 count = size < DB_SCHEMA_ID_BYTES ? size : DB_SCHEMA_ID_BYTES;
    memcpy(buffer, DB_DESCRIPTORS[n].schema_id, count);
    return count;
}

u16 db_expected_schema_version(u32 n) {
    if (n >= DB_COUNT) {
        fatal(0, 0, SYS_HERE());
    }
    return DB_DESCRIPTORS[n].schema_version;
}

u32 db_image_capacity(u32 n) { return lbm_volume_blocks(n) * LBM_BLOCK_BYTES - 2; }
