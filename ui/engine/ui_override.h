// ui/engine/ui_override.h: the programmed setting overrides and the UI's one-byte NV choices.
//
// The configuration fixes five user settings per slot (record 0xF8 of database 2, one byte per
// instance): a slot reads 0 when the setting is programmed on, 1 when programmed off and 2 when
// it is not programmed (the user's own choice counts). The table is loaded once per start, on
// the first read with database 2 open; while it is closed the readers answer the caller's
// default. A slot above 4 is a caller's fault (fatal).
//
// Calls: the overrides in the UIMMI_ENGINE task (8); the NV operations in any task, each inside
// its own NV session.
#pragma once
#include "platform/types.h"

constexpr u32 UI_OVERRIDE_SLOTS = 5;
constexpr u32 UI_OVERRIDE_ON = 0;
constexpr u32 UI_OVERRIDE_OFF = 1;
constexpr u32 UI_OVERRIDE_NONE = 2;

u32 ui_override_load(void);  // 0 while database 2 is closed
u32 ui_override_first(u32 slot, u32 fallback);
u32 ui_override_second(u32 slot, u32 fallback);
void ui_override_reset(void);  // engine start (and tests): every slot 2, not loaded

// One byte of an NV item: written only while the item store is loaded and only when it differs
// from what the item holds; read as the stored byte, or the default when the item holds no valid
// value.
void ui_nv_write_byte(u32 item, u8 value);
u8 ui_nv_read_byte(u32 item, u8 fallback);
