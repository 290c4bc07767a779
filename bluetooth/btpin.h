// bluetooth/btpin.h: the configured Bluetooth PIN table, database 1 record 0xF7: one instance
// per entry, field 0 the device name (at most 32 characters), field 1 the PIN (at most 15). The
// entry named like the device wins, else the entry named "*". No PIN is built into the
// firmware: without a table entry there is no PIN.
//
// Calls: the Bluetooth application's and console's task. The PIN is copied into the caller's
// buffer only; nothing here records or prints it.
#pragma once
#include "platform/types.h"
#include "storage/db_image.h"

constexpr u32 BTPIN_FIELD_COUNT = db_field_id(1, 0xF7, 0xFF);
constexpr u32 BTPIN_FIELD_NAME = db_field_id(1, 0xF7, 0x00);
constexpr u32 BTPIN_FIELD_PIN = db_field_id(1, 0xF7, 0x01);
constexpr u32 BTPIN_MAX = 15;

// The PIN status the lookup gives: 1 the device's own entry, 2 the "*" entry, 3 none.
enum : u32 { BTPIN_OWN = 1, BTPIN_DEFAULT = 2, BTPIN_NONE = 3 };

// Looks the device's name up; fills pin (room for BTPIN_MAX + 1) and *length when found.
u32 btpin_lookup(const char *name, char *pin, u32 *length);
