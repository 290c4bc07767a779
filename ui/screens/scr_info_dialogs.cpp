// ui/screens/scr_info_dialogs.cpp
#include "ui/screens/scr_info_dialogs.h"

#include <cstring>

#include "BaseLibrary/text_codec.h"
#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "runtime/task.h"
#include "ui/engine/ui_address.h"
#include "ui/engine/ui_battery.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_identity_texts.h"
#include "ui/engine/ui_key_functions.h"
#include "ui/engine/ui_key_table.h"
#include "ui/engine/uimsg_dialogs.h"
#include "ui/engine/uimsg_keys.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uisvc.h"
#include "ui/engine/uisvc_geometry.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_table.h"
#include "ui/screens/scr_text.h"
#include "ui/screens/scr_wrap.h"

#define CALLER __builtin_return_address(0)

namespace {

constexpr u32 OWNER_HEAD = 3;
constexpr u32 STYLE_INFO = 15;
constexpr u32 STYLE_VERSION = 18;
constexpr u16 LABEL_CLOSE = 1;
constexpr u32 FONT_FIRST = 2;
constexpr u32 FONT_SECOND = 1;
constexpr u32 VERSION_FONT = 18;
constexpr u32 VERSION_LINE_TEXT = 60;  // bytes of a version line before its terminator
constexpr MessageId MSG_CLOSE_NOTICE = 0x8022;
constexpr MessageId MSG_VERSION_CLOSED = 0x8027;
constexpr u32 KEY_LABEL_BYTES = uimsg_1c7a::LABEL_ROOM;
constexpr u32 ITEM_BUILD = 3;
constexpr u32 ITEM_PRODUCT = 0;
constexpr u32 ITEM_VERSIONS = 13;

const TaskMessage *message_of(const PwEvent *event) {
    if (event == nullptr || event->type != PW_EV_MESSAGE || event->message == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<const TaskMessage *>(event->message);
}

// ---- Battery ----------------------------------------------------------------------------------

u32 battery_handler(PwWindow *, u32 code, u8 *io) {
    switch (code) {
    case DLG_CODE_SOFTKEY1: *io = 1; return DLG_ACT_VALID;
    case DLG_CODE_TIMER: *io = 1; return DLG_ACT_3;
    default: return DLG_ACT_HANDLED;
    }
}

u32 battery_first_text(u32 word1) {
    switch (word1) {
    case 0:
    case 2: return 342;
    case 1:
    case 3: return 343;
    case 4:
    case 5: return 344;
    default: return 345;
    }
}

// ---- Key texts --------------------------------------------------------------------------------

// The radio's text of the key-text dialog that shows one (scr_key_text_dialog_show).
char g_shown_text[KEY_LABEL_BYTES];
PwWindow *g_shown_window;
bool g_text_pending;  // the dialog opening now shows g_shown_text

u32 key_of_screen(u32 screen_id) {
    if (screen_id < SCR_KEY_TEXT_FIRST || screen_id > SCR_KEY_TEXT_LAST) {
        evlog_record(SCR_INFO_EVLOG_KEY_SCREEN, CALLER, screen_id, 0);
        return 0;
    }
    return screen_id - SCR_KEY_TEXT_FIRST;
}

// The wrapped label's lines paged in the dialog; the number of lines is kept in value_a.
void key_text_page(PwWindow *window, const char *text, s32 step, u8 reset) {
    UiDialogRecord *r = scr_dialog_of(window);
    if (r == nullptr) {
        return;
    }
    u8 count = 0;
    const ScrLineGetter *lines = scr_wrap_dialog_lines(window, text, &count);
    r->value_a = count;
    scr_text_list_fill(window, step, 1, lines, count, reset);
}

s32 key_text_hook(PwEvent *event) {
    const TaskMessage *m = message_of(event);
    if (m == nullptr || m->id != uimsg_1c7a::ID) {
        return 0;
    }
    char text[KEY_LABEL_BYTES] = {};
    uimsg_copy_out(m, uimsg_1c7a::LABEL, text, sizeof text - 1);
    key_text_page(event->window, text, 0, 1);
    pw_window_redraw(event->window);
    return 1;
}

u32 key_text_handler(PwWindow *window, u32 code, u8 *io) {
    UiDialogRecord *r = scr_dialog_of(window);
    const u32 count = r != nullptr ? r->value_a : 0;
    switch (code) {
    case DLG_CODE_SOFTKEY1: *io = 1; return DLG_ACT_VALID;
    case DLG_CODE_SOFTKEY2: *io = 0; return DLG_ACT_INVALID;
    case DLG_CODE_KEY15:
        if (scr_text_list_has_previous(window) == 0) {
            return DLG_ACT_INVALID;
        }
        scr_key_text_show(window, -1, 0);
        return DLG_ACT_VALID;
    case DLG_CODE_KEY16:
        if (scr_text_list_has_next(window, count) == 0) {
            return DLG_ACT_INVALID;
        }
        scr_key_text_show(window, 1, 0);
        return DLG_ACT_VALID;
    case DLG_CODE_PAINT:
        if (r != nullptr) {
            r->left_arrow = scr_text_list_has_previous(window);
            r->right_arrow = scr_text_list_has_next(window, count);
        }
        return DLG_ACT_HANDLED;
    default: return DLG_ACT_HANDLED;
    }
}

// ---- Identity ---------------------------------------------------------------------------------

struct IdentityRow {
    u32 screen;
    u32 unit;
    u32 item;
    u8 from_this_unit;  // 0: from the current head
    u16 title;
};
constexpr IdentityRow kIdentityRows[] = {
    {50, 0, 3, 0, 72}, {51, 0, 0, 0, 73}, {52, 0, 1, 0, 84}, {53, 0, 2, 0, 85},
    {55, 1, 3, 1, 37}, {56, 1, 0, 1, 38}, {57, 1, 1, 1, 82}, {58, 1, 2, 1, 83},
};

const IdentityRow *identity_row(u32 screen_id) {
    for (const IdentityRow &row : kIdentityRows) {
        if (row.screen == screen_id) {
            return &row;
        }
    }
    return nullptr;
}

s32 identity_hook(PwEvent *event) {
    const TaskMessage *m = message_of(event);
    if (m == nullptr || m->id != uimsg_1c7d::ID) {
        return 0;
    }
    const u32 answer = scr_identity_reply(m, event->window);
    pw_window_redraw(event->window);
    return static_cast<s32>(answer);
}

u32 identity_handler(PwWindow *, u32 code, u8 *io) {
    switch (code) {
    case DLG_CODE_SOFTKEY1: *io = 1; return DLG_ACT_VALID;
    case DLG_CODE_SOFTKEY2: *io = 0; return DLG_ACT_INVALID;
    case DLG_CODE_TIMER: *io = 1; return DLG_ACT_3;
    default: return DLG_ACT_HANDLED;
    }
}

// The reply's text from offset 18, up to its terminator or the message's end.
void reply_text(const TaskMessage *m, char *out, u32 size) {
    std::memset(out, 0, size);
    uimsg_copy_out(m, uimsg_1c7d::TEXT, out, size - 1);
}

// ---- Version ----------------------------------------------------------------------------------

s32 version_hook(PwEvent *event) {
    const TaskMessage *m = message_of(event);
    if (m == nullptr) {
        return 0;
    }
    if (m->id == uimsg_1c7d::ID) {
        scr_version_take(event->window, m);
        pw_window_redraw(event->window);
        return 0;
    }
    return m->id == MSG_CLOSE_NOTICE ? 1 : 0;
}

u32 version_handler(PwWindow *, u32 code, u8 *io) {
    switch (code) {
    case DLG_CODE_SOFTKEY1:
    case DLG_CODE_SOFTKEY2: *io = 0; return DLG_ACT_INVALID;
    case DLG_CODE_DESTROY: msg_send_byte(TASK_UIMMI_ENGINE, MSG_VERSION_CLOSED, 0); return DLG_ACT_HANDLED;
    case DLG_CODE_TIMER: *io = 1; return DLG_ACT_3;
    case DLG_CODE_PAINT: uisvc_backlight_wake(1); return DLG_ACT_3;
    default: return DLG_ACT_HANDLED;
    }
}

PwWindow *show(PwWindow *w, UiDialogHandler handler) {
    UiDialogRecord *r = scr_dialog_of(w);
    if (r == nullptr) {
        return nullptr;
    }
    r->handler = handler;
    return scr_dialog_show(w) != 0 ? w : nullptr;
}

}  // namespace

PwWindow *scr_battery_dialog_open(PwWindow *parent, u32 screen_id) {
    PwWindow *w = scr_dialog_create_with(parent, screen_id, nullptr, scr_owner_word());
    if (w == nullptr) {
        return nullptr;
    }
    scr_dialog_set_title_from_row(w);
    scr_dialog_set_timed(w, STYLE_INFO, SCR_INFO_TIMEOUT_MS);
    scr_dialog_set_left_label(w, LABEL_CLOSE);
    if (ui_bat_source() != 0) {
        scr_dialog_set_text_id(w, 282, STYLE_INFO);
        return show(w, battery_handler);
    }
    char text[SCR_DIALOG_TEXT_BYTES] = {};
    scr_get_text(static_cast<u16>(battery_first_text(ui_bat_word1())), text, sizeof text);
    char line[SCR_DIALOG_LINE_BYTES] = {};
    if (ui_bat_flag24() != 0) {
        scr_format_name_or_number("", ui_bat_level(), 346, line, sizeof line);
    } else {
        scr_get_text(366, line, sizeof line);
    }
    scr_text_append_line(text, sizeof text, line);
    if (ui_bat_word0() == 1) {
        scr_format_name_or_number("", ui_bat_half(), 347, line, sizeof line);
        scr_text_append_line(text, sizeof text, line);
    }
    scr_dialog_set_text(w, text);
    return show(w, battery_handler);
}

PwWindow *scr_address_dialog_open(void) {
    ui_post_event_code5();
    PwWindow *w = scr_dialog_create_with(nullptr, SCR_ADDRESS_SCREEN, nullptr, OWNER_HEAD);
    if (w == nullptr) {
        return nullptr;
    }
    scr_record(w)->argument = 0;
    scr_dialog_set_title_from_row(w);
    scr_dialog_set_timed(w, STYLE_INFO, SCR_INFO_TIMEOUT_MS);
    scr_dialog_set_left_label(w, LABEL_CLOSE);
    const u8 head = ui_current_head();
    char text[SCR_DIALOG_TEXT_BYTES] = {};
    ui_format_ipv4(ui_head_address_b(head), text);
    const u32 kind = ui_head_address_kind(head);
    if (kind <= 2) {
        char second[SCR_DIALOG_LINE_BYTES] = {};
        scr_get_text(kind == 0 ? 981 : 806, second, sizeof second);
        scr_text_append_line(text, sizeof text, second);
    }
    scr_dialog_set_text(w, text);
    return scr_dialog_show(w) != 0 ? w : nullptr;
}

PwWindow *scr_key_text_dialog_open(PwWindow *parent, u32 screen_id, u32 parameter, u32 owner) {
    ui_post_event_code5();
    PwWindow *w = scr_dialog_create_with(parent, screen_id, nullptr, owner);
    UiDialogRecord *r = scr_dialog_of(w);
    if (r == nullptr) {
        return nullptr;
    }
    r->head.argument = parameter;
    r->pre_hook = key_text_hook;
    scr_dialog_set_timed(w, STYLE_INFO, SCR_INFO_TIMEOUT_MS);
    scr_dialog_set_left_label(w, LABEL_CLOSE);
    scr_dialog_set_title_from_row(w);
    // The key's label, unless the radio's text for the key is what opens it.
    g_shown_window = g_text_pending ? w : nullptr;
    scr_key_text_show(w, 0, 1);
    return show(w, key_text_handler);
}

PwWindow *scr_key_text_dialog_show(PwWindow *parent, u32 key, u32 parameter, const char *text) {
    if (key > SCR_KEY_TEXT_LAST - SCR_KEY_TEXT_FIRST) {
        evlog_record(SCR_INFO_EVLOG_KEY_INDEX, CALLER, key, 0);
        return nullptr;
    }
    str_utf8_lcpy(g_shown_text, text != nullptr ? text : "", sizeof g_shown_text);
    g_text_pending = true;
    PwWindow *w = scr_open(parent, SCR_KEY_TEXT_FIRST + key, parameter, board_local_platform(),
                           nullptr);
    g_text_pending = false;
    return w;
}

void scr_key_text_register(void) {
    ScrHookPair pairs[SCR_KEY_TEXT_LAST - SCR_KEY_TEXT_FIRST + 1] = {};
    for (u32 i = 0; i < sizeof pairs / sizeof pairs[0]; ++i) {
        pairs[i] = {SCR_KEY_TEXT_FIRST + i, scr_key_text_dialog_open};
    }
    scr_table_set_hooks(pairs, sizeof pairs / sizeof pairs[0]);
}

void scr_key_text_show(PwWindow *window, s32 step, u8 reset) {
    if (window != nullptr && window == g_shown_window) {
        key_text_page(window, g_shown_text, step, reset);  // the radio's text, not the label
        return;
    }
    const u32 key = key_of_screen(scr_screen_id(window));
    char label[KEY_LABEL_BYTES] = {};
    ui_key_copy_name(reset, key, label, sizeof label);
    if (label[0] == '\0') {
        // Nothing to read: the key does what it is for instead.
        ui_key_send_first(key);
        return;
    }
    key_text_page(window, label, step, reset);
}

PwWindow *scr_identity_dialog_open(PwWindow *parent, u32 screen_id, u32 parameter, u32 owner) {
    const IdentityRow *row = identity_row(screen_id);
    if (row == nullptr) {
        return nullptr;
    }
    ui_post_event_code5();
    PwWindow *w = scr_dialog_create_with(parent, screen_id, nullptr, owner);
    UiDialogRecord *r = scr_dialog_of(w);
    if (r == nullptr) {
        return nullptr;
    }
    if (scr_dialog_text_rows(w) == 0) {
        // The programmed layout leaves no line for the text: the dialog is not shown.
        evlog_record_input(SCR_INFO_EVLOG_ONE_LINE, CALLER, screen_id, uisvc_layout_line_count(w));
        pw_window_destroy(w);
        return nullptr;
    }
    r->head.argument = parameter;
    scr_dialog_set_left_label(w, LABEL_CLOSE);
    scr_dialog_set_title_from_row(w);
    scr_dialog_set_timed(w, STYLE_INFO, SCR_INFO_TIMEOUT_MS);
    ui_identity_request(row->unit, row->item);
    r->pre_hook = identity_hook;
    return show(w, identity_handler);
}

u32 scr_identity_reply(const TaskMessage *message, PwWindow *window) {
    UiDialogRecord *r = scr_dialog_of(window);
    const IdentityRow *row = r != nullptr ? identity_row(r->head.screen_id) : nullptr;
    if (row == nullptr || message == nullptr) {
        return 0;
    }
    const u32 item = uimsg_u32(message, uimsg_1c7d::ITEM);
    const u8 source = uimsg_src_node(message);
    const bool from_right_source =
        row->from_this_unit != 0
            ? board_is_local_platform(source) != 0
            : ui_msg_from_current_head(reinterpret_cast<const UiMessage *>(message)) != 0;
    if (item != row->item || !from_right_source) {
        evlog_record_input(SCR_INFO_EVLOG_REPLY_REFUSED, CALLER, row->screen,
                           (static_cast<u32>(source) << 8) | (item & 0xFFu));
        return 0;
    }
    const u32 rows = scr_dialog_text_rows(window);
    if (rows == 0) {
        evlog_record_input(SCR_INFO_EVLOG_ONE_LINE, CALLER, row->screen,
                           uisvc_layout_line_count(window));
        return 0;
    }
    scr_get_title_text(row->title, r->title_text, sizeof r->title_text);
    char text[SCR_DIALOG_TEXT_BYTES] = {};
    reply_text(message, text, sizeof text);
    scr_dialog_clear_lines(window);
    u32 font = FONT_FIRST;
    scr_text_wrap(window, text, FONT_FIRST, FONT_SECOND, &font, nullptr, nullptr,
                  scr_dialog_text_width(window), rows > SCR_DIALOG_LINES ? SCR_DIALOG_LINES : rows,
                  r->lines);
    scr_dialog_set_font(window, font);
    return 1;
}

void scr_dialog_73_open(PwWindow *parent) {
    PwWindow *w = scr_dialog_create_with(parent, SCR_VERSION_SCREEN, nullptr, scr_owner_word());
    UiDialogRecord *r = scr_dialog_of(w);
    if (r == nullptr) {
        return;
    }
    r->head.argument = 0;
    scr_dialog_set_timed(w, STYLE_VERSION, SCR_INFO_TIMEOUT_MS);
    r->pre_hook = version_hook;
    ui_identity_request(0, ITEM_BUILD);
    ui_identity_request(0, ITEM_PRODUCT);
    uimsg_send_identity_request(ITEM_VERSIONS);
    if (show(w, version_handler) != nullptr) {
        scr_focus_window(w);
    }
}

u8 scr_dialog_text_rows(PwWindow *window) {
    const u32 count = uisvc_layout_line_count(window);
    return static_cast<u8>(count > 1 ? count - 1 : 0);
}

u8 scr_version_take(PwWindow *window, const TaskMessage *message) {
    UiDialogRecord *r = scr_dialog_of(window);
    if (r == nullptr || message == nullptr ||
        ui_msg_from_current_head(reinterpret_cast<const UiMessage *>(message)) == 0) {
        return 0;
    }
    const u32 item = uimsg_u32(message, uimsg_1c7d::ITEM);
    u32 line = 0;
    if (item == ITEM_BUILD) {
        line = 0;
    } else if (item == ITEM_PRODUCT) {
        line = 1;
    } else if (item == ITEM_VERSIONS && uimsg_u8(message, uimsg_1c7d::PRESENT) != 0) {
        line = 2;
    } else {
        return 0;
    }
    r->font = VERSION_FONT;
    char text[SCR_DIALOG_TEXT_BYTES] = {};
    reply_text(message, text, sizeof text);
    const char *from = text;
    if (item == ITEM_BUILD) {
        // The end of a long build name tells builds apart: its last 60 bytes, from a character's
        // first byte on.
        const u32 length = static_cast<u32>(std::strlen(text));
        if (length > VERSION_LINE_TEXT) {
            from = text + (length - VERSION_LINE_TEXT);
            while (*from != '\0' && (static_cast<u8>(*from) & 0xC0u) == 0x80u) {
                ++from;
            }
        }
    }
    str_utf8_lcpy(r->lines[line], from, VERSION_LINE_TEXT + 1);
    return 1;
}
