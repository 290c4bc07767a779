// ui/engine/ui_key_table.h: the programmable-key table of a control head.
//
// Calls: the engine task only.
#pragma once
#include "platform/types.h"

// Builds head index's function-key table (borrowed, zeroed by the caller) from the configuration
// for the head's attach kind, and gives the head its function-key defaults.
void ui_key_table_load(u8 *table, u32 kind, u8 index);
// At engine start: both heads' key tables not ready, the key-text marks and the pending key text
// cleared.
void ui_keys_reset_flags(void);
