// ui/screens/scr_choice.cpp: menu screens, setting choice lists and screen descriptors.
#include "ui/screens/scr_choice.h"

#include <cstring>

#include "BaseLibrary/text_codec.h"
#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "platform/byteorder.h"
#include "runtime/task.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/ui_mode_common.h"
#include "ui/engine/ui_unit.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uisvc.h"
#include "ui/engine/uisvc_home.h"
#include "ui/engine/ui_light.h"
#include "ui/engine/ui_settings.h"
#include "ui/engine/uisvc_choice.h"
#include "ui/engine/uisvc_clock.h"
#include "ui/engine/uisvc_colour.h"
#include "ui/engine/uisvc_font.h"
#include "ui/engine/uisvc_geometry.h"
#include "ui/engine/uisvc_layout.h"
#include "ui/screens/scr_draw.h"
#include "ui/screens/list_box.h"
#include "ui/screens/scr_creators.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_layer_ops.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_table.h"
#include "ui/screens/scr_text.h"
#include "ui/screens/scr_title_bar.h"
#include "ui/screens/scr_choice_actions.h"
#include "ui/screens/scr_keys.h"
#include "ui/screens/scr_menu.h"
#include "ui/screens/scr_settings.h"
#include "ui/screens/scr_shared.h"
#include "ui/screens/scr_softkey_bar.h"
#include "ui/screens/scr_styles.h"
#include "ui/screens/status_ind.h"

#define CALLER __builtin_return_address(0)

namespace {

constexpr u32 KEY_LEFT = 13;
constexpr u32 KEY_RIGHT = 14;
constexpr u32 KEY_UP = 15;
constexpr u32 KEY_DOWN = 16;
constexpr u32 KEY_OK = 23;
constexpr u32 INSTALLED = 8;
constexpr u32 BUFFERS = 8;
constexpr u32 MENU_SCREEN_ID = 436;

ScreenDescriptor g_installed[INSTALLED];
void *g_buffers[BUFFERS];

u32 paper_of(u32 entry) {
    return scr_pen_role(0, uisvc_layout_entry(entry));
}
u32 ink_of(u32 entry) {
    return scr_pen_role(1, uisvc_layout_entry(entry));
}

void install(const ScreenDescriptor *d) {
    for (ScreenDescriptor &slot : g_installed) {
        if (slot.screen_id == d->screen_id) {
            slot = *d;
            return;
        }
    }
    for (ScreenDescriptor &slot : g_installed) {
        if (slot.screen_id == 0) {
            slot = *d;
            return;
        }
    }
    evlog_record(SCR_CHOICE_EVLOG_INSTALL, CALLER, d->screen_id, 0);
}

u32 buffer_id(void *buffer) {
    if (buffer == nullptr) {
        return 0;
    }
    for (u32 i = 0; i < BUFFERS; ++i) {
        if (g_buffers[i] == nullptr) {
            g_buffers[i] = buffer;
            return i + 1;
        }
    }
    fatal(BUFFERS, 0, SYS_HERE());  // our own posts outran the table
}

void *take_buffer(u32 id) {
    if (id == 0) {
        return nullptr;
    }
    if (id > BUFFERS || g_buffers[id - 1] == nullptr) {
        evlog_record(SCR_CHOICE_EVLOG_BUFFER, CALLER, id, 0);
        return nullptr;
    }
    void *b = g_buffers[id - 1];
    g_buffers[id - 1] = nullptr;
    return b;
}

void visible_window(ScrChoiceRecord *r) {
    const u32 rows = list_box_rows(r->box);
    r->first = 0;
    r->cursor = 0;
    const u32 n = r->count < rows ? r->count : rows;
    r->last = static_cast<u8>(n > 0 ? n - 1 : 0);
}

// The rows from the first shown item on; with wrap the rows after the last item go on with the
// first.
void fill_box(ScrChoiceRecord *r) {
    ListBoxLine lines[LIST_BOX_LINES] = {};
    const u32 rows = list_box_rows(r->box);
    u32 n = r->count < rows ? r->count : rows;
    n = n < LIST_BOX_LINES ? n : LIST_BOX_LINES;
    for (u32 k = 0; k < n; ++k) {
        const u32 i = (r->first + k) % r->count;
        if (r->head.screen_kind == SCR_CHOICE_KIND && r->choice_state != 0 &&
            r->rows[i].value == r->choice_state) {
            char marked[sizeof lines[k].text] = "* ";
            str_utf8_lcpy(marked + 2, r->rows[i].text, sizeof marked - 2);
            str_utf8_lcpy(lines[k].text, marked, sizeof lines[k].text);
        } else {
            str_utf8_lcpy(lines[k].text, r->rows[i].text, sizeof lines[k].text);
        }
        lines[k].selected = i == r->cursor ? 1 : 0;
    }
    list_box_fill(r->box, 0, lines, n, 0, 0);
}

void redraw(PwWindow *w) {
    ScrChoiceRecord *r = scr_choice_of(w);
    if (r == nullptr) {
        return;
    }
    fill_box(r);
    r->head.repaint_pending = 1;
    UiScreenHead *bh = scr_head(r->box);
    if (bh != nullptr) {
        bh->repaint_pending = 1;
    }
    scr_request_redraw(w->display, nullptr);
}

// One cursor step down (1) or up (0); false at the end of the rows.
bool step(ScrChoiceRecord *r, bool down) {
    if (down) {
        if (r->cursor + 1u >= r->count) {
            return false;
        }
        ++r->cursor;
        if (r->cursor > r->last) {
            ++r->first;
            ++r->last;
        }
    } else {
        if (r->cursor == 0) {
            return false;
        }
        --r->cursor;
        if (r->cursor < r->first) {
            --r->first;
            --r->last;
        }
    }
    return true;
}

void paint(PwGC *gc) {
    ScrChoiceRecord *r = gc != nullptr ? scr_choice_of(gc->window) : nullptr;
    if (r == nullptr) {
        return;
    }
    if (r->desc.paint_cb != nullptr) {
        const u8 state = r->choice_state;
        r->desc.paint_cb(gc->window);
        if (r->choice_state != state) {
            fill_box(r);  // the rows show the new state
        }
    }
    if (r->head.title[0] != '\0') {
        scr_title_bar_set(uisvc_title_alignment(gc->window), 1, 0, r->head.title,
                          r->head.background_colour);
    }
    if (r->desc.text_id != 0 && scr_text_present(static_cast<u16>(r->desc.text_id))) {
        char text[SCR_TITLE_TEXT_BYTES];
        scr_get_text(static_cast<u16>(r->desc.text_id), text, sizeof text);
        scr_title_bar_set_right_fitted(text, SCR_TITLE_FONT, 2);  // the title stays whole
    }
    gc->pen = r->head.background_colour == 1 ? &uisvc_ink : &uisvc_paper;
    scr_clear_window(gc);
    u8 left_mark = 0;
    u8 right_mark = 0;
    menu_softkey_marks(r, &left_mark, &right_mark);
    scr_softkey_bar_set(&r->head.left_key_label, &r->head.right_key_label, left_mark, right_mark,
                        r->head.background_colour, 0);
    // Without the title bar the title takes its rows above the list box.
    if (r->head.title[0] != '\0' && scr_title_bar_window() == nullptr) {
        gc->pen = r->head.foreground_colour == 1 ? &uisvc_ink : &uisvc_paper;
        uisvc_gc_set_font(gc, 1);
        scr_draw_text(gc, 2, static_cast<s16>(uisvc_font_ascent(gc->window, 1) + 1), r->head.title);
    }
}

PwWindow *create(PwWindow *parent, const UiScreenHead &head) {
    if (parent == nullptr) {
        parent = scr_active_window();
        if (parent == nullptr) {
            return nullptr;
        }
    }
    PwWindow *w = scr_window_create(parent, 0, 0, parent->width, parent->height, &head,
                                    sizeof(ScrChoiceRecord));
    if (w == nullptr) {
        return nullptr;
    }
    ScrChoiceRecord *r = scr_choice_of(w);
    list_box_create(w, 1, &r->box);
    r->wrap = static_cast<u8>(scr_list_wrap_enabled());
    w->focusable = 1;
    return w;
}

// Takes the item under the cursor; false when the window is gone.
bool accept(PwWindow *w, ScrChoiceRecord *r) {
    if (r->count == 0) {
        ui_post_event_code6();
        return true;
    }
    if (r->head.screen_kind == SCR_MENU_KIND) {
        menu_select(w);
        return true;
    }
    // A choice with its own hook is confirmed with the accept tone; the list kinds' actions
    // give their own tones.
    if (r->desc.select_cb != nullptr) {
        ui_post_event_code5();
    }
    return !choice_apply(w);
}

// A menu's cursor move: repainted with the accept tone; a refused move posts alert 18 and stops
// the key repeat.
void menu_move(PwWindow *w, ScrChoiceRecord *r, bool down) {
    const u32 moved = down ? menu_move_down(r, r->wrap) : menu_move_up(r, r->wrap);
    if (moved != 0) {
        redraw(w);
        ui_post_event_code5();
    } else {
        UiPostEvent(1, 18, 0);
        scr_repeat_stop();
    }
}

// The menu's rows from the visible entries of its node: the entry's screen id, its node in the
// value and its label. Answers the row count.
u32 fill_menu_rows(ScrChoiceRecord *r) {
    ScrMenuList list{};
    scr_menu_build_list(r->node, &list);
    const u32 n = list.count < SCR_CHOICE_ROWS ? list.count : SCR_CHOICE_ROWS;
    for (u32 i = 0; i < n; ++i) {
        ScrChoiceRow &row = r->rows[i];
        row = ScrChoiceRow{};
        row.screen_id = scr_menu_node_screen(list.nodes[i]);
        row.value = list.nodes[i];
        scr_get_menu_node_text(list.nodes[i], row.text, sizeof row.text - 1);
    }
    if (list.nodes != nullptr) {
        mem_free(list.nodes);
    }
    r->count = static_cast<u8>(n);
    return n;
}

}  // namespace

// ---- Descriptors ------------------------------------------------------------------------------

void scr_desc_init(ScreenDescriptor *d, u32 screen_id, u32 title_id, ScrChoiceSelectFn select_cb) {
    std::memset(d, 0, sizeof *d);
    d->screen_id = screen_id;
    d->title_id = title_id;
    d->select_cb = select_cb;
    d->left_label = 1;
    d->right_label = 22;
}
void scr_desc_set_left_label(ScreenDescriptor *d, u32 label_id) { d->left_label = label_id; }
void scr_desc_set_open_cb(ScreenDescriptor *d, ScrChoiceWindowFn fn) { d->open_cb = fn; }
void scr_desc_set_close_cb(ScreenDescriptor *d, ScrChoiceWindowFn fn) { d->close_cb = fn; }
void scr_desc_set_key_cb(ScreenDescriptor *d, ScrChoiceWindowFn fn) { d->key_cb = fn; }
void scr_desc_set_cursor_cb(ScreenDescriptor *d, ScrChoiceWindowFn fn) { d->cursor_cb = fn; }
void scr_desc_set_focus_cb(ScreenDescriptor *d, ScrChoiceWindowFn fn) { d->focus_cb = fn; }
void scr_desc_set_paint_cb(ScreenDescriptor *d, ScrChoiceWindowFn fn) { d->paint_cb = fn; }
void scr_desc_set_text(ScreenDescriptor *d, u32 text_id) { d->text_id = text_id; }

static void add_item(ScreenDescriptor *d, u32 value, u32 text_id, const char *text, s32 line) {
    if (d->item_count >= SCR_CHOICE_ITEMS) {
        evlog_record(line, CALLER, d->screen_id, value);
        return;
    }
    if (d->item_count == 0) {
        d->preselected = value;
    }
    d->items[d->item_count++] = {value, text_id, text};
}
void scr_desc_add_item(ScreenDescriptor *d, u32 value, u32 text_id) {
    add_item(d, value, text_id, nullptr, SCR_CHOICE_EVLOG_NINTH);
}
void scr_desc_add_item_code(ScreenDescriptor *d, u32 value) {
    add_item(d, value, 0, nullptr, SCR_CHOICE_EVLOG_NINTH);
}
void scr_desc_add_item_text(ScreenDescriptor *d, u32 value, const char *text) {
    add_item(d, value, 0, text, SCR_CHOICE_EVLOG_NINTH_TEXT);
}
void scr_desc_set_preselected(ScreenDescriptor *d, u32 value) { d->preselected = value; }

const ScreenDescriptor *scr_desc_installed(u32 screen_id) {
    for (const ScreenDescriptor &d : g_installed) {
        if (d.screen_id == screen_id && screen_id != 0) {
            return &d;
        }
    }
    return nullptr;
}

void scr_desc_post_show(const ScreenDescriptor *d, u32 argument) {
    install(d);
    scr_post_open(d->screen_id, argument, nullptr);
}

PwWindow *scr_desc_show_owning(const ScreenDescriptor *d, u32 argument, void *buffer) {
    install(d);
    PwWindow *w = scr_choice_list_open(scr_active_window(), d->screen_id, argument,
                                       board_local_platform());
    if (w != nullptr) {
        scr_set_owned_buffer(w, buffer);
        scr_focus_window(w);
    } else if (buffer != nullptr) {
        mem_free(buffer);
    }
    return w;
}

PwWindow *scr_desc_show(const ScreenDescriptor *d, u32 argument) {
    return scr_desc_show_owning(d, argument, nullptr);
}

void scr_post_open(u32 screen_id, u32 argument, void *buffer) {
    alignas(8) u8 b[SCR_OPEN_BYTES] = {};
    auto *m = reinterpret_cast<TaskMessage *>(b);
    m->length = SCR_OPEN_BYTES;
    m->id = SCR_MSG_OPEN;
    be32_put(b + 8, screen_id);
    be32_put(b + 12, argument);
    be32_put(b + 16, buffer_id(buffer));
    msg_send_copy(TASK_UIMMI_ENGINE, m);
}

void scr_open_from_message(const TaskMessage *m) {
    if (m == nullptr || m->length < SCR_OPEN_BYTES) {
        return;
    }
    const u8 *b = reinterpret_cast<const u8 *>(m);
    const u32 screen_id = be32_get(b + 8);
    const u32 argument = be32_get(b + 12);
    void *buffer = take_buffer(be32_get(b + 16));
    PwWindow *w = nullptr;
    if (scr_desc_installed(screen_id) != nullptr) {
        w = scr_choice_list_open(scr_active_window(), screen_id, argument, board_local_platform());
        if (w != nullptr) {
            scr_focus_window(w);
        }
    } else {
        w = scr_open_local(scr_active_window(), screen_id, argument);
    }
    if (w != nullptr) {
        scr_set_owned_buffer(w, buffer);
    } else if (buffer != nullptr) {
        mem_free(buffer);
    }
}

void scr_post_8023(u32 value, u8 byte) {
    alignas(8) u8 b[16] = {};
    auto *m = reinterpret_cast<TaskMessage *>(b);
    m->length = sizeof b;
    m->id = SCR_MSG_CLOSE_NOTICE;
    be32_put(b + 8, value);
    b[12] = byte;
    msg_send_copy(TASK_UIMMI_ENGINE, m);
}

// ---- Choice lists -----------------------------------------------------------------------------

void scr_choice_redraw(PwWindow *window) { redraw(window); }

void scr_choice_set_state(ScrChoiceRecord *record, u8 state) {
    if (record != nullptr) {
        record->choice_state = state;
    }
}

ScrChoiceRecord *scr_choice_of(PwWindow *window) {
    UiScreenHead *h = scr_head(window);
    return h != nullptr && (h->screen_kind == SCR_CHOICE_KIND || h->screen_kind == SCR_MENU_KIND)
               ? reinterpret_cast<ScrChoiceRecord *>(h)
               : nullptr;
}

// The creator of screen kind 3 for the screen table.
PwWindow *scr_choice_create(PwWindow *parent, u32 screen_id, u32 arg, u32 node) {
    return scr_choice_list_open(parent, screen_id, arg, node);
}

PwWindow *scr_choice_list_open(PwWindow *parent, u32 screen_id, u32 argument, u32 platform_code) {
    const ScreenDescriptor *d = scr_desc_installed(screen_id);
    ScreenParams p{};
    scr_params_init(&p, argument, platform_code);
    scr_params_from_table(&p, screen_id);
    UiScreenHead head{};
    head.screen_id = screen_id;
    head.screen_kind = SCR_CHOICE_KIND;
    head.node = platform_code;
    head.argument = argument;
    head.background_colour = paper_of(4);
    head.foreground_colour = ink_of(5);
    head.left_key_target = SCR_TARGET_NONE;
    head.right_key_target = SCR_TARGET_NONE;
    std::memcpy(head.title, p.title, sizeof head.title);
    PwWindow *w = create(parent, head);
    if (w == nullptr) {
        return nullptr;
    }
    ScrChoiceRecord *r = scr_choice_of(w);
    if (d != nullptr) {
        r->desc = *d;
    } else {
        // A setting's list of the screen table: its arguments hold the setting id, the item
        // count and the item values (8 bytes an item); the items show their codes' texts.
        u32 count = 0;
        std::memcpy(&r->desc.setting_id, p.args, 4);
        std::memcpy(&count, p.args + 4, 4);
        r->desc.item_count = count > SCR_CHOICE_ITEMS ? SCR_CHOICE_ITEMS : count;
        for (u32 i = 0; i < r->desc.item_count; ++i) {
            std::memcpy(&r->desc.items[i].value, p.args + 8 + i * 8, 4);
        }
    }
    if (r->desc.title_id != 0) {
        scr_get_text(static_cast<u16>(r->desc.title_id), r->head.title, sizeof r->head.title);
    }
    scr_softkey_label_fill(&r->head.left_key_label,
                           r->desc.left_label != 0 ? r->desc.left_label : 1);
    scr_softkey_label_fill(&r->head.right_key_label,
                           r->desc.right_label != 0 ? r->desc.right_label : 22);
    const u32 items = r->desc.item_count > SCR_CHOICE_ITEMS ? SCR_CHOICE_ITEMS : r->desc.item_count;
    r->count = static_cast<u8>(items);
    for (u32 i = 0; i < items; ++i) {
        const ScrChoiceItem &it = r->desc.items[i];
        ScrChoiceRow &row = r->rows[i];
        row.screen_id = screen_id;
        row.value = it.value;
        if (it.text_id != 0) {
            scr_get_text(static_cast<u16>(it.text_id), row.text, sizeof row.text);
        } else if (it.text != nullptr) {
            str_utf8_lcpy(row.text, it.text, sizeof row.text);
        } else {
            scr_get_item_code_text(it.value, row.text, sizeof row.text);
        }
    }
    visible_window(r);
    r->head.selection_value = r->desc.selection;
    if (r->desc.open_cb != nullptr) {
        r->desc.open_cb(w);
    }
    scr_choice_select_current(r);
    scr_install_handlers(w, paint, scr_choice_list_proc);
    fill_box(r);
    scr_map_windows(w, r->box);
    return w;
}

void scr_choice_goto_value(ScrChoiceRecord *r, u32 value) {
    r->chosen = value;
    for (u32 i = 0; i <= r->count; ++i) {
        if (r->count != 0 && r->rows[r->cursor].value == value) {
            return;
        }
        if (!step(r, true)) {
            evlog_record(SCR_CHOICE_EVLOG_NO_VALUE, CALLER, value, 0);
            return;
        }
    }
    evlog_record(SCR_CHOICE_EVLOG_NO_VALUE, CALLER, value, 0);
}

namespace {
// The on/off settings whose state the engine keeps: item 2 when on, 1 when off. Setting 13 is
// the engine's own (feature 28), 31 and 39 the current head's.
bool on_off_value(u32 setting_id, u32 *value) {
    u8 on = 0;
    switch (setting_id) {
    case 13: on = uisvc_feature28(); break;
    case 31: on = ui_hs_setting_31(ui_current_head()); break;
    case 39: on = ui_hs_setting_39(ui_current_head()); break;
    default: return false;
    }
    *value = on != 0 ? 2 : 1;
    return true;
}
}  // namespace

u32 scr_choice_expected_value(u32 setting_id, u32 *value) {
    if (on_off_value(setting_id, value)) {
        return 1;
    }
    if (setting_id == 7 || setting_id == 12 || setting_id == 22) {
        *value = 0;
        return 1;
    }
    return 0;
}

namespace {
u32 unexpected(u32 setting_id, u32 line, u32 got, u32 item) {
    evlog_record(static_cast<s32>(line), __builtin_return_address(0), setting_id, got);
    return item;
}

// The item value that shows a setting's current value; false for a setting without a getter
// here or one that was never chosen (the cursor stays).
bool setting_value(u32 setting_id, u32 *value) {
    if (on_off_value(setting_id, value)) {
        return true;
    }
    u32 v = 0;
    switch (setting_id) {
    case 1: v = ui_setting_b() != 0 ? 2 : 1; break;
    case 2: v = ui_setting_a() != 0 ? 2 : 1; break;
    case 3: {
        const u32 got = ui_setting91();
        v = got == 0 ? 4 : got == 1 ? 6 : unexpected(3, SCR_CHOICE_EVLOG_SETTING, got, 4);
        break;
    }
    case 4: v = ui_light_mode_code(); break;
    case 5: {
        const u32 got = ui_light_level();
        v = got >= 1 && got <= 3 ? got + 3 : unexpected(5, SCR_CHOICE_EVLOG_SETTING_C, got, 6);
        break;
    }
    case 6: {
        if (ui_setting92() == 0) {
            v = 1;
            break;
        }
        const u32 got = ui_setting93_stored();
        v = got == 0 ? 4 : got == 1 ? 6 : unexpected(6, SCR_CHOICE_EVLOG_SETTING_B, got, 4);
        break;
    }
    case 14: v = uisvc_select_mode_a_value() != 0 ? 2 : 1; break;
    case 41: v = scr_signal_numeric() != 0 ? 15 : 14; break;
    case 48: v = uisvc_clock_hour_format() == UI_HOUR_FORMAT_12 ? 25 : 26; break;
    case 49: v = uisvc_option_value(0); break;
    case 50: v = uisvc_option_value(1); break;
    case 51: v = uisvc_option_value(2); break;
    case 52: v = uisvc_option_value(3); break;
    case 53: v = uisvc_option_value(4); break;
    case 57: v = scr_style_flag() != 0 ? 2 : 1; break;
    case 58: {
        static constexpr u32 kStyleItems[] = {0, 79, 80, 81, 83, 82};
        const u32 style = scr_display_style();
        v = style < 6 ? kStyleItems[style] : 0;
        break;
    }
    default: return false;
    }
    if (v == 0) {
        return false;
    }
    *value = v;
    return true;
}
}  // namespace

void scr_choice_select_current(ScrChoiceRecord *r) {
    if (r->desc.preselected != 0) {
        scr_choice_goto_value(r, r->desc.preselected);
        return;
    }
    u32 value = 0;
    if (setting_value(r->desc.setting_id, &value)) {
        scr_choice_goto_value(r, value);
    }
}

u32 scr_choice_remove_value(PwWindow *window, u32 value) {
    ScrChoiceRecord *r = scr_choice_of(window);
    if (r == nullptr) {
        return 0;
    }
    for (u32 i = 0; i < r->count; ++i) {
        if (r->rows[i].value == value) {
            for (u32 k = i; k + 1 < r->count; ++k) r->rows[k] = r->rows[k + 1];
            --r->count;
            visible_window(r);
            return 1;
        }
    }
    return 0;
}

u32 scr_choice_add_value(PwWindow *window, u32 value, u32 text_id, u32 position) {
    ScrChoiceRecord *r = scr_choice_of(window);
    if (r == nullptr || r->count >= SCR_CHOICE_ROWS) {
        return 0;
    }
    for (u32 i = 0; i < r->count; ++i) {
        if (r->rows[i].value == value) {
            return 0;
        }
    }
    ScrChoiceRow row{};
    row.screen_id = r->head.screen_id;
    row.value = value;
    scr_get_text(static_cast<u16>(text_id), row.text, sizeof row.text);
    if (position == 0) {
        for (u32 k = r->count; k > 0; --k) r->rows[k] = r->rows[k - 1];
        r->rows[0] = row;
    } else {
        r->rows[r->count] = row;
    }
    ++r->count;
    visible_window(r);
    return 1;
}

s32 scr_choice_list_proc(PwEvent *e) {
    if (e == nullptr) {
        return 0;
    }
    PwWindow *w = e->window;
    ScrChoiceRecord *r = scr_choice_of(w);
    if (r == nullptr) {
        if (e->type == PW_EV_UNLINKED) {
            scr_window_free(w);
        }
        return 1;
    }
    switch (e->type) {
    case PW_EV_KEY: {
        const u32 code = key_word_code(e->value);
        r->last_key = code;
        if (code >= 1 && code <= 12 && r->head.screen_kind == SCR_MENU_KIND) {
            menu_digit_key(w, e->value);  // the menu may be gone
            return 1;
        }
        if (code >= 1 && code <= 12) {
            const u32 index = code == 10 ? 9 : code - 1;
            if (index < r->count) {
                r->cursor = static_cast<u8>(index);
                r->first = static_cast<u8>(index > r->last ? index - (r->last - r->first) : r->first);
                if (!accept(w, r)) {
                    return 1;
                }
            } else {
                ui_post_event_code6();
            }
        } else if (code == KEY_LEFT) {
            if (r->desc.key_cb == nullptr || r->desc.key_cb(w) != 0) {
                scr_window_destroy(w);
            }
            ui_post_event_code5();
            return 1;
        } else if (code == KEY_RIGHT) {
            if (!accept(w, r)) {
                return 1;
            }
        } else if (code == KEY_UP || code == KEY_DOWN) {
            if (r->head.screen_kind == SCR_CHOICE_KIND) {
                code == KEY_DOWN ? choice_move_down(w) : choice_move_up(w);
            } else {
                menu_move(w, r, code == KEY_DOWN);
            }
        } else if (code == KEY_OK) {
            // The OK key accepts only on the active screen of a radio in operation and at rest.
            if (scr_window_has_focus(w) == 0 || ui_operational_get() != 1 ||
                ui_radio_state_get() != 0) {
                return 0;
            }
            if (!accept(w, r)) {
                return 1;
            }
        }
        redraw(w);
        return 1;
    }
    case PW_EV_USER:
        if (e->value == 1) {
            pw_window_destroy(w);
        }
        return 1;
    case PW_EV_FOCUS_IN: {
        if (r->head.title[0] != '\0') {
            scr_switch_to_title_bar();
        } else {
            scr_hide_top_bars();
        }
        if (r->desc.focus_cb != nullptr) {
            r->desc.focus_cb(w);
        }
        if (r->head.screen_kind == SCR_MENU_KIND) {
            // Back from a child screen: the entries may have changed; the cursor stays on its
            // entry.
            scr_menu_refresh_rows(r, list_box_rows(r->box));
            redraw(w);
            return 1;
        }
        if (r->hold != 0) {
            scr_post_805a();
            return 1;
        }
        u32 expected = 0;
        if (r->keep_cursor == 0 && scr_choice_expected_value(r->desc.setting_id, &expected) != 0 &&
            (r->count == 0 || r->rows[r->cursor].value != expected)) {
            r->desc.preselected = 0;
            visible_window(r);
            scr_choice_select_current(r);
        }
        redraw(w);
        return 1;
    }
    case PW_EV_FOCUS_OUT:
        // The previews end with the list's focus: the backlight level (setting 5) and the
        // display style under the cursor (setting 58).
        if (r->head.screen_kind == SCR_CHOICE_KIND && r->desc.setting_id == 5 && r->moved != 0) {
            ui_light_override_end();
        } else if (r->head.screen_kind == SCR_CHOICE_KIND && r->desc.setting_id == 58) {
            scr_set_pending_style(0);
        }
        return 1;
    case PW_EV_UNLINKED:
        if (r->desc.close_cb != nullptr) {
            r->desc.close_cb(w);
        }
        scr_window_free(w);
        return 1;
    case PW_EV_MESSAGE: {
        const auto *m = reinterpret_cast<const TaskMessage *>(e->message);
        if (m == nullptr) {
            return 0;
        }
        if (m->id == SCR_MSG_DIALOG_REQUEST) {
            scr_dialog_on_request(m, w);
            return 1;
        }
        if (m->id == 0x8025) {
            ui_post_event_code6();
            scr_window_destroy(w);
            return 1;
        }
        if (m->id == LIST_BOX_MSG_BLINK) {
            return 1;
        }
        if (m->id == 0x1C5A || m->id == 0x1CD2) {
            // The radio's option reply and state report: the rows are drawn again.
            if (m->id == 0x1C5A) {
                scr_option_reply(m, &r->head);
            } else {
                scr_choice_state(m, &r->head);
            }
            redraw(w);
            return 1;
        }
        if (m->id == 0x1CFF && m->length >= 17) {
            const u32 operation = uimsg_u32(m, 12);
            if (operation == 3) {
                // The unit's state: on (flag set) is the list's second item, off its first.
                r->desc.preselected = 0;
                r->cursor = 0;
                visible_window(r);
                scr_choice_goto_value(r, uimsg_u8(m, 16) != 0 ? 2 : 1);
                redraw(w);
                return 1;
            }
            if (operation >= 6 && operation <= 9) {
                if (!ui_unit_result_notice(m)) {
                    return 0;
                }
                redraw(w);
                return 1;
            }
            return 0;
        }
        if (m->id == 0x8004) {
            // The key repeat: the cursor steps again as the last list key did.
            if (r->last_key == KEY_UP || r->last_key == KEY_DOWN) {
                const bool down = r->last_key == KEY_DOWN;
                if (r->head.screen_kind == SCR_CHOICE_KIND) {
                    down ? choice_move_down(w) : choice_move_up(w);
                } else {
                    menu_move(w, r, down);
                }
            }
            redraw(w);
            return 1;
        }
        return 0;
    }
    default: return 1;
    }
}

// ---- Menus ------------------------------------------------------------------------------------

PwWindow *scr_menu_open(PwWindow *parent, u32 argument, u32 platform_code, u16 node) {
    const u32 menu_screen = scr_menu_node_screen(node);
    if (menu_screen < SCR_MENU_FIRST || menu_screen > SCR_MENU_LAST) {
        return nullptr;
    }
    UiScreenHead head{};
    head.screen_id = MENU_SCREEN_ID;
    head.screen_kind = SCR_MENU_KIND;
    head.node = platform_code;
    head.argument = argument;
    head.background_colour = paper_of(4);
    head.foreground_colour = ink_of(5);
    head.left_key_target = SCR_TARGET_NONE;
    head.right_key_target = SCR_TARGET_NONE;
    scr_get_menu_node_text(node, head.title, sizeof head.title - 1);
    PwWindow *w = create(parent, head);
    if (w == nullptr) {
        return nullptr;
    }
    ScrChoiceRecord *r = scr_choice_of(w);
    r->node = node;
    const u32 n = fill_menu_rows(r);
    scr_softkey_label_fill(&r->head.left_key_label, 1);
    scr_softkey_label_fill(&r->head.right_key_label, n != 0 ? 22 : 0);
    visible_window(r);
    scr_install_handlers(w, paint, scr_choice_list_proc);
    fill_box(r);
    scr_map_windows(w, r->box);
    return w;
}

void scr_menu_visible_window(u32 m, u32 n, u32 f, u32 c, u32 c_new, u32 *first, u32 *last) {
    if (n == 0 || m <= n) {
        *first = 0;
        *last = m > 0 ? m - 1 : 0;
        return;
    }
    const u32 above = c >= f ? c - f : 0;  // the cursor's distance from the top
    if (above >= c_new) {
        *first = 0;
    } else if (c_new + n - above - 1 < m) {
        *first = c_new - above;
    } else {
        *first = m - n;
    }
    *last = *first + n - 1;
}

void scr_menu_refresh_rows(ScrChoiceRecord *r, u32 n) {
    if (r == nullptr || r->head.screen_kind != SCR_MENU_KIND) {
        return;
    }
    const u32 c = r->cursor;
    const u32 f = r->first;
    const bool had = c < r->count;
    const u32 old_screen = had ? r->rows[c].screen_id : 0;
    const u32 old_node = had ? r->rows[c].value : 0;
    const u32 m = fill_menu_rows(r);
    u32 c_new = 0;
    for (u32 i = 0; had && i < m; ++i) {
        // An entry of a submenu (screen 426) is the same entry only with the same node.
        if (r->rows[i].screen_id == old_screen &&
            (old_screen != SCR_MENU_FIRST || r->rows[i].value == old_node)) {
            c_new = i;
            break;
        }
    }
    u32 first = 0;
    u32 last = 0;
    scr_menu_visible_window(m, n, f, c, c_new, &first, &last);
    r->first = static_cast<u8>(first);
    r->last = static_cast<u8>(last);
    r->cursor = static_cast<u8>(c_new);
    scr_softkey_label_fill(&r->head.right_key_label, m != 0 ? 22 : 0);
}
