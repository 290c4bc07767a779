// ui/screens/scr_table.cpp
#include "ui/screens/scr_table.h"

// MINIMAL BODY until the screen table is built: does nothing.
void scr_table_build(u32) {}

// MINIMAL BODY until the screen table is built: answers nothing.
u32 scr_table_variant(void) { return 0; }

// MINIMAL BODY until the screen table is built: answers nothing.
u32 scr_table_built(void) { return 0; }

// MINIMAL BODY until the screen table is built: answers nothing.
u32 scr_table_kind(u32) { return 0; }

// MINIMAL BODY until the screen table is built: answers nothing.
const ScreenTableEntry * scr_table_entry(u32) { return nullptr; }

// MINIMAL BODY until the screen table is built: answers nothing.
u32 scr_table_flag2_clear(u32) { return 0; }

// MINIMAL BODY until the screen table is built: answers nothing.
u32 scr_table_call_open_hook(PwWindow *, u32, u32, u32, PwWindow **) { return 0; }

// MINIMAL BODY until the screen table is built: does nothing.
void scr_table_set_hooks(const ScrHookPair *, u32) {}

// MINIMAL BODY until the screen table is built: does nothing.
void scr_table_set_choice_310(u32) {}

// MINIMAL BODY until the screen table is built: answers nothing.
u32 scr_table_default_selection(void) { return 0; }

// MINIMAL BODY until the screen table is built: does nothing.
void scr_params_from_table(ScreenParams *, u32) {}

// MINIMAL BODY until the screen table is built: does nothing.
void scr_set_home_softkey(ScreenParams *) {}

// MINIMAL BODY until the screen table is built: answers nothing.
u32 scr_screen_available(u32, u32, u32) { return 0; }

// MINIMAL BODY until the screen table is built: answers nothing.
u32 scr_menu_function_screen(u32) { return 0; }

// MINIMAL BODY until the screen table is built: answers nothing.
u32 scr_menu_node_function(u16) { return 0; }

// MINIMAL BODY until the screen table is built: answers nothing.
u32 scr_menu_node_screen(u16) { return 0; }

// MINIMAL BODY until the screen table is built: answers nothing.
s32 scr_menu_node_visible(u16, u32) { return 0; }

// MINIMAL BODY until the screen table is built: answers nothing.
u16 scr_menu_node_of_screen(u32) { return 0; }

// MINIMAL BODY until the screen table is built: answers nothing.
u16 scr_menu_node_of_function(u32) { return 0; }

// MINIMAL BODY until the screen table is built: answers nothing.
u16 scr_menu_root_node(u32) { return 0; }

// MINIMAL BODY until the screen table is built: does nothing.
void scr_menu_build_list(u16, ScrMenuList *) {}

// MINIMAL BODY until the screen table is built: answers nothing.
u32 scr_menu_contains(u32, u16) { return 0; }

// MINIMAL BODY until the screen table is built: answers nothing.
u16 scr_menu_current_node_tag(void) { return 0; }

// MINIMAL BODY until the screen table is built: answers nothing.
u32 scr_is_menu_screen(u32) { return 0; }

// MINIMAL BODY until the screen table is built: does nothing.
void scr_menu_index_reset(void) {}
