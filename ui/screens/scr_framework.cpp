// ui/screens/scr_framework.cpp
#include "ui/screens/scr_framework.h"

// MINIMAL BODY until the screen framework is built: there is no screen to refresh.
void ui_post_refresh_once(void) {}

// MINIMAL BODY until the screen framework is built: there is no layout to reload.
void scr_layout_reload(void) {}

// MINIMAL BODY until the screen framework is built: there is no screen table.
void scr_table_rebuild(void) {}

// MINIMAL BODY until the screen framework is built: every text is empty.
void scr_get_text(u32, char *buffer, u32 size) {
    if (buffer != nullptr && size != 0) {
        buffer[0] = '\0';
    }
}
