// storage/db_image.h: the stored format of a configuration database image, shared by the
// firmware (reader and writer) and the host codeplug tool. Nothing here allocates or is fatal:
// every operation answers with a result code, so tools and fuzzers can use it on any bytes.
//
// Format. An image is a sequence of 16-bit words, each stored high byte first; a value of more
// than 16 bits is stored low word first. Bit fields count from bit 0 of the first word of their
// area, LSB first (bit p is bit p % 16 of word p / 16). Byte n of a byte area is at address n ^ 1.
//
//   bytes 0-1   check word: db_checksum of the whole volume (all words but the first)
//   bytes 2-3   format word: 4
//   bytes 4-5   highest record number (low byte)
//   bytes 6-7   0
//   bytes 8-11  erased
//   12 + 4n     record table entry of record n (32 bits): 0xFFFFFFFF absent, else header / 2 - 1
//
// A record: an 8-byte header (64 bits, low word first: field count 0-7, instance count 8-23,
// prefix byte count 24-29, descriptor table offset in words 32-51, instance size in bits 52-63),
// then prefix bytes and instances (bit 8g prefix byte g; instance k at prefix*8 + k*size), padded
// to 32 bits from the header, then one 32-bit descriptor per field (width 0-5, count 6-13,
// length-prefix bytes 14-15, bit offset 16-31, 0xFFFF = absent).
//
// Layout rule shared by every writer: the first record starts at (highest + 4) * 4; each record
// follows the previous one's descriptor table; a header never starts with fewer than 8 bytes
// left in its 512-byte block (db_layout_align).
#pragma once
#include "platform/byteorder.h"
#include "platform/types.h"

constexpr u32 DB_COUNT = 4;
constexpr u16 DB_FORMAT = 4;
constexpr u32 DB_BLOCK_BYTES = 512;
constexpr u32 DB_INFO_TEXT_MAX = 64;      // longest expected info text
constexpr u32 DB_SCHEMA_ID_BYTES = 16;
constexpr u32 DB_RECORD_BYTES_MAX = 0x1FFFFF;
constexpr u16 DB_FIELD_ABSENT = 0xFFFF;   // descriptor bit offset of an absent field
constexpr u32 DB_TABLE_ABSENT = 0xFFFFFFFF;
constexpr u32 DB_GROUP_FIELDS_MAX = 254;  // a prefix byte of 0xFF ends the field groups
constexpr u16 DB_NONE = 0xFFFF;           // no record / field held in a cache (record 255 is a
                                          // record like any other)

// Volume sizes in 512-byte blocks, database n in volume n.
constexpr u32 DB_VOLUME_BLOCKS[DB_COUNT] = {8, 1000, 220, 8};

// Lookup results.
enum : u32 {
    DB_LOOKUP_OK = 0,
    DB_RECORD_OUT_OF_RANGE = 758,
    DB_RECORD_ABSENT = 764,
    DB_FIELD_OUT_OF_RANGE = 782,
    DB_FIELD_IS_ABSENT = 1435,  // db_field_descriptor's answer for an absent field
};

// ConfigFieldId: database in bits 16-23, record 8-15, field 0-7 (0xFF: the record itself).
constexpr u32 db_field_id(u32 database, u32 record, u32 field) {
    return (database << 16) | (record << 8) | field;
}
constexpr u32 db_id_database(u32 id) { return (id >> 16) & 0xFF; }
constexpr u32 db_id_record(u32 id) { return (id >> 8) & 0xFF; }
constexpr u32 db_id_field(u32 id) { return id & 0xFF; }

// Record definition (also the record information of the readers).
struct DbRecordDef {
    u16 instance_bits;
    u16 instance_count;
    u8 prefix_bytes;
    u8 field_count;
};

// Field shape: element width in bits, length-prefix size in bytes (0 = fixed count), count.
struct DbFieldShape {
    u8 width;
    u8 prefix_size;
    u16 count;
};

struct DbRecordHeader {
    u8 field_count;
    u16 instance_count;
    u8 prefix_bytes;
    u32 descriptor_words;  // offset of the descriptor table from the header, in 16-bit words
    u16 instance_bits;
};

struct DbDescriptorWord {
    u8 width;
    u8 count;
    u8 prefix_size;
    u16 bit_offset;  // DB_FIELD_ABSENT: absent
};

// ---- words ----------------------------------------------------------------------------------
// 32 bits, low word first.
inline u32 db_get_u32(const u8 *p) {
    return (static_cast<u32>(be16_get(p + 2)) << 16) | be16_get(p);
}
inline void db_put_u32(u8 *p, u32 v) {
    be16_put(p, static_cast<u16>(v));
    be16_put(p + 2, static_cast<u16>(v >> 16));
}

DbRecordHeader db_header_decode(u32 high, u32 low);
void db_header_encode(const DbRecordHeader &header, u32 *high, u32 *low);
DbDescriptorWord db_descriptor_decode(u32 word);
u32 db_descriptor_encode(const DbDescriptorWord &descriptor);

// Words needed to read width bits at bit s (0-15) of the first word: (width + s + 15) / 16.
constexpr u32 db_bit_words(u32 s, u32 width) { return (width + s + 15) / 16; }
// The width bits at bit s of the words at p (db_bit_words of them), LSB first; width 1 to 32.
u32 db_bits_extract(const u8 *p, u32 s, u32 width);
// Stores the low width bits of value at bit s of the words at p, keeping the other bits.
void db_bits_insert(u8 *p, u32 s, u32 width, u32 value);
// Sign-extends the low width bits.
constexpr u32 db_sign_extend(u32 v, u32 width) {
    return width >= 32 ? v : ((v & (1u << (width - 1))) ? v | ~((1u << width) - 1) : v);
}

// Continues the checksum (sum of word + 1 over the words) over length bytes (even) at p.
u16 db_checksum_add(u16 sum, const u8 *p, u32 length);

// ---- layout ---------------------------------------------------------------------------------
// Moves a header position to the next block when fewer than 8 bytes are left in its block.
constexpr u32 db_layout_align(u32 position) {
    return DB_BLOCK_BYTES - position % DB_BLOCK_BYTES < 8
               ? position + DB_BLOCK_BYTES - position % DB_BLOCK_BYTES
               : position;
}
constexpr u32 db_layout_first(u32 highest) { return db_layout_align((highest + 4) * 4); }
// Bytes of header, prefix and instances, rounded up to 32 bits (the descriptor table's offset).
constexpr u32 db_record_data_bytes(const DbRecordDef &def) {
    return ((64 + def.prefix_bytes * 8u + u32{def.instance_count} * def.instance_bits + 31) / 32) *
           4;
}
constexpr u32 db_layout_next(u32 position, const DbRecordDef &def) {
    return db_layout_align(position + db_record_data_bytes(def) + def.field_count * 4u);
}

// ---- the compiled-in descriptions -----------------------------------------------------------
struct DbDescriptor {
    const char *info_text;  // "" when not checked
    u16 schema_version;
    const u8 *schema_id;    // DB_SCHEMA_ID_BYTES
    u8 info_record;
    u16 pair_count;
    const u8 *pairs;        // (record, field count) byte pairs sorted by record
};
extern const DbDescriptor DB_DESCRIPTORS[DB_COUNT];
// Field count this firmware defines for record of database n (info record: 1 for database 0,
// 2 for the others); 0 when not listed. n must be below DB_COUNT.
u8 db_descriptor_field_count(u32 n, u32 record);

// ---- lookup over any byte source ------------------------------------------------------------
// The one-record, one-field lookup cache.
struct DbLookupCache {
    u32 highest;
    u16 record;       // DB_NONE: no header held
    u32 header_high;
    u32 header_low;
    u32 header_offset;
    u16 field;        // DB_NONE: no descriptor held
    u32 descriptor;
};

// Reads length bytes at byte offset of the image into dest; false when outside the image.
struct DbSource {
    bool (*read)(const void *context, u32 offset, u32 length, void *dest);
    const void *context;
};

// Starts a cache for an image: highest := byte 5; nothing held. false when unreadable.
bool db_cache_start(const DbSource &source, DbLookupCache *cache);
// Resolves record (and field when descriptor is not null) through the cache: 0, 758, 764, 782;
// DB_SOURCE_ERROR when the source refused a read (only outside a volume).
constexpr u32 DB_SOURCE_ERROR = 1;
u32 db_cache_lookup(const DbSource &source, DbLookupCache *cache, u32 id, u32 *header_offset,
                    DbRecordHeader *header, DbDescriptorWord *descriptor);
// Bit read: base even, width 1..32; false on a bad argument or source error.
bool db_source_bits(const DbSource &source, u32 base, u32 position, u32 width, u32 *value);
// Element position of (instance, element 0) and the element count of a field; false when the
// field is absent or its prefix cannot be read.
struct DbElementPlace {
    u32 base;      // data base: header + 8
    u32 position;  // bit of element 0 (after the length prefix)
    u32 count;     // the prefix's value, or the fixed count
};
bool db_element_place(const DbSource &source, u32 header_offset, const DbRecordHeader &header,
                      const DbDescriptorWord &descriptor, u32 instance, DbElementPlace *place);
// The image check on the first 8 bytes and the volume's checksum: the highest record number
// when the format word is 4 and the check word matches, else 0.
u8 db_header_check(const u8 *first8, u16 checksum);

// ---- an image in memory (tools, tests, fuzzing) ---------------------------------------------
struct DbMemImage {
    u8 *bytes;     // the whole volume, caller-owned
    u32 size;
    u32 highest;
    u32 write_position;
};
// A DbSource over a memory image.
DbSource db_mem_source(const DbMemImage *image);
// Erases the volume (0xFF) and starts a fresh layout.
void db_mem_begin(DbMemImage *image, u8 highest);
// 0 done; 1 refused (present, not fitting, not found, bad shape); the same rules as the writer.
// A field group holds at most DB_GROUP_FIELDS_MAX fields: its prefix byte holds the count, and
// 0xFF there marks "no more groups" to a reader of the groups.
int db_mem_add_record(DbMemImage *image, u8 record, const DbRecordDef &def);
int db_mem_add_fields(DbMemImage *image, u8 record, u8 group, u8 first, u8 n,
                      const DbFieldShape &shape);
int db_mem_write_count(DbMemImage *image, u32 id, u16 instance, u32 count);
int db_mem_write_field(DbMemImage *image, u32 id, u16 instance, u16 element, u32 value);
// Writes the image header and the check word.
void db_mem_finish(DbMemImage *image);
u16 db_mem_checksum(const DbMemImage *image);
// db_header_check of a memory image.
u8 db_mem_check(const DbMemImage *image);
// Reads one element (zero-extended); 0 done, else a lookup result or 1.
u32 db_mem_read_field(const DbMemImage *image, u32 id, u16 instance, u16 element, u32 *value);
