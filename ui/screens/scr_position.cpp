// ui/screens/scr_position.cpp
#include "ui/screens/scr_position.h"

#include "ui/engine/ui_event.h"

// MINIMAL BODY until the position display is built: a fix formats nothing.
u32 scr_pos_distance_text(const u8 *, u32, char *distance, char *unit, u32 size) {
    if (size != 0) {
        distance[0] = '\0';
        unit[0] = '\0';
    }
    return 0;
}

// MINIMAL BODY until the position display is built: no coordinate text.
void scr_pos_coordinate_text(const u8 *, u32, char *text, u32 size) {
    if (size != 0) {
        text[0] = '\0';
    }
}

// MINIMAL BODY until the position display is built: no position report is asked for.
void scr_pos_own_view(u8) {}
// MINIMAL BODY until the position display is built: nothing is shown, so nothing to prepare.
void scr_pos_reset_request(void) {}
// MINIMAL BODY until the position display is built: nothing is shown, so nothing to prepare.
void scr_pos_reset_unit(void) {}
// MINIMAL BODY until the position display is built: the block is not shown.
void scr_pos_take_unit(u8 *) {}
// MINIMAL BODY until the position display is built: there is one page, so no page to turn to.
void scr_pos_prev_page(PwWindow *) { ui_post_event_code6(); }
// MINIMAL BODY until the position display is built: there is one page, so no page to turn to.
void scr_pos_next_page(PwWindow *) { ui_post_event_code6(); }
// MINIMAL BODY until the position display is built: there is one page.
u8 scr_pos_prev_available(void) { return 0; }
// MINIMAL BODY until the position display is built: there is one page.
u8 scr_pos_next_available(void) { return 0; }

// MINIMAL BODY until the position screens' title lines are built: the count is not kept.
void scr_pos_set_title_lines(u32) {}
