// ui/screens/home/home_lines.cpp
#include "ui/screens/home/home_lines.h"

HomeLine home_line_upper{1, 0, 0, 0, 0, {}};
HomeLine home_line_lower{2, 0, 0, 0, 0, {}};

// MINIMAL BODY until the display lines are built: the lines stay empty.
void line_clear(HomeLine *) {}
u32 line_set_texts(const char *, HomeLine *, u32) { return 0; }
void line_add_text_id(u32, u16) {}
void line_add_text_id_if(u32) {}
void line_message_notice(u32) {}
void line_merge_into_upper(void) {}
void line_merge_into_lower(void) {}
void line_set_upper_from_id(u32) {}
void line_upper_from_engine_text(void) {}
void line_add_position_text(HomeRecord *) {}
void line_prefix_with_head_name(u8, char *, u32) {}
u32 line_count_visible(HomeLine *, u8 *, u8 *) { return 0; }
void line_rotate(HomeLine *, u32) {}
void rotation_restart(void) {}
void rotation_stop(void) {}
u32 rotation_running(void) { return 0; }
void home_lines_set_sticky(const char *) {}
void home_lines_commit(HomeRecord *, PwWindow *, HomeLine *, HomeLine *, u32, u32) {}
void home_lines_reset(void) {}
u32 home_lines_now_s(void) { return 0; }
