// ui/screens/scr_entry_prompts.cpp: the head-entry prompts (screens 402, 403 and 404) that answer
// the radio side's entry events (UI message 0x1D5F): an entry added or removed, being connected,
// or a connection attempt ended.
#include <cstring>

#include "BaseLibrary/text_codec.h"
#include "hooks/evlog.h"
#include "ui/engine/ui_engine_ops.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uisvc.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_messages.h"
#include "ui/screens/scr_table.h"
#include "ui/screens/scr_text.h"

#define CALLER __builtin_return_address(0)

namespace {

constexpr u32 PROMPT_ADDED = 404;
constexpr u32 PROMPT_LINK = 403;
constexpr u32 PROMPT_WAIT = 402;
constexpr u32 ENTRY_SPECIAL = 6;
constexpr u32 TEXT_SPECIAL_NAME = 930;
constexpr u32 INDICATOR = 52;
constexpr u32 ICON_REFINED = 13;
constexpr u32 TEXT_MAX = 72;

// The entry's name and type; false when the entry has none.
bool entry_name(u32 entry, char *name, u32 size, u32 *type) {
    if (entry == ENTRY_SPECIAL) {
        scr_get_text(TEXT_SPECIAL_NAME, name, size);
        *type = 0;
        return name[0] != '\0';
    }
    return uisvc_head_entry(entry, name, size, type) != 0 && name[0] != '\0';
}

// The programmed text with the name for its one "%s"; a text with any other conversion is taken
// as plain text.
void format_with_name(const char *format, const char *name, char *out, u32 size) {
    u32 conversions = 0;
    bool plain = false;
    for (u32 i = 0; format[i] != '\0'; ++i) {
        if (format[i] != '%') {
            continue;
        }
        if (format[i + 1] == '%') {
            ++i;
        } else if (format[i + 1] == 's' && conversions == 0) {
            ++conversions;
            ++i;
        } else {
            plain = true;
        }
    }
    if (plain) {
        str_utf8_lcpy(out, format, size);
        return;
    }
    u32 n = 0;
    for (u32 i = 0; format[i] != '\0' && n + 1 < size; ++i) {
        if (format[i] == '%' && format[i + 1] == '%') {
            out[n++] = '%';
            ++i;
        } else if (format[i] == '%' && format[i + 1] == 's') {
            for (u32 k = 0; name[k] != '\0' && n + 1 < size; ++k) {
                out[n++] = name[k];
            }
            ++i;
        } else {
            out[n++] = format[i];
        }
    }
    out[n] = '\0';
}

u32 count_open(u32 screen_id) {
    u32 n = 0;
    for (PwWindow *w = scr_focus_window_get(); w != nullptr; w = w->parent) {
        n += scr_screen_id(w) == screen_id ? 1u : 0u;
    }
    return n;
}

PwWindow *show(u32 screen_id, u32 mode, u32 icon, u32 text_id, u8 node, u32 entry,
               UiDialogHandler callback) {
    PwWindow *w = scr_dialog_create_with(scr_active_window(), screen_id, nullptr, node);
    if (w == nullptr) {
        return nullptr;
    }
    UiDialogRecord *r = scr_dialog_of(w);
    r->head.argument = entry;
    scr_dialog_set_left_label(w, 4);
    char name[SCR_DIALOG_LINE_BYTES] = {};
    u32 type = 0;
    entry_name(entry, name, sizeof name, &type);
    if (icon == ICON_REFINED) {
        if (entry == ENTRY_SPECIAL) {
            icon = screen_id == PROMPT_WAIT ? 1 : screen_id == PROMPT_LINK ? 3 : icon;
        } else if (type >= 1 && type <= 5) {
            icon = 6 + type;
        }
    }
    if (mode == 1) {
        scr_dialog_set_timed(w, icon, SCR_DIALOG_DEFAULT_MS);
    } else {
        r->close_mode = mode;
        scr_dialog_set_style(w, icon);
    }
    char format[TEXT_MAX + 1] = {};
    scr_get_text(static_cast<u16>(text_id), format, sizeof format);
    char text[SCR_DIALOG_TEXT_BYTES] = {};
    format_with_name(format, name, text, sizeof text);
    scr_dialog_set_text(w, text);
    r->handler = callback;
    if (scr_dialog_show(w) != 0) {
        scr_focus_window(w);
        return w;
    }
    return nullptr;
}

void close_added_for(u32 entry) {
    for (u32 guard = 0; guard < 8; ++guard) {
        PwWindow *w = scr_find_screen_window(PROMPT_ADDED);
        if (w == nullptr || scr_screen_value_of(w) != entry) {
            return;
        }
        scr_window_destroy(w);
    }
}

}  // namespace

void scr_prompt_close_402_403(void) {
    PwWindow *w = scr_find_screen_window(PROMPT_WAIT);
    if (w == nullptr) {
        w = scr_find_screen_window(PROMPT_LINK);
    }
    if (w != nullptr) {
        scr_window_destroy(w);
    }
}

// The prompts' own callbacks: none keeps the dialog's default closing (a key or the timer closes
// one level); 403's reports how many of the prompts 402 and 403 are open, or asks for a refresh
// while the head choice list (405), screen 17 or the menu of node tag 422 is open.
u32 scr_prompt_cb_none(PwWindow *, u32, u8 *) { return DLG_ACT_HANDLED; }

u32 scr_prompt_403_cb(PwWindow *, u32 code, u8 *io) {
    if (code != DLG_CODE_SOFTKEY1 && code != DLG_CODE_TIMER) {
        return DLG_ACT_HANDLED;
    }
    if (scr_find_screen_window(405) != nullptr || scr_find_screen_window(17) != nullptr ||
        scr_menu_current_node_tag() == 422) {
        ui_post_refresh_once();
        *io = 0;
    } else {
        *io = static_cast<u8>(count_open(PROMPT_WAIT) + count_open(PROMPT_LINK));
    }
    return code == DLG_CODE_TIMER ? DLG_ACT_3 : DLG_ACT_VALID;
}

void scr_prompt_entry_text(u8 has, const char *name, u32 type, u8 flag, char *out, u32 size) {
    if (out == nullptr || size == 0) {
        return;
    }
    out[0] = '\0';
    if (has == 0 || name == nullptr) {
        return;
    }
    str_utf8_lcpy(out, name, size);
    static constexpr u32 kGlyphs[6] = {0, 162, 164, 168, 166, 170};
    if (type < 1 || type > 5) {
        return;
    }
    const u32 glyph = kGlyphs[type] + (flag == 0 ? 1 : 0);
    char tail[4] = {' ', 0, 0, 0};
    // The glyph codes are below 0x800: two bytes of UTF-8.
    tail[1] = static_cast<char>(0xC0 | (glyph >> 6));
    tail[2] = static_cast<char>(0x80 | (glyph & 0x3F));
    str_utf8_lcat(out, tail, size);
}

void scr_on_msg_1d5f(const TaskMessage *m) {
    if (m == nullptr || m->length < 28) {
        return;
    }
    const u8 node = uimsg_u8(m, 8);
    const u8 origin = uimsg_u8(m, 9);
    const u8 head_node = uimsg_u8(m, 10);
    const u32 kind = uimsg_u32(m, 12);
    const u32 result = uimsg_u32(m, 16);
    const u32 entry = uimsg_u32(m, 20);
    const bool quiet = origin == 6 || origin == 7;
    switch (kind) {
    case 1:
    case 2: {
        char name[SCR_DIALOG_LINE_BYTES] = {};
        u32 type = 0;
        if (entry == 0 || !entry_name(entry, name, sizeof name, &type)) {
            return;
        }
        uisvc_backlight_wake(1);
        close_added_for(entry);
        UiPostEvent(1, kind == 1 ? 133 : 132, 0);
        show(PROMPT_ADDED, 1, ICON_REFINED, kind == 1 ? 900 : 901, node, entry, scr_prompt_cb_none);
        return;
    }
    case 3:
        if (entry == ENTRY_SPECIAL || uisvc_head_indicator_test() == 0) {
            ui_head_indicator_off(INDICATOR, head_node);
        } else if (m->length >= 28 && uimsg_u32(m, 24) == 1) {
            ui_head_indicator_on(INDICATOR, head_node);
        }
        if (quiet) {
            return;
        }
        close_added_for(entry);
        ui_post_event_code5();
        scr_prompt_close_402_403();
        show(PROMPT_LINK, 1, ICON_REFINED, 902, node, entry, scr_prompt_403_cb);
        return;
    case 4: {
        if (quiet || result == 3) {
            return;
        }
        u32 icon = 0;
        u32 text = 0;
        if (result <= 2) {
            evlog_record_input(SCR_PROMPT_EVLOG_KIND, CALLER, result, 0);
            return;
        }
        if (result == 5) {
            icon = 5;
            text = 905;
        } else if (result == 7 || result == 9 || result == 10) {
            icon = ICON_REFINED;
            text = 903;
        } else {
            ui_post_event_code6();
            return;
        }
        ui_post_event_code6();
        scr_prompt_close_402_403();
        show(PROMPT_LINK, 1, icon, text, node, entry, scr_prompt_403_cb);
        return;
    }
    case 5:
        if (quiet) {
            return;
        }
        ui_post_event_code5();
        uisvc_backlight_wake(1);
        scr_prompt_close_402_403();
        show(PROMPT_WAIT, 3, ICON_REFINED, 904, node, entry, scr_prompt_cb_none);
        return;
    case 6:
        if (uisvc_head_indicator_test2() != 0) {
            ui_head_indicator_off(INDICATOR, head_node);
        } else {
            ui_head_indicator_on(INDICATOR, head_node);
        }
        return;
    case 7: ui_head_indicator_off(INDICATOR, head_node); return;
    default: evlog_record_input(SCR_PROMPT_EVLOG_KIND, CALLER, kind, 0); return;
    }
}
