// storage/config_table_values.h: a 16-bit value mapped through a channel's table (the
// 0x1050C-family list) or through the channel's system table.
//
// Calls: any task (database reads).
#pragma once
#include "platform/types.h"

// 1 and *out the mapped value when the table has the value; 0 when absent.
u32 cfg_channel_table_value(u16 channel, u16 value, u16 *out);
u32 cfg_system_table_value(u16 channel, u16 value, u16 *out);
