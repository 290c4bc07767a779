// storage/db_image.cpp: the stored format of configuration database images (see db_image.h).
#include "storage/db_image.h"

#include <string.h>

// ---- words and bits -------------------------------------------------------------------------

DbRecordHeader db_header_decode(u32 high, u32 low) {
    DbRecordHeader h;
    h.field_count = static_cast<u8>(low);
    h.instance_count = static_cast<u16>(low >> 8);
    h.prefix_bytes = static_cast<u8>((low >> 24) & 0x3F);
    h.descriptor_words = high & 0xFFFFF;
    h.instance_bits = static_cast<u16>(high >> 20);
    return h;
}

void db_header_encode(const DbRecordHeader &h, u32 *high, u32 *low) {
    *low = h.field_count | (u32{h.instance_count} << 8) | (u32{h.prefix_bytes & 0x3Fu} << 24);
    *high = (h.descriptor_words & 0xFFFFF) | (u32{h.instance_bits & 0xFFFu} << 20);
}

DbDescriptorWord db_descriptor_decode(u32 word) {
    DbDescriptorWord d;
    d.width = static_cast<u8>(word & 0x3F);
    d.count = static_cast<u8>((word >> 6) & 0xFF);
    d.prefix_size = static_cast<u8>((word >> 14) & 3);
    d.bit_offset = static_cast<u16>(word >> 16);
    return d;
}

u32 db_descriptor_encode(const DbDescriptorWord &d) {
    return (d.width & 0x3Fu) | (u32{d.count} << 6) | (u32{d.prefix_size & 3u} << 14) |
           (u32{d.bit_offset} << 16);
}

u32 db_bits_extract(const u8 *p, u32 s, u32 width) {
    const u32 words = db_bit_words(s, width);
    u64 joined = 0;
    for (u32 i = 0; i < words; ++i) {
        joined |= u64{be16_get(p + 2 * i)} << (16 * i);
    }
    joined >>= s;
    return width >= 32 ? static_cast<u32>(joined) : static_cast<u32>(joined & ((1u << width) - 1));
}

void db_bits_insert(u8 *p, u32 s, u32 width, u32 value) {
    const u32 words = db_bit_words(s, width);
    u64 joined = 0;
    for (u32 i = 0; i < words; ++i) {
        joined |= u64{be16_get(p + 2 * i)} << (16 * i);
    }
    const u64 mask = (width >= 32 ? u64{0xFFFFFFFF} : (u64{1} << width) - 1) << s;
    joined = (joined & ~mask) | ((u64{value} << s) & mask);
    for (u32 i = 0; i < words; ++i) {
        be16_put(p + 2 * i, static_cast<u16>(joined >> (16 * i)));
    }
}

u16 db_checksum_add(u16 sum, const u8 *p, u32 length) {
    u32 s = sum;
    for (u32 i = 0; i + 1 < length; i += 2) {
        s += static_cast<u32>(be16_get(p + i)) + 1;
    }
    return static_cast<u16>(s);
}

u8 db_header_check(const u8 *first8, u16 checksum) {
    if (be16_get(first8 + 2) != DB_FORMAT || be16_get(first8) != checksum) {
        return 0;
    }
    return first8[5];
}

// ---- the compiled-in descriptions -----------------------------------------------------------

namespace {

constexpr char INFO_TEXT_PORTABLE[] = "QV3510 P25 phase 2 portable";
constexpr u8 SCHEMA_ID_A[DB_SCHEMA_ID_BYTES] = {'R', 'A', 'D', 'I', 'O', '-', 'D', 'B', '0',
                                                '-', 'S', 'C', 'H', 'E', 'M', 'A'};
constexpr u8 SCHEMA_ID_B[DB_SCHEMA_ID_BYTES] = {'R', 'A', 'D', 'I', 'O', '-', 'D', 'B', '1',
                                                '-', 'S', 'C', 'H', 'E', 'M', 'A'};

// (record, field count) pairs sorted by record: the fields this firmware defines.
constexpr u8 PAIRS_0[] = {
    40, 2, 41, 8, 42, 29, 43, 25, 44, 5, 46, 2, 48, 9, 54, 8, 71, 2, 73, 9, 79, 1, 80, 1, 81, 1,
    82, 8,
};
constexpr u8 PAIRS_1[] = {
    3, 3, 4, 13, 5, 49, 7, 5, 8, 4, 9, 63, 10, 6, 11, 5, 12, 8, 14, 3, 15, 10, 16, 54, 17, 11,
    18, 6, 20, 3, 21, 125, 24, 6, 25, 13, 26, 2, 27, 3, 29, 22, 30, 3, 31, 11, 32, 6, 34, 28,
    36, 10, 37, 25, 38, 50, 40, 5, 41, 3, 42, 3, 43, 2, 44, 5, 45, 20, 47, 5, 48, 7, 49, 13, 50, 1,
    51, 5, 52, 3, 53, 35, 55, 11, 56, 4, 57, 1, 58, 2, 59, 8, 60, 5, 61, 1, 63, 7, 64, 7, 65, 3,
    66, 4, 67, 7, 68, 6, 69, 40, 70, 2, 71, 6, 72, 7, 73, 5, 74, 3, 75, 10, 76, 6, 77, 2, 78, 1,
    79, 1, 80, 5, 81, 16, 82, 3, 83, 2, 84, 2, 91, 2, 92, 5, 93, 2, 94, 3, 97, 11, 98, 2, 99, 4,
    142, 2, 143, 3, 144, 3, 145, 4, 146, 6, 147, 3, 149, 4, 150, 9, 151, 1, 200, 68, 201, 2,
    202, 13, 203, 2, 204, 5, 205, 2, 206, 6, 207, 5, 208, 3, 209, 2, 210, 6, 211, 3, 212, 1,
    213, 2, 214, 7, 215, 16, 216, 7, 218, 5, 220, 10, 221, 2, 222, 4, 223, 12, 224, 1, 225, 2,
    226, 3, 227, 9, 228, 2, 229, 2, 230, 52, 231, 6, 232, 5, 233, 12, 234, 2, 235, 4, 236, 13,
    237, 12, 239, 2, 240, 1, 241, 1, 243, 9, 244, 6, 245, 4, 246, 10, 247, 2, 248, 2, 250, 4,
    251, 5, 252, 6,
};
constexpr u8 PAIRS_2[] = {
    3, 3, 4, 3, 5, 9, 14, 3, 15, 8, 24, 7, 25, 3, 34, 9, 38, 64, 40, 1, 41, 1, 70, 1, 81, 2, 82, 3,
    83, 13, 85, 1, 86, 5, 87, 2, 89, 4, 90, 3, 100, 14, 102, 10, 103, 4, 225, 13, 226, 1, 248, 2,
};
constexpr u8 PAIRS_3[] = {
    3, 5,
};

}  // namespace

const DbDescriptor DB_DESCRIPTORS[DB_COUNT] = {
    {"", 101, SCHEMA_ID_A, 47, sizeof PAIRS_0 / 2, PAIRS_0},
    {INFO_TEXT_PORTABLE, 443, SCHEMA_ID_B, 39, sizeof PAIRS_1 / 2, PAIRS_1},
    {INFO_TEXT_PORTABLE, 443, SCHEMA_ID_B, 39, sizeof PAIRS_2 / 2, PAIRS_2},
    {"", 3, SCHEMA_ID_B, 4, sizeof PAIRS_3 / 2, PAIRS_3},
};

u8 db_descriptor_field_count(u32 n, u32 record) {
    const DbDescriptor &d = DB_DESCRIPTORS[n];
    if (record == d.info_record) {
        return n == 0 ? 1 : 2;
    }
    u32 low = 0;
    u32 high = d.pair_count;
    while (low < high) {
        const u32 mid = (low + high) / 2;
        const u8 r = d.pairs[2 * mid];
        if (r == record) {
            return d.pairs[2 * mid + 1];
        }
        if (r < record) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return 0;
}

// ---- lookup over a byte source --------------------------------------------------------------

bool db_cache_start(const DbSource &source, DbLookupCache *cache) {
    u8 b[2];
    cache->record = DB_NONE;
    cache->field = DB_NONE;
    cache->header_high = 0;
    cache->header_low = 0;
    cache->header_offset = 0;
    cache->descriptor = 0;
    cache->highest = 0;
    if (!source.read(source.context, 4, 2, b)) {
        return false;
    }
    cache->highest = b[1];
    return true;
}

u32 db_cache_lookup(const DbSource &source, DbLookupCache *cache, u32 id, u32 *header_offset,
                    DbRecordHeader *header, DbDescriptorWord *descriptor) {
    const u32 record = db_id_record(id);
    const u32 field = db_id_field(id);
    if (record > cache->highest) {
        return DB_RECORD_OUT_OF_RANGE;
    }
    if (cache->record != record) {
        cache->record = DB_NONE;
        u8 b[8];
        if (!source.read(source.context, 12 + 4 * record, 4, b)) {
            return DB_SOURCE_ERROR;
        }
        const u32 entry = db_get_u32(b);
        if (entry == DB_TABLE_ABSENT) {
            return DB_RECORD_ABSENT;
        }
        const u32 offset = (entry + 1) * 2;
        if (offset < 12 || !source.read(source.context, offset, 8, b)) {
            return DB_SOURCE_ERROR;
        }
        cache->header_low = db_get_u32(b);
        cache->header_high = db_get_u32(b + 4);
        cache->header_offset = offset;
        cache->record = static_cast<u16>(record);
        cache->field = DB_NONE;
    }
    const DbRecordHeader h = db_header_decode(cache->header_high, cache->header_low);
    if (descriptor != nullptr && cache->field != field) {
        if (field >= h.field_count) {
            return DB_FIELD_OUT_OF_RANGE;
        }
        u8 b[4];
        const u32 at = cache->header_offset + h.descriptor_words * 2 + field * 4;
        if (!source.read(source.context, at, 4, b)) {
            return DB_SOURCE_ERROR;
        }
        cache->descriptor = db_get_u32(b);
        cache->field = static_cast<u16>(field);
    }
    *header_offset = cache->header_offset;
    *header = h;
    if (descriptor != nullptr) {
        *descriptor = db_descriptor_decode(cache->descriptor);
    }
    return DB_LOOKUP_OK;
}

bool db_source_bits(const DbSource &source, u32 base, u32 position, u32 width, u32 *value) {
    if ((base & 1) != 0 || width == 0 || width > 32) {
        return false;
    }
    const u32 s = position % 16;
    const u32 words = db_bit_words(s, width);
    u8 b[6];
    if (!source.read(source.context, base + (position / 16) * 2, words * 2, b)) {
        return false;
    }
    *value = db_bits_extract(b, s, width);
    return true;
}

bool db_element_place(const DbSource &source, u32 header_offset, const DbRecordHeader &header,
                      const DbDescriptorWord &descriptor, u32 instance, DbElementPlace *place) {
    if (descriptor.bit_offset == DB_FIELD_ABSENT) {
        return false;
    }
    place->base = header_offset + 8;
    place->position = header.prefix_bytes * 8u + descriptor.bit_offset +
                      instance * u32{header.instance_bits};
    if (descriptor.prefix_size != 0) {
        u32 count = 0;
        if (!db_source_bits(source, place->base, place->position, descriptor.prefix_size * 8u,
                            &count)) {
            return false;
        }
        place->count = count;
        place->position += descriptor.prefix_size * 8u;
    } else {
        place->count = descriptor.count;
    }
    return true;
}

// ---- an image in memory ---------------------------------------------------------------------

namespace {

bool mem_read(const void *context, u32 offset, u32 length, void *dest) {
    const DbMemImage *image = static_cast<const DbMemImage *>(context);
    if (offset > image->size || length > image->size - offset) {
        return false;
    }
    memcpy(dest, image->bytes + offset, length);
    return true;
}

// Header, its offset and (when field is not 0xFF) the descriptor of id; 0 or a lookup result.
u32 mem_lookup(const DbMemImage *image, u32 id, u32 *offset, DbRecordHeader *header,
               DbDescriptorWord *descriptor) {
    const DbSource source = db_mem_source(image);
    DbLookupCache cache{};
    cache.record = DB_NONE;
    cache.field = DB_NONE;
    cache.highest = image->highest;
    return db_cache_lookup(source, &cache, id, offset, header, descriptor);
}

}  // namespace

DbSource db_mem_source(const DbMemImage *image) { return DbSource{mem_read, image}; }

void db_mem_begin(DbMemImage *image, u8 highest) {
    memset(image->bytes, 0xFF, image->size);
    image->highest = highest;
    image->write_position = db_layout_first(highest);
}

int db_mem_add_record(DbMemImage *image, u8 record, const DbRecordDef &def) {
    if (record > image->highest || def.prefix_bytes > 63 || def.instance_bits > 4095) {
        return 1;
    }
    u8 *entry = image->bytes + 12 + 4 * record;
    if (12 + 4u * record + 4 > image->size || db_get_u32(entry) != DB_TABLE_ABSENT) {
        return 1;
    }
    const u32 next = db_layout_next(image->write_position, def);
    const u32 data_bytes = db_record_data_bytes(def);
    if (next > image->size || data_bytes > DB_RECORD_BYTES_MAX) {
        return 1;
    }
    const u32 at = image->write_position;
    image->write_position = next;
    DbRecordHeader h{def.field_count, def.instance_count, def.prefix_bytes, data_bytes / 2,
                     def.instance_bits};
    u32 high;
    u32 low;
    db_header_encode(h, &high, &low);
    db_put_u32(image->bytes + at, low);
    db_put_u32(image->bytes + at + 4, high);
    db_put_u32(entry, at / 2 - 1);
    return 0;
}

int db_mem_add_fields(DbMemImage *image, u8 record, u8 group, u8 first, u8 n,
                      const DbFieldShape &shape) {
    if (n > DB_GROUP_FIELDS_MAX || shape.prefix_size > 3 || shape.width < 1 || shape.width > 32 ||
        shape.count > 255) {
        return 1;
    }
    if (shape.prefix_size != 0 && shape.prefix_size < 3 &&
        shape.count >= (1u << (8 * shape.prefix_size))) {
        return 1;
    }
    u32 offset;
    DbRecordHeader h;
    if (mem_lookup(image, db_field_id(0, record, 0xFF), &offset, &h, nullptr) != 0) {
        return 1;
    }
    if (u32{first} + n > h.field_count || group >= h.prefix_bytes) {
        return 1;
    }
    const u32 table = offset + h.descriptor_words * 2;
    if (table > image->size || (u32{first} + n) * 4 > image->size - table ||
        offset + 8 + h.prefix_bytes > image->size) {
        return 1;  // a header that points outside the volume
    }
    u32 bit = 0;
    if (first != 0) {
        const DbDescriptorWord prev = db_descriptor_decode(db_get_u32(image->bytes + table + (first - 1) * 4u));
        if (prev.bit_offset == DB_FIELD_ABSENT) {
            return 1;
        }
        bit = prev.bit_offset + prev.prefix_size * 8u + u32{prev.count} * prev.width;
    }
    const u32 step = shape.prefix_size * 8u + u32{shape.count} * shape.width;
    if (bit + n * step > h.instance_bits || bit + n * step >= DB_FIELD_ABSENT) {
        return 1;
    }
    // Prefix byte g is byte g of the data's byte area.
    image->bytes[(offset + 8) + (group ^ 1u)] = n;
    for (u32 i = 0; i < n; ++i) {
        DbDescriptorWord d{shape.width, static_cast<u8>(shape.count), shape.prefix_size,
                           static_cast<u16>(bit + i * step)};
        db_put_u32(image->bytes + table + (first + i) * 4u, db_descriptor_encode(d));
    }
    return 0;
}

namespace {

// Bit position of the field's instance (before its prefix); 1 on any refusal.
int mem_position(const DbMemImage *image, u32 id, u16 instance, u32 *base, u32 *position,
                 DbDescriptorWord *d) {
    u32 offset;
    DbRecordHeader h;
    if (mem_lookup(image, id, &offset, &h, d) != 0 || instance >= h.instance_count ||
        d->bit_offset == DB_FIELD_ABSENT || d->width < 1 || d->width > 32) {
        return 1;
    }
    *base = offset + 8;
    *position = h.prefix_bytes * 8u + d->bit_offset + instance * u32{h.instance_bits};
    return 0;
}

int mem_put_bits(DbMemImage *image, u32 base, u32 position, u32 width, u32 value) {
    const u32 s = position % 16;
    const u32 at = base + (position / 16) * 2;
    if (at + db_bit_words(s, width) * 2 > image->size) {
        return 1;
    }
    db_bits_insert(image->bytes + at, s, width, value);
    return 0;
}

}  // namespace

int db_mem_write_count(DbMemImage *image, u32 id, u16 instance, u32 count) {
    u32 base;
    u32 position;
    DbDescriptorWord d;
    if (mem_position(image, id, instance, &base, &position, &d) != 0) {
        return 1;
    }
    if (d.prefix_size == 0) {
        return count == d.count ? 0 : 1;
    }
    if (count > d.count) {
        return 1;
    }
    return mem_put_bits(image, base, position, d.prefix_size * 8u, count);
}

int db_mem_write_field(DbMemImage *image, u32 id, u16 instance, u16 element, u32 value) {
    u32 base;
    u32 position;
    DbDescriptorWord d;
    if (mem_position(image, id, instance, &base, &position, &d) != 0) {
        return 1;
    }
    u32 count = d.count;
    if (d.prefix_size != 0) {
        if (!db_source_bits(db_mem_source(image), base, position, d.prefix_size * 8u, &count)) {
            return 1;
        }
        position += d.prefix_size * 8u;
    }
    if (element >= count) {
        return 1;
    }
    return mem_put_bits(image, base, position + element * u32{d.width}, d.width, value);
}

u16 db_mem_checksum(const DbMemImage *image) {
    return image->size < 2 ? 0 : db_checksum_add(0, image->bytes + 2, image->size - 2);
}

void db_mem_finish(DbMemImage *image) {
    be16_put(image->bytes, 0);
    be16_put(image->bytes + 2, DB_FORMAT);
    be16_put(image->bytes + 4, static_cast<u16>(image->highest & 0xFF));
    be16_put(image->bytes + 6, 0);
    be16_put(image->bytes, db_mem_checksum(image));
}

u8 db_mem_check(const DbMemImage *image) {
    if (image->size < 8) {
        return 0;
    }
    return db_header_check(image->bytes, db_mem_checksum(image));
}

u32 db_mem_read_field(const DbMemImage *image, u32 id, u16 instance, u16 element, u32 *value) {
    const DbSource source = db_mem_source(image);
    u32 offset;
    DbRecordHeader h;
    DbDescriptorWord d;
    DbLookupCache cache;
    if (!db_cache_start(source, &cache)) {
        return 1;
    }
    const u32 r = db_cache_lookup(source, &cache, id, &offset, &h, &d);
    if (r != 0) {
        return r;
    }
    DbElementPlace place;
    if (instance >= h.instance_count || d.width < 1 || d.width > 32 ||
        !db_element_place(source, offset, h, d, instance, &place) || element >= place.count) {
        return 1;
    }
    return db_source_bits(source, place.base, place.position + element * u32{d.width}, d.width,
                          value)
               ? 0
               : 1;
}
