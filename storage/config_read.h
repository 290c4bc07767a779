// storage/config_read.h: reading the programmed configuration: values, arrays, texts, counts
// and sorted lookups by ConfigFieldId (storage/db_image.h: db_field_id).
//
// Readers take a handle or null (the database's open image); a handle of another database is
// ignored. strict: with no handle before db_mark_started the read is fatal. The width hint is
// not used: the stored width decides. A database that is not open is fatal: callers test
// db_is_open first where it may be closed.
//
// The programmed configuration is outside input, so what it holds or lacks never stops the
// radio: a missing record or field, an absent field, an instance or element out of range, a
// stored shape that does not suit the read (a column or sorted lookup of an array field, a text
// of another width) and a sorted record out of order are recorded (evlog_record_input, the
// reader's caller as pc) and answered with the fallback: db_read_field 0, db_read_array and
// db_read_string nothing read (0), db_read_column the instances it cannot read left as they
// were, db_field_element_count 0 (for an absent field without a record), a sorted lookup not
// found (an unsorted record: the one equal instance its search met). Callers still test
// db_has_instance, db_record_count or db_field_element_count first where data is optional,
// which records nothing. Misuse by the caller (a database above 3, output size code 2, first
// above end, bounds of a sorted lookup outside the record) stays fatal.
//
// Element format of array and column reads: bits 0-1 output size (0 = 8, 1 = 16, 3 = 32 bits),
// bit 2 sign-extend from the stored width.
//
// db_read_string converts a text field (7-bit ASCII, 8-bit code page, 16-bit UTF-16) to UTF-8
// into out (size bytes, zero-filled first) and returns the bytes written; it adds no terminator
// (callers pass one less than their buffer); reserved is ignored (callers pass 0).
#pragma once
#include "platform/types.h"
#include "storage/config_db.h"

enum : u8 {
    DB_OUT_8 = 0,
    DB_OUT_16 = 1,
    DB_OUT_32 = 3,
    DB_OUT_SIGNED = 4,
};

u32 db_read_field(DbHandle *handle, u32 id, u16 instance, u16 element, u8 width_bits,
                  bool is_signed, bool strict);
u16 db_read_array(DbHandle *handle, u32 id, u16 instance, u16 max, u8 format, void *out,
                  bool strict);
void db_read_column(DbHandle *handle, u32 id, u16 first, u16 end, u16 stride, u8 format,
                    void *out, bool strict);
u16 db_read_string(DbHandle *handle, u32 id, u16 instance, u16 size, u32 reserved, char *out,
                   bool strict);

u8 db_field_element_count(DbHandle *handle, u32 id, u16 instance);
u16 db_record_count(DbHandle *handle, u32 id);
bool db_record_info(DbHandle *handle, u32 record, DbRecordDef *info);
// 0, 1435 (absent) or the lookup result + 10000; handle must be given (its database).
u32 db_field_descriptor(DbHandle *handle, u32 record, u32 field, DbFieldShape *shape);
u8 db_record_prefix_byte(DbHandle *handle, u32 record, u32 n);
u8 db_highest_record(DbHandle *handle);
u32 db_handle_database(DbHandle *handle);
bool db_next_record(DbHandle *handle, u32 *record);

bool db_find_range(DbHandle *handle, u32 id, u32 key, u16 *first, u16 *last);
bool db_find_range_bytes(DbHandle *handle, u32 id, const u8 *key, u32 key_length, bool by_length,
                         u16 *first, u16 *last);

u32 db_read_info_string(u32 n, u32 size, char *buffer);
u32 db_read_schema_id(u32 n, u32 size, u8 *buffer);
u16 db_schema_version(u32 n);
u32 db_expected_info_text(u32 n, u32 size, char *buffer);
u32 db_expected_schema_id(u32 n, u32 size, u8 *buffer);
u16 db_expected_schema_version(u32 n);
u32 db_image_capacity(u32 n);

// db_read_string: the converted text did not fit out; the part that fits stands (id, instance).
constexpr s32 DB_EVLOG_STRING_CUT = 1371;
// Reads the programmed configuration cannot answer (aux1 the field id).
enum : s32 {
    DB_EVLOG_NO_FIELD = 5400,     // record or field missing, or absent (the lookup result or 1435)
    DB_EVLOG_NO_INSTANCE = 5401,  // instance or element out of range (instance << 16 | element)
    DB_EVLOG_SHAPE = 5402,        // the field's shape does not suit the read (width << 16 |
                                  // prefix bytes << 8 | count), or a length prefix above its count
    DB_EVLOG_UNSORTED = 5403,     // a sorted lookup met instances out of order (the instance)
    DB_EVLOG_TEXT = 5404,         // a text that does not convert; what converted stands (result)
};
