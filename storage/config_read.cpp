// storage/config_read.cpp
#include "storage/config_read.h"

// MINIMAL BODY until storage/ is built: there is no configuration to read.
u16 db_read_string(DbHandle *handle, u32 id, u16 instance, u16 size, u32 reserved, char *out,
                   bool strict) {
    for (u16 i = 0; i < size; ++i) {
        out[i] = 0;
    }
    return 0;
}

// MINIMAL BODY until storage/ is built: no database is ever open, so no field is read; callers
// test db_is_open first and never get here.
u32 db_read_field(DbHandle *handle, u32 id, u16 instance, u16 element, u8 width_bits,
                  bool is_signed, bool strict) {
    return 0;
}
