// ui/screens/home/home_compose.cpp
#include "ui/screens/home/home_compose.h"

// MINIMAL BODY until the composition is built: nothing is composed.
void home_compose(HomeRecord *, PwWindow *) {}
void home_refresh(HomeRecord *, PwWindow *) {}
void home_state_set(u32) {}
u32 home_state_get(void) { return 0; }
void home_label_mode_set(u32) {}
u32 home_label_mode_get(void) { return 0; }
void home_label_mode_from_flag(void) {}
void home_two_head_flag_set(u8) {}
void display_mode_set(u32) {}
u32 display_mode_get(void) { return 0; }
u8 display_mode_is_0(void) { return 1; }
u8 display_mode_is_1(void) { return 0; }
void display_mode_clear(void) {}
void call_alert_set(u8) {}
u8 call_alert_get(void) { return 0; }
void label_source_set(u32) {}
u32 label_source_get(void) { return 0; }
void hint_on_set(u8) {}
void left_key_flag_set(u8) {}
void home_left_key_label(HomeRecord *, u32) {}
void home_right_key_label(HomeRecord *, u32) {}
void home_set_highlights(HomeRecord *, u8, u8) {}
void home_highlights_update(HomeRecord *) {}
u8 home_head_idle_state(void) { return 1; }
u8 home_two_line_config(void) { return 0; }
void line_fill_from_head(u8, HomeLine *, u32 *) {}
void home_compose_reset(void) {}
