// storage/config_table_values.cpp
#include "storage/config_table_values.h"

// MINIMAL BODY until the channel tables are built: every value maps to itself.
u32 cfg_channel_table_value(u16, u16 value, u16 *out) {
    *out = value;
    return 1;
}
// MINIMAL BODY until the system tables are built: every value maps to itself.
u32 cfg_system_table_value(u16, u16 value, u16 *out) {
    *out = value;
    return 1;
}
