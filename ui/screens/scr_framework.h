// ui/screens/scr_framework.h: what the screen framework offers the UI engine: screen refresh,
// layout and screen table, UI texts.
//
// Calls: the engine task only.
#pragma once
#include "platform/types.h"

// Posts one deferred screen refresh to the engine task unless one is pending.
void ui_post_refresh_once(void);
// Reloads the display layout after a change of head layout class.
void scr_layout_reload(void);
// Rebuilds the screen table.
void scr_table_rebuild(void);
// UI text id from database 2 into buffer: at most size - 1 bytes and a terminator.
void scr_get_text(u32 text_id, char *buffer, u32 size);
