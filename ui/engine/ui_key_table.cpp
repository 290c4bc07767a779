// ui/engine/ui_key_table.cpp
#include "ui/engine/ui_key_table.h"

// MINIMAL BODY until the programmable-key table is built: the table stays zeroed (no key has a
// function).
void ui_key_table_load(u8 *, u32, u8) {}

// MINIMAL BODY until the programmable-key table is built: there are no readiness marks to clear.
void ui_keys_reset_flags(void) {}
