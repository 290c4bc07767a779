// storage/config_read.h: reading the programmed configuration: values, arrays and texts by field id.
//
// db_read_field reads one element of a field (handle or null for the open image); signed
// sign-extends it from its stored width; the width hint is not used. A database that is not
// open, or a missing record, field, instance or element, is fatal: callers test db_is_open.
//
// db_read_string converts a text field to UTF-8 into out (size bytes, zero-filled first) and
// returns the bytes written; reserved is ignored (callers pass 0).
#pragma once
#include "platform/types.h"
#include "storage/config_db.h"

u16 db_read_string(DbHandle *handle, u32 id, u16 instance, u16 size, u32 reserved, char *out,
                   bool strict);
u32 db_read_field(DbHandle *handle, u32 id, u16 instance, u16 element, u8 width_bits,
                  bool is_signed, bool strict);
