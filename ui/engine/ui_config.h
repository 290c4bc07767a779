// ui/engine/ui_config.h: reading the engine's settings from configuration database 2.
//
// Calls: any task.
#pragma once
#include "platform/types.h"

constexpr u32 UI_CONFIG_DB = 2;

// 1 when database 2 is open.
u32 ui_config_open(void);
// Field id of database 2 (instance 0): its value when the database is open and the field is
// programmed; the fallback when the database is closed; the fallback with an event when it is
// open but the record or field is missing (a programmed image never ends the radio here).
u32 ui_config_field(u32 id, u8 width_bits, u32 fallback);

// For tests: field id reads value (null: the database again), open or not; up to 8 fields.
void ui_config_field_override(u32 id, const u32 *value);

// Byte +28 of engine configuration entry n. The engine keeps no configuration entry table in
// this system, so every entry is missing: event line 269 (n) and the answer 1.
u8 ui_config_entry_byte(u32 n);

enum : s32 {
    UI_CONFIG_EVLOG_MISSING = 1205,  // an open database 2 without the field (id)
    UI_CONFIG_EVLOG_NO_ENTRY = 269,  // a configuration entry asked for is missing (n)
};
