// ui/screens/scr_table.h: the screen table (what opening each screen id 0..443 needs: its class,
// flag bytes, selection value, 148 bytes of arguments, an optional open hook), built in RAM on
// every UI mode entry, and the programmed menu tree of database 2 (nodes bound through a function
// code 0..335 to a screen id).
//
// Programmed data out of range is absent, never fatal: a function code above 335 names no screen
// (event 699) and a screen id above 443 has no entry (event 2247). The menu tree's walks are
// bounded: a walk that visits more nodes than the record holds, or goes deeper than
// SCR_MENU_DEPTH_MAX levels, has met a loop, and what it reaches from then on is absent (event
// SCR_TABLE_EVLOG_MENU_LOOP once a walk); a sibling chain that comes back to a child already
// walked ends there; a link to a node the record does not hold is absent (event
// SCR_TABLE_EVLOG_MENU_NODE); a node's programmed child count is taken no higher than the
// number of nodes.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "ui/screens/scr_manager.h"

constexpr u32 SCR_FUNCTION_COUNT = 336;   // function codes 0..335
constexpr u32 SCR_MENU_FIRST = 426;
constexpr u32 SCR_MENU_LAST = 443;
constexpr u32 SCR_MENU_DEPTH_MAX = 16;    // levels of the menu tree below a walk's node

using ScrOpenHook = PwWindow *(*)(PwWindow *parent, u32 screen_id, u32 argument,
                                  u32 platform_code);

struct ScreenTableEntry {
    u32 kind;            // 0: no class (opened through the hook only)
    u8 flag;
    u8 flag2;
    u32 selection_value;
    u8 args[SCR_ARGS_BYTES];
    ScrOpenHook open_hook;
};

struct ScrHookPair {
    u32 screen_id;
    ScrOpenHook hook;
};

// Menu tree fields (database 2, record 0x205; roots in record 0x204).
constexpr u32 SCR_FIELD_MENU_FUNCTION = 0x20500;
constexpr u32 SCR_FIELD_MENU_PARENT = 0x20501;
constexpr u32 SCR_FIELD_MENU_SIBLING = 0x20502;
constexpr u32 SCR_FIELD_MENU_CHILD = 0x20504;
constexpr u32 SCR_FIELD_MENU_CHILDREN = 0x20506;
constexpr u32 SCR_FIELD_ROOTS = 0x204FF;
constexpr u32 SCR_FIELD_ROOT_VARIANT = 0x20400;
constexpr u32 SCR_FIELD_ROOT_FUNCTION = 0x20401;
constexpr u32 SCR_FIELD_ROOT_NODE = 0x20402;
constexpr u32 SCR_FIELD_DEFAULT_SELECTION = 0x25500;
constexpr u32 SCR_FIELD_HOME_KEY = 0x25300;
constexpr u32 SCR_FIELD_HOME_SOFTKEY = 0x25304;

// Event lines.
enum : s32 {
    SCR_TABLE_EVLOG_FUNCTION_SCREEN = 691,  // (code, screen): 0 or 411
    SCR_TABLE_EVLOG_BAD_FUNCTION = 699,     // (node, code): code above 335
    SCR_TABLE_EVLOG_EMPTY_SLOT = 929,
    SCR_TABLE_EVLOG_SCREEN_0 = 2245,
    SCR_TABLE_EVLOG_SCREEN_HIGH = 2246,
    SCR_TABLE_EVLOG_BAD_SCREEN = 2247,      // (screen id, 0): above 443
    SCR_TABLE_EVLOG_MENU_LOOP = 5420,       // (node, depth or child): a menu walk met a loop
    SCR_TABLE_EVLOG_MENU_NODE = 5421,       // (node, node count): a link to a node not held
};

void scr_table_build(u32 variant);
u32 scr_table_variant(void);              // the variant of the last build
u32 scr_table_built(void);
u32 scr_table_kind(u32 screen_id);
const ScreenTableEntry *scr_table_entry(u32 screen_id);  // null above 443
u32 scr_table_flag2_clear(u32 screen_id);
u32 scr_table_call_open_hook(PwWindow *parent, u32 screen_id, u32 argument, u32 platform_code,
                             PwWindow **result);
void scr_table_set_hooks(const ScrHookPair *pairs, u32 count);
void scr_table_set_choice_310(u32 value);
u32 scr_table_default_selection(void);
void scr_params_from_table(ScreenParams *params, u32 screen_id);
void scr_set_home_softkey(ScreenParams *params);
u32 scr_screen_available(u32 screen_id, u32 parent_screen_id, u32 in_menu);

u32 scr_menu_function_screen(u32 code);   // the fixed function table; 0 above 335
u32 scr_menu_node_function(u16 node);
u32 scr_menu_node_screen(u16 node);
s32 scr_menu_node_visible(u16 node, u32 parent_screen_id);
u16 scr_menu_node_of_screen(u32 screen_id);
u16 scr_menu_node_of_function(u32 code);
u16 scr_menu_root_node(u32 screen_id);
// The menu screen's visible entries (a heap array of nodes, freed and replaced on each build).
struct ScrMenuList {
    u16 *nodes;
    u16 count;
};
void scr_menu_build_list(u16 node, ScrMenuList *list);
u32 scr_menu_contains(u32 screen_id, u16 node);
u16 scr_menu_current_node_tag(void);
u32 scr_is_menu_screen(u32 screen_id);
void scr_menu_index_reset(void);          // forget the index maps (a new database)
