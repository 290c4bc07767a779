// ui/screens/scr_table.cpp
#include "ui/screens/scr_table.h"
#include "ui/screens/scr_device_dialogs.h"
#include "ui/screens/msg_compose.h"
#include "ui/screens/scr_radio_info.h"

#include <cstring>
#include <initializer_list>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "storage/config_read.h"
#include "ui/engine/ui_mode_common.h"
#include "ui/screens/scr_choice.h"
#include "ui/screens/scr_code_entry.h"
#include "ui/screens/scr_entry.h"
#include "ui/screens/scr_info_dialogs.h"
#include "ui/screens/scr_setting_dialogs.h"
#include "ui/screens/list_msg_lists.h"
#include "ui/screens/list_screens.h"
#include "ui/screens/list_variants.h"
#include "ui/screens/scr_mode_choice.h"
#include "ui/screens/scr_text.h"

namespace {

constexpr u32 DB_UI = 2;
constexpr u32 SCREEN_NO_FUNCTION = 411;
constexpr u32 FUNCTION_ALWAYS_SHOWN = 178;
constexpr u32 DEPTH_NEVER = 255;

struct Range {
    u16 first;
    u16 last;
};

struct Table {
    ScreenTableEntry entries[SCR_SCREEN_COUNT];
    bool built;
    u32 variant;
    bool index_built;
    u16 screen_code[SCR_SCREEN_COUNT];
    u16 code_node[SCR_FUNCTION_COUNT];
};
Table g_table;

bool db_open() { return db_is_open(DB_UI); }

u32 read_u(u32 field, u16 instance) {
    if (!db_open() || !db_has_instance(nullptr, field, instance)) {
        return 0;
    }
    return db_read_field(nullptr, field, instance, 0, 32, false, false);
}

bool in(u32 id, std::initializer_list<Range> ranges) {
    for (const Range &r : ranges) {
        if (id >= r.first && id <= r.last) {
            return true;
        }
    }
    return false;
}

void set_kind(u32 kind, std::initializer_list<Range> ranges) {
    for (const Range &r : ranges) {
        for (u32 id = r.first; id <= r.last; ++id) {
            g_table.entries[id].kind = kind;
        }
    }
}

// Arguments of a setting choice list: u32 setting id, u32 item count, then per item u32 value and
// u32 text id (0: the text comes from the item code).
void set_choice(u32 screen, u32 setting, std::initializer_list<u32> values) {
    u8 *a = g_table.entries[screen].args;
    std::memset(a, 0, SCR_ARGS_BYTES);
    const u32 count = static_cast<u32>(values.size());
    std::memcpy(a, &setting, 4);
    std::memcpy(a + 4, &count, 4);
    u32 i = 0;
    for (u32 v : values) {
        std::memcpy(a + 8 + i * 8, &v, 4);
        ++i;
    }
}

// The fixed function table: code 0 names no screen; codes 318..335 the menu screens 426..443;
// every other code the screen of its own number.
u32 function_screen(u32 code) {
    if (code == 0 || code >= SCR_FUNCTION_COUNT) {
        return 0;
    }
    return code >= 318 ? SCR_MENU_FIRST + (code - 318) : code;
}

void build_index() {
    if (g_table.index_built) {
        return;
    }
    std::memset(g_table.screen_code, 0, sizeof g_table.screen_code);
    std::memset(g_table.code_node, 0, sizeof g_table.code_node);
    for (u32 code = 0; code < SCR_FUNCTION_COUNT; ++code) {
        const u32 screen = function_screen(code);
        if (screen < SCR_SCREEN_COUNT) {
            g_table.screen_code[screen] = static_cast<u16>(code);
        }
    }
    if (db_open()) {
        const u16 nodes = db_record_count(nullptr, SCR_FIELD_MENU_FUNCTION);
        for (u16 n = 0; n < nodes; ++n) {
            const u32 code = read_u(SCR_FIELD_MENU_FUNCTION, n);
            if (code >= SCR_FUNCTION_COUNT) {
                // Programmed data: a code beyond the table names no screen.
                evlog_record(SCR_TABLE_EVLOG_BAD_FUNCTION, __builtin_return_address(0), n, code);
                continue;
            }
            g_table.code_node[code] = n;
        }
    }
    g_table.index_built = true;
}

u16 menu_parent(u16 node) { return static_cast<u16>(read_u(SCR_FIELD_MENU_PARENT, node)); }
u16 menu_child(u16 node) { return static_cast<u16>(read_u(SCR_FIELD_MENU_CHILD, node)); }
u16 menu_sibling(u16 node) { return static_cast<u16>(read_u(SCR_FIELD_MENU_SIBLING, node)); }
u32 menu_node_count() { return db_open() ? db_record_count(nullptr, SCR_FIELD_MENU_FUNCTION) : 0; }

// One walk of the programmed menu tree. A tree reaches each node once from its top, so a walk
// that has visited as many nodes as the record holds, or goes deeper than SCR_MENU_DEPTH_MAX,
// has met a loop (or a node shared by two parents): from then on every node it reaches counts
// as absent, and the walk records that once.
struct MenuWalk {
    u16 top;
    u32 visits_left;
    bool cut;
};

MenuWalk walk_start(u16 top) { return MenuWalk{top, menu_node_count(), false}; }

// False (absent) once the walk is cut; otherwise the visit of a node at depth is counted.
bool walk_visit(MenuWalk *w, u32 depth) {
    if (!w->cut && (w->visits_left == 0 || depth > SCR_MENU_DEPTH_MAX)) {
        w->cut = true;
        evlog_record_input(SCR_TABLE_EVLOG_MENU_LOOP, SYS_HERE(), w->top, depth);
    }
    if (w->cut) {
        return false;
    }
    --w->visits_left;
    return true;
}

s32 node_visible(u16 node, u32 parent_screen_id, MenuWalk *w, u32 depth);

// The visibility of a menu node's children: the count of those visible (0 = hidden). A
// sibling chain that comes back to the first child ends there.
s32 children_visible(u16 node, u32 screen, MenuWalk *w, u32 depth) {
    s32 count = 0;
    const u16 first = menu_child(node);
    for (u16 c = first; c != 0 && !w->cut;) {
        if (node_visible(c, screen, w, depth + 1) != 0) {
            ++count;
        }
        const u16 next = menu_sibling(c);
        c = next == first ? 0 : next;
    }
    return w->cut ? 0 : count;
}

// A node the record does not hold is absent.
bool node_held(u16 node) {
    if (node < menu_node_count()) {
        return true;
    }
    evlog_record_input(SCR_TABLE_EVLOG_MENU_NODE, SYS_HERE(), node, menu_node_count());
    return false;
}

s32 node_visible(u16 node, u32 parent_screen_id, MenuWalk *w, u32 depth) {
    if (!node_held(node) || !walk_visit(w, depth)) {
        return 0;
    }
    const u32 screen = scr_menu_node_screen(node);
    if (scr_is_menu_screen(screen) == 0) {
        return scr_screen_available(screen, parent_screen_id, 1) != 0 ? -1 : 0;
    }
    if (scr_menu_node_function(node) == FUNCTION_ALWAYS_SHOWN) {
        return -1;
    }
    return children_visible(node, screen, w, depth);
}

// The visibility of node in its own walk (cut: absent).
s32 visible_alone(u16 node, u32 parent_screen_id) {
    MenuWalk w = walk_start(node);
    const s32 v = node_visible(node, parent_screen_id, &w, 1);
    return w.cut ? 0 : v;
}

u32 menu_depth(u16 node) {
    u32 depth = 1;
    for (u16 p = menu_parent(node); p != 0 && depth < 64; p = menu_parent(p)) {
        ++depth;
    }
    return depth;
}

u32 promote_limit(u32 screen) {
    if (in(screen, {{185, 185}, {188, 188}, {190, 192}, {194, 194}, {227, 227}, {232, 232},
                    {239, 243}, {277, 278}, {303, 303}, {380, 381}, {385, 385}})) {
        return DEPTH_NEVER;
    }
    if (in(screen, {{211, 212}, {214, 218}})) {
        return 2;
    }
    return 0;
}

void left_softkey(ScreenParams *p, u32 id) {
    u16 label = 0xFFFF;
    if (in(id, {{49, 49}, {75, 75}, {81, 82}, {84, 85}, {190, 191}, {194, 194}, {207, 208},
                {211, 211}, {213, 215}, {218, 219}, {221, 221}, {223, 224}, {269, 270},
                {272, 272}, {276, 276}, {279, 280}, {296, 296}, {302, 302}})) {
        label = 1;
    } else if (in(id, {{12, 15}, {145, 145}, {188, 188}, {202, 203}, {205, 205}, {210, 210},
                       {220, 220}, {273, 273}, {277, 277}, {289, 289}, {381, 381},
                       {398, 398}})) {
        label = 2;
    } else if (in(id, {{143, 144}, {150, 150}, {204, 204}})) {
        label = 4;
    } else if (in(id, {{71, 71}, {286, 286}, {300, 300}})) {
        label = 8;
    } else if (in(id, {{74, 74}, {268, 268}})) {
        label = 29;
    } else if (in(id, {{380, 380}, {382, 382}})) {
        label = 37;
    } else if (id == 146) {
        label = 4;
    } else if (id == 288) {
        label = 1;
    }
    if (label != 0xFFFF) {
        scr_get_softkey_label(label, &p->left_softkey);
    }
}

void right_softkey(ScreenParams *p, u32 id) {
    u16 label = 0xFFFF;
    if (id == 63) label = 0;
    else if (id == 210) label = 1;
    else if (id == 221) label = 2;
    else if (in(id, {{182, 182}, {204, 204}})) label = 13;
    else if (id == 66) label = 15;
    else if (in(id, {{12, 15}, {124, 124}, {275, 275}})) label = 20;
    else if (in(id, {{67, 69}, {85, 85}, {190, 190}, {223, 224}})) label = 22;
    else if (in(id, {{145, 145}, {269, 269}, {277, 277}})) label = 24;
    else if (in(id, {{272, 272}, {385, 385}})) label = 25;
    else if (in(id, {{71, 71}, {194, 194}, {286, 286}, {300, 300}, {380, 382}})) label = 26;
    else if (in(id, {{125, 125}, {188, 188}, {191, 191}, {198, 198}, {378, 378}})) label = 27;
    else if (in(id, {{214, 214}, {219, 219}})) label = 50;
    else if (id == 398) label = 58;
    else if (in(id, {{65, 65}, {386, 386}})) label = 63;
    else if (id == 84) label = 26;
    if (label != 0xFFFF) {
        scr_get_softkey_label(label, &p->right_softkey);
    }
}

struct TitleId {
    u16 screen;
    u16 title;
};
constexpr TitleId kTitles[] = {
    {12, 53},   {13, 59},   {14, 19},   {15, 76},   {16, 102},  {17, 25},   {23, 52},
    {28, 159},  {31, 88},   {32, 89},   {41, 80},   {49, 104},  {61, 100},  {64, 158},
    {70, 60},   {74, 96},   {75, 96},   {76, 100},  {77, 100},  {85, 1},    {119, 7},
    {129, 44},  {130, 45},  {158, 151}, {159, 151}, {164, 106}, {166, 107}, {168, 108},
    {170, 109}, {172, 110}, {174, 117}, {178, 118}, {181, 113}, {208, 197}, {222, 101},
    {285, 162}, {386, 202},
};

void title_of(ScreenParams *p, u32 id) {
    if (in(id, {{18, 20}, {22, 22}, {25, 27}, {30, 30}, {33, 40}, {62, 63}, {65, 69}, {82, 82},
                {152, 152}, {182, 182}, {184, 185}, {188, 188}, {190, 192}, {194, 196},
                {207, 207}, {210, 210}, {214, 214}, {219, 221}, {223, 225}, {239, 239},
                {261, 261}, {275, 275}, {278, 278}, {288, 292}, {296, 296}, {302, 302},
                {385, 385}, {388, 388}, {406, 407}, {310, 313}, {318, 318}})) {
        scr_get_screen_menu_text(id, p->title, sizeof p->title);
        return;
    }
    if (in(id, {{305, 307}})) {
        return;
    }
    for (const TitleId &t : kTitles) {
        if (t.screen == id) {
            scr_get_title_text(t.title, p->title, sizeof p->title);
            return;
        }
    }
    p->title[0] = '\0';
}

void home_entry() {
    ScreenTableEntry &e = g_table.entries[SCR_SCREEN_HOME];
    e.kind = 1;
    u32 words[5] = {0, 1, 1, 0, 5};
    if (db_open()) {
        const u32 setting = read_u(SCR_FIELD_HOME_KEY, 0);
        words[4] = setting;
        switch (setting) {
        case 0: words[2] = 2; break;
        case 1: words[2] = 3; break;
        case 2: words[2] = 4; break;
        case 4: words[2] = 12; break;
        case 9: words[2] = 179; break;
        case 10: words[2] = 175; break;
        case 11: words[2] = 155; break;
        case 12: words[2] = 180; break;
        case 13: words[2] = 436; break;
        case 14: words[2] = 182; break;
        case 15: words[2] = 209; break;
        default: break;
        }
    }
    words[3] = scr_table_default_selection();
    std::memcpy(e.args, words, sizeof words);
}

}  // namespace

void scr_table_build(u32 variant) {
    std::memset(g_table.entries, 0, sizeof g_table.entries);
    home_entry();
    set_kind(1, {{267, 267}});
    set_kind(2, {{303, 303}});
    set_kind(3, {{16, 20}, {22, 23}, {25, 27}, {30, 39}, {41, 41}, {119, 119}, {152, 152},
                 {184, 184}, {195, 196}, {222, 222}, {261, 261}, {278, 278}, {285, 285},
                 {291, 292}, {310, 313}, {318, 318}, {388, 388}, {406, 407}, {425, 425}});
    set_kind(4, {{2, 3}, {7, 9}, {12, 15}, {28, 28}, {61, 70}, {76, 77}, {182, 182}, {185, 185},
                 {190, 190}, {192, 192}, {209, 209}, {275, 275}, {288, 288}, {290, 290},
                 {385, 386}, {401, 401}});
    set_kind(6, {{85, 85}, {129, 130}, {208, 208}, {210, 210}});
    set_kind(7, {{49, 49}, {71, 72}, {74, 75}, {78, 78}, {81, 82}, {84, 84}, {125, 127},
                 {141, 146}, {150, 151}, {153, 153}, {188, 188}, {191, 191}, {194, 194},
                 {198, 199}, {202, 205}, {207, 207}, {211, 211}, {213, 216}, {218, 221},
                 {223, 224}, {265, 266}, {268, 274}, {276, 277}, {279, 280}, {286, 286},
                 {289, 289}, {296, 296}, {314, 315}, {317, 317}, {378, 378}, {380, 382},
                 {398, 399}, {423, 423}});
    set_kind(9, {{138, 138}});
    set_kind(10, {{139, 139}});
    set_kind(11, {{140, 140}});
    set_kind(12, {{283, 284}, {287, 287}});
    for (u32 id : {74u, 75u, 214u, 218u, 219u, 268u, 270u, 273u, 276u}) {
        g_table.entries[id].flag = 1;
    }
    g_table.entries[4].flag2 = 1;
    g_table.entries[134].flag2 = 1;
    // The dialling entries open through their own functions.
    g_table.entries[132].open_hook = scr_dial132_open;
    g_table.entries[133].open_hook = scr_dial133_open;
    g_table.entries[134].open_hook = scr_dial134_open;
    g_table.entries[135].open_hook = scr_entry135_open;
    for (u32 id : {158u, 159u, 164u, 166u, 168u, 170u, 172u, 174u, 178u, 181u}) {
        g_table.entries[id].open_hook = scr_unit_id_open;
    }
    g_table.entries[412].open_hook = scr_head_choice_open;
    g_table.entries[2].open_hook = list_open_2;
    g_table.entries[3].open_hook = list_open_3;
    g_table.entries[209].open_hook = list_open_209;
    g_table.entries[175].open_hook = list_open_175;
    g_table.entries[179].open_hook = list_open_179;
    g_table.entries[401].open_hook = list_open_401;
    g_table.entries[422].open_hook = list_open_422;
    g_table.entries[309].open_hook = list_open_309;
    g_table.entries[293].open_hook = list_open_293;
    g_table.entries[180].open_hook = list_open_180;
    for (u32 id : {163u, 165u, 167u, 169u, 171u, 177u}) {
        g_table.entries[id].open_hook = list_open_menu31;
    }
    g_table.entries[361].open_hook = list_open_361;
    g_table.entries[173].open_hook = list_open_173;
    g_table.entries[157].open_hook = list_open_157;
    g_table.entries[4].open_hook = list_open_4;
    g_table.entries[7].open_hook = list_open_7;
    g_table.entries[162].open_hook = list_open_162;
    g_table.entries[357].open_hook = list_open_357;
    g_table.entries[414].open_hook = list_open_414;
    g_table.entries[227].open_hook = mode_choice_open_227;
    g_table.entries[232].open_hook = mode_choice_open_232;
    g_table.entries[240].open_hook = mode_choice_open_240;
    g_table.entries[SCR_CODE_ENTRY_SCREEN].open_hook = scr_code137_open_hook;
    // The setting and information dialogs open through their own functions.
    g_table.entries[SCR_HEAD_CONTROL_SCREEN].open_hook = scr_head_control_dialog_open;
    g_table.entries[SCR_VALUE_SCREEN].open_hook = scr_value_dialog_open;
    for (u32 id : {50u, 51u, 52u, 53u, 55u, 56u, 57u, 58u}) {
        g_table.entries[id].open_hook = scr_identity_dialog_open;
    }
    g_table.entries[SCR_ADDRESS_SCREEN].open_hook = [](PwWindow *, u32, u32, u32) {
        return scr_address_dialog_open();
    };
    g_table.entries[SCR_BATTERY_SCREEN].open_hook = [](PwWindow *parent, u32 screen_id, u32, u32) {
        return scr_battery_dialog_open(parent, screen_id);
    };

    for (u32 s : {16u, 17u, 18u, 19u, 20u, 22u, 23u, 25u, 30u, 31u, 32u, 34u, 36u, 37u, 41u,
                  119u, 184u, 195u, 196u, 222u, 278u, 291u, 292u, 406u, 425u}) {
        static constexpr struct {
            u16 screen;
            u16 setting;
        } kSettings[] = {{16, 39}, {17, 22}, {18, 32}, {19, 7}, {20, 13}, {22, 8}, {23, 10},
                         {25, 12}, {30, 33}, {31, 34}, {32, 35}, {34, 16}, {36, 2}, {37, 1},
                         {41, 31}, {119, 17}, {184, 26}, {195, 23}, {196, 29}, {222, 38},
                         {278, 44}, {291, 14}, {292, 15}, {406, 57}, {425, 59}};
        for (const auto &k : kSettings) {
            if (k.screen == s) {
                set_choice(s, k.setting, {1, 2});
            }
        }
    }
    set_choice(26, 43, {18, 19});
    set_choice(27, 11, {21, 20});
    set_choice(33, 3, {4, 6});
    set_choice(35, 6, {1, 4, 6});
    set_choice(38, 5, {4, 5, 6, 7});
    set_choice(39, 4, {1, 84, 85});
    set_choice(152, 41, {14, 15});
    set_choice(261, 42, {28, 27});
    set_choice(285, 48, {25, 26});
    set_choice(310, 49, {32, 33});
    set_choice(311, 50, {34, 35});
    set_choice(312, 52, {18, 19});
    set_choice(313, 53, {18, 19});
    set_choice(318, 51, {106, 107, 108});
    set_choice(388, 56, {18, 19});
    set_choice(407, 58, {81, 83, 79, 80, 82});

    const u32 selection = scr_table_default_selection();
    if (variant == 0 || variant == 2) {
        for (u32 id = 0; id <= 423; ++id) {
            ScreenTableEntry &e = g_table.entries[id];
            if (e.selection_value == 0 && (e.kind == 2 || e.kind == 3 || e.kind == 4)) {
                e.selection_value = selection;
            }
        }
    }
    g_table.variant = variant;
    g_table.built = true;
    scr_key_text_register();
    scr_device_dialogs_register();
    scr_radio_info_register();
    msg_compose_register();
}

u32 scr_table_variant(void) { return g_table.variant; }
u32 scr_table_built(void) { return g_table.built ? 1 : 0; }

const ScreenTableEntry *scr_table_entry(u32 screen_id) {
    if (screen_id >= SCR_SCREEN_COUNT) {
        evlog_record(SCR_TABLE_EVLOG_BAD_SCREEN, __builtin_return_address(0), screen_id, 0);
        return nullptr;
    }
    return &g_table.entries[screen_id];
}

u32 scr_table_kind(u32 screen_id) {
    const ScreenTableEntry *e = scr_table_entry(screen_id);
    return e != nullptr ? e->kind : 0;
}

u32 scr_table_flag2_clear(u32 screen_id) {
    if (screen_id >= SCR_SCREEN_COUNT) {
        return 1;
    }
    return g_table.entries[screen_id].flag2 == 0 ? 1 : 0;
}

u32 scr_table_call_open_hook(PwWindow *parent, u32 screen_id, u32 argument, u32 platform_code,
                             PwWindow **result) {
    if (result != nullptr) {
        *result = nullptr;
    }
    const ScreenTableEntry *e = scr_table_entry(screen_id);
    if (e == nullptr || e->open_hook == nullptr) {
        return 0;
    }
    PwWindow *w = e->open_hook(parent, screen_id, argument, platform_code);
    if (result != nullptr) {
        *result = w;
    }
    return 1;
}

void scr_table_set_hooks(const ScrHookPair *pairs, u32 count) {
    for (u32 i = 0; pairs != nullptr && i < count; ++i) {
        if (pairs[i].screen_id < SCR_SCREEN_COUNT) {
            g_table.entries[pairs[i].screen_id].open_hook = pairs[i].hook;
        }
    }
}

void scr_table_set_choice_310(u32 value) { set_choice(310, 49, {value}); }

u32 scr_table_default_selection(void) {
    if (!db_open()) {
        return 0;
    }
    switch (read_u(SCR_FIELD_DEFAULT_SELECTION, 0)) {
    case 1: return 133;
    case 3: return 135;
    case 4: return 181;
    case 5: return 208;
    default: return 0;
    }
}

void scr_params_from_table(ScreenParams *params, u32 screen_id) {
    if (params == nullptr) {
        return;
    }
    if (screen_id == 0) {
        evlog_record(SCR_TABLE_EVLOG_SCREEN_0, __builtin_return_address(0), 0, 0);
    } else if (screen_id > 424) {
        evlog_record(SCR_TABLE_EVLOG_SCREEN_HIGH, __builtin_return_address(0), screen_id, 0);
        evlog_record(SCR_TABLE_EVLOG_SCREEN_0, __builtin_return_address(0), screen_id, 0);
    }
    const ScreenTableEntry *e = scr_table_entry(screen_id);
    if (e == nullptr) {
        return;  // recorded: no such screen
    }
    std::memcpy(params->args, e->args, SCR_ARGS_BYTES);
    params->selection_value = e->selection_value;
    params->table_byte = e->flag;
    params->screen_kind = e->kind;
    params->screen_id = screen_id;
    left_softkey(params, screen_id);
    right_softkey(params, screen_id);
    title_of(params, screen_id);
}

void scr_set_home_softkey(ScreenParams *params) {
    if (params == nullptr) {
        return;
    }
    u32 target = 1;
    u16 label = 0;
    if (db_open()) {
        static constexpr struct {
            u8 setting;
            u16 target;
            u16 label;
        } kMap[] = {{0, 3, 10},    {3, 2, 3},     {4, 4, 32},    {5, 1, 0},     {7, 179, 44},
                    {8, 175, 33},  {9, 155, 46},  {10, 180, 48}, {11, 182, 9},  {12, 220, 54},
                    {13, 225, 51}, {14, 219, 53}, {15, 62, 16},  {16, 209, 48}, {17, 215, 38},
                    {18, 1, 52}};
        const u32 setting = read_u(SCR_FIELD_HOME_SOFTKEY, 0);
        for (const auto &m : kMap) {
            if (m.setting == setting) {
                target = m.target;
                label = m.label;
            }
        }
    }
    std::memcpy(params->args + 4, &target, 4);
    scr_get_softkey_label(label, &params->left_softkey);
}

u32 scr_screen_available(u32 screen_id, u32, u32) {
    if (in(screen_id, {{1, 1}, {38, 38}, {49, 49}, {55, 56}, {222, 224}, {425, 425}})) {
        return 0;
    }
    if (screen_id == 427 || screen_id == 436) {
        return scr_menu_root_node(screen_id) != 0 ? 1 : 0;
    }
    return screen_id < SCR_SCREEN_COUNT ? 1 : 0;
}

u32 scr_menu_function_screen(u32 code) { return function_screen(code); }

u32 scr_menu_node_function(u16 node) { return read_u(SCR_FIELD_MENU_FUNCTION, node); }

u32 scr_menu_node_screen(u16 node) {
    const u32 code = scr_menu_node_function(node);
    if (code >= SCR_FUNCTION_COUNT) {
        evlog_record(SCR_TABLE_EVLOG_BAD_FUNCTION, __builtin_return_address(0), node, code);
        return 0;
    }
    const u32 screen = function_screen(code);
    if (screen == 0 || screen == SCREEN_NO_FUNCTION) {
        evlog_record(SCR_TABLE_EVLOG_FUNCTION_SCREEN, __builtin_return_address(0), code, screen);
    }
    return screen;
}

s32 scr_menu_node_visible(u16 node, u32 parent_screen_id) {
    return visible_alone(node, parent_screen_id);
}

u16 scr_menu_node_of_screen(u32 screen_id) {
    if (screen_id >= SCR_SCREEN_COUNT) {
        return 0;
    }
    build_index();
    return scr_menu_node_of_function(g_table.screen_code[screen_id]);
}

u16 scr_menu_node_of_function(u32 code) {
    if (code == 0 || code >= SCR_FUNCTION_COUNT) {
        return 0;
    }
    build_index();
    return g_table.code_node[code];
}

u16 scr_menu_root_node(u32 screen_id) {
    if (screen_id >= SCR_SCREEN_COUNT || !db_open()) {
        return 0;
    }
    build_index();
    const u32 code = g_table.screen_code[screen_id];
    if (code == 0) {
        return 0;
    }
    const u32 variant = ui_operational_get() != 1 ? 1 : 2;
    const u16 roots = db_record_count(nullptr, SCR_FIELD_ROOT_FUNCTION);
    for (u16 i = 0; i < roots; ++i) {
        if (read_u(SCR_FIELD_ROOT_FUNCTION, i) == code && read_u(SCR_FIELD_ROOT_VARIANT, i) == variant) {
            return static_cast<u16>(read_u(SCR_FIELD_ROOT_NODE, i));
        }
    }
    return 0;
}

void scr_menu_build_list(u16 node, ScrMenuList *list) {
    if (list == nullptr) {
        return;
    }
    if (list->nodes != nullptr) {
        mem_free(list->nodes);
        list->nodes = nullptr;
    }
    list->count = 0;
    const u32 menu_screen = scr_menu_node_screen(node);
    if (!db_open()) {
        fatal(DB_UI, 0, SYS_HERE());
    }
    // A node has at most as many children as the tree has nodes; the programmed count is
    // trusted no further than that.
    const u32 nodes = menu_node_count();
    u32 children = read_u(SCR_FIELD_MENU_CHILDREN, node);
    if (children > nodes) {
        children = nodes;
    }
    if (children == 0 || menu_child(node) == 0) {
        return;
    }
    u16 *slots = static_cast<u16 *>(mem_alloc(children * sizeof(u16)));
    // The children walked: a sibling chain that comes back to one of them ends there.
    u8 *walked = static_cast<u8 *>(mem_calloc((nodes + 7) / 8, 1));
    const u32 depth = menu_depth(node);
    u32 kept = 0;
    for (u16 c = menu_child(node); c != 0 && kept < children && node_held(c);
         c = menu_sibling(c)) {
        if ((walked[c / 8] & (1u << (c % 8))) != 0) {
            evlog_record_input(SCR_TABLE_EVLOG_MENU_LOOP, SYS_HERE(), node, c);
            break;
        }
        walked[c / 8] |= static_cast<u8>(1u << (c % 8));
        slots[kept] = c;
        u16 candidate = c;
        // Down through submenus of one visible entry: at most one step a level of the tree.
        MenuWalk descent = walk_start(node);
        while (visible_alone(candidate, menu_screen) == 1 && walk_visit(&descent, 1)) {
            u16 only = 0;
            const u32 sub_screen = scr_menu_node_screen(candidate);
            MenuWalk grandchildren = walk_start(candidate);
            for (u16 g = menu_child(candidate); g != 0 && walk_visit(&grandchildren, 1);
                 g = menu_sibling(g)) {
                if (visible_alone(g, sub_screen) != 0) {
                    only = g;
                    break;
                }
            }
            if (only == 0) {
                break;
            }
            candidate = only;
        }
        if (descent.cut) {
            candidate = c;  // a loop of single entries: the child stays as it is
        }
        if (candidate != c && visible_alone(candidate, menu_screen) == -1 &&
            depth >= promote_limit(scr_menu_node_screen(candidate))) {
            slots[kept] = candidate;
        }
        if (visible_alone(slots[kept], menu_screen) != 0) {
            if (slots[kept] == 0) {
                evlog_record(SCR_TABLE_EVLOG_EMPTY_SLOT, __builtin_return_address(0), node, 0);
                fatal(0, 0, SYS_HERE());
            }
            ++kept;
        }
    }
    mem_free(walked);
    if (kept == 0) {
        mem_free(slots);
        return;
    }
    list->nodes = slots;
    list->count = static_cast<u16>(kept);
}

u32 scr_menu_contains(u32 screen_id, u16 node) {
    ScrMenuList list{};
    scr_menu_build_list(node, &list);
    u32 found = 0;
    for (u16 i = 0; i < list.count; ++i) {
        if (scr_menu_node_screen(list.nodes[i]) == screen_id) {
            found = 1;
        }
    }
    if (list.nodes != nullptr) {
        mem_free(list.nodes);
    }
    return found;
}

u16 scr_menu_current_node_tag(void) {
    const u16 node = scr_menu_node_of_screen(scr_active_screen_id());
    return node != 0 ? static_cast<u16>(read_u(SCR_FIELD_MENU_TAG, node)) : 0;
}

u32 scr_is_menu_screen(u32 screen_id) {
    return screen_id >= SCR_MENU_FIRST && screen_id <= SCR_MENU_LAST ? 1 : 0;
}

void scr_menu_index_reset(void) { g_table.index_built = false; }
