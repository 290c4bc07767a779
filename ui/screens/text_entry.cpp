// ui/screens/text_entry.cpp: the text entry screen and its editor.
#include "ui/screens/text_entry.h"

#include <cstring>

#include "BaseLibrary/text_codec.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "storage/config_read.h"
#include "ui/engine/ui_activity.h"
#include "ui/engine/ui_config.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_params.h"
#include "ui/engine/ui_query.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uisvc.h"
#include "ui/engine/uisvc_keys.h"
#include "ui/engine/uisvc_browse.h"
#include "ui/engine/uisvc_layout.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_keys.h"
#include "ui/screens/scr_layer_ops.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_softkey_bar.h"
#include "ui/screens/scr_table.h"
#include "ui/screens/scr_text.h"

#define CALLER __builtin_return_address(0)

namespace {

constexpr MessageId MSG_TAP_END = 0x8006;
constexpr MessageId MSG_BLINK = 0x8008;
constexpr u32 BLINK_MS = 1000;
constexpr u32 TAP_DEFAULT_MS = 1000;
constexpr u32 TABLE_CHARS = 8;
constexpr u32 SYMBOL_CHARS = 31;

// The multi-tap tables: capitals, small letters, digits (0 ends a table).
struct TapKey {
    u32 code;
    u32 table[3][TABLE_CHARS];
};
constexpr TapKey TAP_KEYS[] = {
    {1, {{' ', '0'}, {' ', '0'}, {'0'}}},
    {3, {{'A', 'B', 'C', '2'}, {'a', 'b', 'c', '2'}, {'2'}}},
    {4, {{'D', 'E', 'F', '3'}, {'d', 'e', 'f', '3'}, {'3'}}},
    {5, {{'G', 'H', 'I', '4'}, {'g', 'h', 'i', '4'}, {'4'}}},
    {6, {{'J', 'K', 'L', '5'}, {'j', 'k', 'l', '5'}, {'5'}}},
    {7, {{'M', 'N', 'O', '6'}, {'m', 'n', 'o', '6'}, {'6'}}},
    {8, {{'P', 'Q', 'R', 'S', '7'}, {'p', 'q', 'r', 's', '7'}, {'7'}}},
    {9, {{'T', 'U', 'V', '8'}, {'t', 'u', 'v', '8'}, {'8'}}},
    {10, {{'W', 'X', 'Y', 'Z', '9'}, {'w', 'x', 'y', 'z', '9'}, {'9'}}},
};
static_assert(sizeof(TapKey) == 100);

// Key 1's symbol tables (letters, digits).
u32 g_symbols[2][SYMBOL_CHARS] = {{'1'}, {'1'}};

struct TapState {
    u32 key;
    u8 count;
    u8 table;
};
TapState g_tap;

void accept_tone() { ui_post_event_code5(); }
void error_tone() { ui_post_event_code6(); }

// The table of a key (count entries at most), or null.
const u32 *key_table(u32 code, u32 table, u32 *count) {
    if (code == 2) {
        *count = SYMBOL_CHARS;
        return g_symbols[table == 2 ? 1 : 0];
    }
    for (const TapKey &k : TAP_KEYS) {
        if (k.code == code) {
            *count = TABLE_CHARS;
            return k.table[table];
        }
    }
    *count = 0;
    return nullptr;
}

// The first character the input type accepts from position *pos on (wrapping at most twice);
// 0 when there is none. *pos is left at the character chosen.
u32 choose(const u32 *t, u32 n, u32 *pos, u32 input_type) {
    u32 wraps = 0;
    u32 p = *pos;
    while (wraps < 2) {
        if (p >= n || t[p] == 0) {
            p = 0;
            ++wraps;
            continue;
        }
        if (text_entry_accepts(t[p], input_type)) {
            *pos = p;
            return t[p];
        }
        ++p;
    }
    return 0;
}

u32 acceptable_count(const u32 *t, u32 n, u32 input_type) {
    u32 c = 0;
    for (u32 i = 0; i < n && t[i] != 0; ++i) {
        c += text_entry_accepts(t[i], input_type) ? 1u : 0u;
    }
    return c;
}

// Byte position of character index chars.
u32 byte_of(const char *text, u32 chars) {
    u32 pos = 0;
    const u32 len = static_cast<u32>(std::strlen(text));
    for (u32 i = 0; i < chars && pos < len; ++i) {
        u32 cp = 0;
        str_utf8_decode(&cp, &pos, reinterpret_cast<const u8 *>(text), len - pos);
    }
    return pos;
}

u32 char_count(const char *text) {
    u32 pos = 0;
    u32 n = 0;
    const u32 len = static_cast<u32>(std::strlen(text));
    while (pos < len) {
        u32 cp = 0;
        str_utf8_decode(&cp, &pos, reinterpret_cast<const u8 *>(text), len - pos);
        ++n;
    }
    return n;
}

// The code point of character index i, 0 when there is none.
u32 char_at(const char *text, u32 i) {
    u32 pos = byte_of(text, i);
    const u32 len = static_cast<u32>(std::strlen(text));
    u32 cp = 0;
    if (pos >= len || str_utf8_decode(&cp, &pos, reinterpret_cast<const u8 *>(text), len - pos) != STR_OK) {
        return 0;
    }
    return cp;
}

// The size of one code point in an encoding (bytes), 0 when it cannot be encoded.
u32 encoded_bytes(u32 cp, u32 encoding) {
    u8 buf[8];
    u32 pos = 0;
    return str_encode_char(buf, &pos, encoding, cp, sizeof buf) == STR_OK ? pos : 0;
}

// Units of one code point for a limit of kind 2 (code checked by the caller).
u32 units_of(u32 cp, u32 code) {
    switch (code) {
    case 1: return encoded_bytes(cp, TEXT_ASCII);
    case 2:
    case 3:
    case 4: return encoded_bytes(cp, TEXT_CODE_PAGE);
    case 5: return encoded_bytes(cp, TEXT_UTF8);
    case 6: return encoded_bytes(cp, TEXT_UTF16) / 2;
    default: return encoded_bytes(cp, TEXT_UTF8);
    }
}

void repaint(PwWindow *w) {
    TextEntry *r = text_entry_of(w);
    if (r == nullptr) {
        return;
    }
    r->head.repaint_pending = 1;
    scr_request_redraw(w->display, nullptr);
}

void blink_restart(TextEntry *r) {
    r->cursor_shown = 1;
    if (tmr_is_valid(r->blink_timer) != 0) {
        tmr_start_periodic(r->blink_timer, BLINK_MS);
    }
}

void tap_stop(TextEntry *r) {
    if (tmr_is_valid(r->tap_timer) != 0) {
        tmr_stop(r->tap_timer);
    }
    r->tap_pending = 0;
}

s32 ask(PwWindow *w, TextEntry *r, u32 event, u8 *out) {
    if (r->callback == nullptr) {
        return 0;
    }
    return r->callback(w, r->text, r->view_only_reported, r->view_only, r->modified, event, out);
}

// Replaces the character before the cursor (the pending tap); false when it does not fit.
bool replace_prev(TextEntry *r, u32 ch) {
    if (r->cursor == 0) {
        return false;
    }
    const u32 at = byte_of(r->text, r->cursor - 1u);
    const u32 end = byte_of(r->text, r->cursor);
    u32 pos = at;
    const u32 len = static_cast<u32>(std::strlen(r->text));
    u32 old = 0;
    str_utf8_decode(&old, &pos, reinterpret_cast<const u8 *>(r->text), len - at);
    const u32 used = text_entry_used(r->text, &r->limit);
    const u32 size_old = text_entry_char_size(old, &r->limit);
    const u32 size_new = text_entry_char_size(ch, &r->limit);
    u8 enc[4];
    u32 n = 0;
    if (str_utf8_encode(enc, &n, ch, sizeof enc) != STR_OK) {
        return false;
    }
    const u32 old_bytes = end - at;
    if (used - size_old + size_new > r->limit.max || len - old_bytes + n > TEXT_ENTRY_TEXT_MAX) {
        return false;
    }
    std::memmove(r->text + at + n, r->text + end, len - end + 1);
    std::memcpy(r->text + at, enc, n);
    r->modified = 1;
    return true;
}

bool cursor_left(PwWindow *w, TextEntry *r) {
    if (r->cursor == 0) {
        return false;
    }
    --r->cursor;
    if (!text_entry_notify(w, 6)) {
        ++r->cursor;
        error_tone();
        return false;
    }
    text_entry_autocase(r);
    accept_tone();
    return true;
}

bool cursor_right(PwWindow *w, TextEntry *r, u32 event) {
    if (r->cursor >= char_count(r->text)) {
        return false;
    }
    ++r->cursor;
    if (!text_entry_notify(w, event)) {
        --r->cursor;
        error_tone();
        return false;
    }
    text_entry_autocase(r);
    accept_tone();
    return true;
}

void leave_view_only(PwWindow *w, TextEntry *r, bool to_start) {
    if (uisvc_key10_available() == 0 || r->view_centre == 0) {
        error_tone();
        return;
    }
    u8 out = 0;
    const s32 a = ask(w, r, 3, &out);
    if (a == 1) {
        error_tone();
        return;
    }
    if (a != 0 && a != 2) {
        return;
    }
    r->view_only = 0;
    blink_restart(r);
    r->cursor = static_cast<u16>(to_start ? 0 : char_count(r->text));
    text_entry_autocase(r);
    accept_tone();
}

// The character keys (codes 1 to 10).
bool char_key(PwWindow *w, TextEntry *r, u32 code) {
    if (r->tap_pending != 0 && g_tap.key == code) {
        u32 n = 0;
        const u32 *t = key_table(code, g_tap.table, &n);
        u32 pos = static_cast<u32>(g_tap.count) + 1;
        const u32 ch = t != nullptr ? choose(t, n, &pos, r->input_type) : 0;
        if (ch == 0 || !replace_prev(r, ch)) {
            return false;
        }
        g_tap.count = static_cast<u8>(pos);
        r->last_char = ch;
        accept_tone();
    } else {
        tap_stop(r);
        g_tap.count = 0;
        g_tap.table = static_cast<u8>(r->case_mode == 4 ? 2 : r->case_mode == 1 ? 1 : 0);
        u32 n = 0;
        const u32 *t = key_table(code, g_tap.table, &n);
        u32 pos = 0;
        const u32 ch = t != nullptr ? choose(t, n, &pos, r->input_type) : 0;
        if (ch == 0 || !text_entry_insert(w, r, ch)) {
            return false;
        }
        g_tap.count = static_cast<u8>(pos);
        accept_tone();
    }
    text_entry_autocase(r);
    blink_restart(r);
    g_tap.key = code;
    u32 n = 0;
    const u32 *t = key_table(code, g_tap.table, &n);
    if (t != nullptr && acceptable_count(t, n, r->input_type) > 1) {
        r->tap_pending = 1;
        if (tmr_is_valid(r->tap_timer) != 0) {
            tmr_start(r->tap_timer, r->tap_timeout_ms);
        }
    } else {
        r->tap_pending = 0;
    }
    return true;
}

void hash_key(PwWindow *w, TextEntry *r) {
    if (r->input_type != 3 || r->view_only != 0) {
        if (r->input_type == 2 && r->view_only == 0 && text_entry_insert(w, r, '#')) {
            accept_tone();
        } else {
            error_tone();
        }
        return;
    }
    for (u32 i = 0; i < 4; ++i) {
        r->case_mode = r->case_mode >= 4 ? 1 : r->case_mode + 1;
        u8 out = 0;
        if (ask(w, r, 9, &out) != 3) {
            break;
        }
    }
    if (r->tap_pending == 0) {
        accept_tone();
        scr_repeat_stop();
        repaint(w);
        return;
    }
    const u32 prev = r->cursor != 0 ? char_at(r->text, r->cursor - 1u) : 0;
    if (prev != 0) {
        replace_prev(r, r->case_mode == 1 ? str_to_lower(prev) : r->case_mode == 4 ? prev
                                                                                    : str_to_upper(prev));
    }
    if (r->case_mode == 2) {
        r->case_mode = 1;
    }
    accept_tone();
}

bool left_soft_key(PwWindow *w, TextEntry *r, u8 *out) {
    const bool at_start = r->overwrite != 0 || r->view_only != 0 || r->text[0] == '\0' ||
                          r->cursor == 0;
    if (!at_start) {
        const u32 at = byte_of(r->text, r->cursor - 1u);
        const u32 end = byte_of(r->text, r->cursor);
        const u32 len = static_cast<u32>(std::strlen(r->text));
        char saved[TEXT_ENTRY_TEXT_BYTES];
        std::memcpy(saved, r->text, sizeof saved);
        std::memmove(r->text + at, r->text + end, len - end + 1);
        --r->cursor;
        if (text_entry_notify(w, 6)) {
            r->modified = 1;
            text_entry_autocase(r);
            accept_tone();
            return true;
        }
        std::memcpy(r->text, saved, sizeof saved);
        ++r->cursor;
    }
    if (r->callback != nullptr) {
        const s32 a = ask(w, r, 0, out);
        if (a == 0) {
            accept_tone();
        } else if (a == 1) {
            error_tone();
        }
        return a == 0;
    }
    if (r->left_label != 0) {
        *out = 1;
        accept_tone();
        return true;
    }
    error_tone();
    return false;
}

void right_key(PwWindow *w, TextEntry *r, u32 code, u8 *out) {
    if (code == 23 && ui_param_radio_kind_not_1() != 0 && r->hold == 0) {
        return;
    }
    const bool awaiting = r->head.sel_owner != 0 && r->head.sel_answered == 0;
    const bool short_text = std::strlen(r->text) < r->min_len;
    if (r->callback == nullptr || r->head.right_key_label.bytes[1] == 0 || awaiting || short_text) {
        error_tone();
        return;
    }
    const s32 a = ask(w, r, code == 14 ? 1 : 2, out);
    if (a == 0) {
        accept_tone();
    } else if (a == 1) {
        error_tone();
    }
}

s32 entry_event(PwEvent *e);
void entry_paint(PwGC *gc);

}  // namespace

// ---- Sizes and limits ----------------------------------------------------------------------

bool text_entry_accepts(u32 ch, u32 input_type) {
    const bool digit = ch >= '0' && ch <= '9';
    switch (input_type) {
    case 0: return digit;
    case 1: return digit || ch == '*';
    case 2: return digit || ch == '*' || ch == '#';
    case 3: return ch >= 0x20 && ch <= 0x7E;
    case 4: return ch >= 0x20 && ch <= STR_REPLACEMENT_CHAR;
    default: return false;
    }
}

u32 text_entry_char_size(u32 ch, const TextLimit *limit) {
    switch (limit->kind) {
    case 0: return 0;
    case 1: return 1;
    case 2:
        if (limit->code < 1 || limit->code > 6) {
            evlog_record(TEXT_ENTRY_EVLOG_CODE, CALLER, limit->code, 0);
            return units_of(ch, 1);
        }
        return units_of(ch, limit->code);
    default: return units_of(ch, 1);
    }
}

u32 text_entry_used(const char *text, const TextLimit *limit) {
    const u32 len = static_cast<u32>(std::strlen(text));
    if (limit->kind == 1) {
        return char_count(text);
    }
    if (limit->kind != 2 || limit->code == 5) {
        return len;
    }
    if (limit->code < 1 || limit->code > 6) {
        evlog_record(TEXT_ENTRY_EVLOG_CODE, CALLER, limit->code, 0);
        return len;
    }
    u32 used = 0;
    u32 pos = 0;
    while (pos < len) {
        u32 cp = 0;
        if (str_utf8_decode(&cp, &pos, reinterpret_cast<const u8 *>(text), len - pos) != STR_OK) {
            continue;
        }
        used += units_of(cp, limit->code);
    }
    return used;
}

u32 text_entry_fit(const TextEntry *record, const char *text) {
    if (text == nullptr) {
        return 0;
    }
    const TextLimit &l = record->limit;
    if (l.kind == 2 && (l.code < 1 || l.code > 6)) {
        evlog_record(TEXT_ENTRY_EVLOG_FIT_CODE, CALLER, l.code, 0);
    }
    const u32 len = static_cast<u32>(std::strlen(text));
    u32 pos = 0;
    u32 units = 0;
    u32 fit = 0;
    while (pos < len) {
        u32 cp = 0;
        const u32 start = pos;
        if (str_utf8_decode(&cp, &pos, reinterpret_cast<const u8 *>(text), len - start) != STR_OK) {
            break;
        }
        const u32 size = l.kind == 1 ? 1 : l.kind == 2 ? units_of(cp, l.code) : 0;
        // The buffer keeps 160 bytes and the terminator, whatever the limit says.
        if ((l.kind == 1 || l.kind == 2) && units + size > l.max) {
            break;
        }
        if (pos > TEXT_ENTRY_TEXT_MAX) {
            break;
        }
        units += size;
        fit = pos;
    }
    return fit;
}

void text_entry_autocase(TextEntry *record) {
    if (record->case_mode != 1 && record->case_mode != 2) {
        return;
    }
    for (u32 i = record->cursor; i > 0; --i) {
        const u32 c = char_at(record->text, i - 1);
        if (c == ' ') {
            continue;
        }
        record->case_mode = c == '.' ? 2 : 1;
        return;
    }
    record->case_mode = 2;
}

bool text_entry_notify(PwWindow *window, u32 event) {
    TextEntry *r = text_entry_of(window);
    if (r == nullptr || r->callback == nullptr) {
        return true;
    }
    u8 out = 0;
    const s32 a = ask(window, r, event, &out);
    return a != 1 && a != 3;
}

bool text_entry_insert(PwWindow *window, TextEntry *record, u32 ch) {
    record->last_char = ch;
    if (!text_entry_notify(window, 7)) {
        error_tone();
        return false;
    }
    if (text_entry_used(record->text, &record->limit) + text_entry_char_size(ch, &record->limit) >
        record->limit.max) {
        error_tone();
        return false;
    }
    u8 enc[4];
    u32 n = 0;
    if (str_utf8_encode(enc, &n, ch, sizeof enc) != STR_OK) {
        error_tone();
        return false;
    }
    const u32 len = static_cast<u32>(std::strlen(record->text));
    const u32 at = byte_of(record->text, record->cursor);
    if (record->overwrite != 0) {
        if (at >= len) {
            error_tone();
            return false;
        }
        const u32 end = byte_of(record->text, record->cursor + 1u);
        if (len - (end - at) + n > TEXT_ENTRY_TEXT_MAX) {
            error_tone();
            return false;
        }
        std::memmove(record->text + at + n, record->text + end, len - end + 1);
    } else {
        if (len + n > TEXT_ENTRY_TEXT_MAX) {
            error_tone();
            return false;
        }
        std::memmove(record->text + at + n, record->text + at, len - at + 1);
    }
    std::memcpy(record->text + at, enc, n);
    record->modified = 1;
    ++record->cursor;
    if (!text_entry_notify(window, 8)) {
        --record->cursor;
    }
    return true;
}

void text_entry_tap_reset(void) { g_tap = TapState{}; }

void text_entry_load_symbols(void) {
    constexpr u32 FIELDS[2] = {TEXT_ENTRY_SYMBOLS_LETTERS, TEXT_ENTRY_SYMBOLS_DIGITS};
    constexpr s32 LINES[2] = {TEXT_ENTRY_EVLOG_SYMBOL_LETTER, TEXT_ENTRY_EVLOG_SYMBOL_DIGIT};
    for (u32 t = 0; t < 2; ++t) {
        u32 *table = g_symbols[t];
        std::memset(table, 0, sizeof g_symbols[t]);
        u32 n = 0;
        if (t == 1) {
            table[n++] = '1';
        }
        const u16 count = db_record_count(nullptr, FIELDS[t] | 0xFFu);  // the instance count
        for (u16 i = 0; i < count && n < SYMBOL_CHARS - 1; ++i) {
            char text[8] = {};
            u32 cp = 0;
            u32 pos = 0;
            if (db_read_string(nullptr, FIELDS[t], i, sizeof text - 1, 0, text, false) == 0) {
                continue;
            }
            if (str_utf8_decode(&cp, &pos, reinterpret_cast<const u8 *>(text),
                                static_cast<u32>(std::strlen(text))) != STR_OK) {
                evlog_record(LINES[t], CALLER, i, 0);
                continue;
            }
            table[n++] = cp;
        }
        if (t == 0 && n < SYMBOL_CHARS) {
            table[n++] = '1';
        }
    }
}

void text_entry_key(PwWindow *window, u32 code) {
    TextEntry *r = text_entry_of(window);
    if (r == nullptr) {
        return;
    }
    u8 out = 0;
    bool ok = false;
    if (code >= 1 && code <= 10 && r->view_only == 0) {
        if (char_key(window, r, code)) {
            return;  // the tap may go on: the common end is skipped
        }
        error_tone();
    } else if (code == 11) {
        if (r->view_only != 0 || r->input_type == 0) {
            error_tone();
        } else {
            ok = text_entry_insert(window, r, '*');
            if (ok) {
                accept_tone();
            }
        }
    } else if (code == 12) {
        hash_key(window, r);
        ok = true;
    } else if (code == 13) {
        ok = left_soft_key(window, r, &out);
    } else if (code == 14 || code == 23) {
        right_key(window, r, code, &out);
    } else if (code == 15) {
        if (r->view_only != 0) {
            leave_view_only(window, r, true);
        } else {
            ok = cursor_left(window, r);
        }
    } else if (code == 16) {
        if (r->view_only != 0) {
            leave_view_only(window, r, false);
        } else if (r->tap_pending != 0) {
            accept_tone();
        } else {
            ok = cursor_right(window, r, 5);
        }
    } else if ((code == 19 || code == 20) && r->view_only != 0 && r->centre_key_ok != 0) {
        leave_view_only(window, r, code == 19);
    } else {
        error_tone();
    }
    tap_stop(r);
    blink_restart(r);
    repaint(window);
    if (!ok) {
        scr_repeat_stop();
    }
    if (out != 0) {
        scr_close_levels(window, out);
    }
}

// ---- The screen ----------------------------------------------------------------------------

TextEntry *text_entry_of(const PwWindow *window) {
    UiScreenHead *h = window != nullptr ? scr_head(window) : nullptr;
    return h != nullptr && h->screen_kind == TEXT_ENTRY_KIND && scr_own_proc(window) == entry_event
               ? reinterpret_cast<TextEntry *>(h)
               : nullptr;
}

PwWindow *text_entry_create(PwWindow *parent, u8 arg) {
    if (parent == nullptr) {
        parent = scr_active_window();
        if (parent == nullptr) {
            evlog_record(TEXT_ENTRY_EVLOG_NO_PARENT, CALLER, 0, 0);
            return nullptr;
        }
    }
    UiScreenHead head{};
    head.screen_id = TEXT_ENTRY_SCREEN;
    head.screen_kind = TEXT_ENTRY_KIND;
    head.node = 3;
    head.background_colour = scr_pen_role(0, uisvc_layout_entry(19));
    head.foreground_colour = scr_pen_role(1, uisvc_layout_entry(20));
    head.left_key_target = SCR_TARGET_NONE;
    head.right_key_target = SCR_TARGET_NONE;
    PwWindow *w = scr_window_create(parent, 0, 0, parent->width, parent->height, &head,
                                    sizeof(TextEntry));
    if (w == nullptr) {
        return nullptr;
    }
    auto *r = reinterpret_cast<TextEntry *>(scr_head(w));
    r->font = 2;
    r->limit = TextLimit{TEXT_ENTRY_TEXT_MAX, 0, 2, 5};
    r->tap_timeout_ms = ui_config_field(TEXT_ENTRY_TAP_SETTING, 16, TAP_DEFAULT_MS);
    if (r->tap_timeout_ms == 0) {
        r->tap_timeout_ms = TAP_DEFAULT_MS;
    }
    r->case_mode = 2;
    r->arg = arg;
    r->show_counter = 1;
    r->input_type = 3;
    r->view_left = 1;
    r->view_right = 0;
    r->view_centre = 16;
    r->left_label = 4;
    r->right_label = 20;
    r->tap_timer = tmr_create_message(MSG_TAP_END);
    r->blink_timer = tmr_create_message(MSG_BLINK);
    w->focusable = 1;
    scr_install_handlers(w, entry_paint, entry_event);
    return w;
}

PwWindow *text_entry_open(PwWindow *window, u32 title_text_id, const char *title, const char *text,
                          const TextLimit *limit, u32 left_label, u32 right_label,
                          TextEntryFn callback) {
    if (window == nullptr) {
        window = text_entry_create(nullptr, 0);
    }
    TextEntry *r = text_entry_of(window);
    if (r == nullptr) {
        evlog_record(TEXT_ENTRY_EVLOG_NOT_ENTRY, CALLER, 0, 0);
        return nullptr;
    }
    if (limit != nullptr) {
        r->limit = *limit;
    }
    std::memset(r->text, 0, sizeof r->text);
    const u32 n = text_entry_fit(r, text);
    if (n != 0) {
        std::memcpy(r->text, text, n);
    }
    r->cursor = static_cast<u16>(r->overwrite != 0 ? 0 : char_count(r->text));
    r->modified = 0;
    if (title != nullptr && title[0] != '\0') {
        str_utf8_lcpy(r->head.title, title, sizeof r->head.title);
    } else {
        scr_get_text(static_cast<u16>(title_text_id), r->head.title, sizeof r->head.title);
    }
    r->left_label = left_label;
    r->right_label = right_label;
    r->callback = callback;
    u8 out = 0;
    ask(window, r, r->view_only != 0 ? 4 : 3, &out);
    r->view = text_view_create(window, 0, 0, window->width,
                               static_cast<s16>(window->height - scr_softkey_bar_height(window)));
    scr_timeout_start(0);
    scr_map_windows(window, r->view);
    scr_focus_window(window);
    text_entry_autocase(r);
    return window;
}

PwWindow *text_entry_open_bytes(PwWindow *window, u32 title_text_id, const char *title,
                                const char *text, u16 max, u32 kind, u32 left_label,
                                u32 right_label, TextEntryFn callback) {
    const TextLimit l{max, 0, kind, 5};
    return text_entry_open(window, title_text_id, title, text, &l, left_label, right_label,
                           callback);
}

void text_entry_set_show_counter(PwWindow *window, u8 on) {
    if (TextEntry *r = text_entry_of(window)) r->show_counter = on;
}
void text_entry_set_min_len(PwWindow *window, u16 min_len) {
    TextEntry *r = text_entry_of(window);
    if (r != nullptr && min_len < TEXT_ENTRY_TEXT_BYTES) r->min_len = min_len;
}
void text_entry_set_even_rows(PwWindow *window, u8 on) {
    if (TextEntry *r = text_entry_of(window)) r->even_rows = on;
}
void text_entry_set_input_type(PwWindow *window, u32 type) {
    TextEntry *r = text_entry_of(window);
    if (r == nullptr) {
        evlog_record(TEXT_ENTRY_EVLOG_INPUT_TYPE, CALLER, type, 0);
        return;
    }
    r->input_type = type;
    r->case_mode = type == 3 ? 2 : 4;
}
void text_entry_set_case_mode(PwWindow *window, u32 mode) {
    TextEntry *r = text_entry_of(window);
    if (r == nullptr) {
        evlog_record(TEXT_ENTRY_EVLOG_CASE_MODE, CALLER, mode, 0);
        return;
    }
    if (r->input_type == 3) r->case_mode = mode;
}
void text_entry_set_view_only(PwWindow *window, u32 left, u32 right, u32 centre) {
    TextEntry *r = text_entry_of(window);
    if (r == nullptr) {
        evlog_record(TEXT_ENTRY_EVLOG_VIEW_ONLY, CALLER, 0, 0);
        return;
    }
    r->cursor = 0;
    r->view_only_reported = 1;
    r->view_only = 1;
    r->view_left = left;
    r->view_right = right;
    r->view_centre = centre;
}
void text_entry_set_value(PwWindow *window, u32 value) {
    if (TextEntry *r = text_entry_of(window)) r->head.argument = value;
}
void text_entry_mark_modified(PwWindow *window) {
    if (TextEntry *r = text_entry_of(window)) r->modified = 1;
}
void text_entry_set_hold(PwWindow *window, u32 bit) {
    if (TextEntry *r = text_entry_of(window)) {
        r->hold = bit;
        ui_activity_set(bit);
    }
}
u32 text_entry_case_mode(PwWindow *window) {
    const TextEntry *r = text_entry_of(window);
    return r != nullptr ? r->case_mode : 0;
}
u32 text_entry_value(PwWindow *window) {
    const TextEntry *r = text_entry_of(window);
    return r != nullptr ? r->head.argument : 0;
}
u32 text_entry_last_char(PwWindow *window) {
    const TextEntry *r = text_entry_of(window);
    return r != nullptr ? r->last_char : 0;
}
u8 text_entry_view_only(PwWindow *window) {
    const TextEntry *r = text_entry_of(window);
    return r != nullptr ? r->view_only : 0;
}
char *text_entry_text_ptr(PwWindow *window) {
    TextEntry *r = text_entry_of(window);
    return r != nullptr ? r->text : nullptr;
}
u32 text_entry_copy_text(PwWindow *window, char *buf, u32 size) {
    const TextEntry *r = text_entry_of(window);
    if (r == nullptr) {
        evlog_record(TEXT_ENTRY_EVLOG_COPY_KIND, CALLER, 0, 0);
        return 0;
    }
    if (buf == nullptr || size == 0) {
        return 0;
    }
    std::memset(buf, 0, size);
    const u32 n = str_utf8_lcpy(buf, r->text, size);
    if (n < std::strlen(r->text)) {
        evlog_record(TEXT_ENTRY_EVLOG_COPY_SHORT, CALLER, n, static_cast<u32>(std::strlen(r->text)));
    }
    return n;
}
u32 text_entry_copy_text_z(PwWindow *window, char *buf, u32 size) {
    const TextEntry *r = text_entry_of(window);
    if (r == nullptr || buf == nullptr || size == 0) {
        return 0;
    }
    return str_utf8_lcpy(buf, r->text, size);
}
void text_entry_set_text(PwWindow *window, const char *text) {
    TextEntry *r = text_entry_of(window);
    if (r == nullptr) {
        return;
    }
    std::memset(r->text, 0, sizeof r->text);
    const u32 n = text_entry_fit(r, text);
    if (n != 0) {
        std::memcpy(r->text, text, n);
    }
    const u32 chars = char_count(r->text);
    if (r->cursor > chars) {
        r->cursor = static_cast<u16>(chars);
    }
    text_entry_autocase(r);
    repaint(window);
}
void text_entry_set_limit(PwWindow *window, const TextLimit *limit) {
    TextEntry *r = text_entry_of(window);
    if (r == nullptr || limit == nullptr) {
        return;
    }
    r->limit = *limit;
    const u32 n = text_entry_fit(r, r->text);
    std::memset(r->text + n, 0, sizeof r->text - n);
    const u32 chars = char_count(r->text);
    if (r->cursor > chars) {
        r->cursor = static_cast<u16>(chars);
    }
}

namespace {

void entry_paint(PwGC *gc) {
    PwWindow *w = gc != nullptr ? gc->window : nullptr;
    TextEntry *r = text_entry_of(w);
    if (r == nullptr) {
        return;
    }
    if (r->view_only != 0) {
        ScrSoftKeyLabel middle{};
        if (uisvc_key10_available() != 0 && r->view_centre != 0) {
            scr_softkey_label_fill(&middle, r->view_centre);
        }
        scr_softkey_label_fill(&r->head.left_key_label, r->view_left);
        scr_softkey_label_fill(&r->head.right_key_label, r->view_right);
        r->centre_key_ok = scr_softkey_bar_set3(&r->head.left_key_label, &r->head.right_key_label,
                                                &middle, r->head.background_colour);
    } else {
        scr_softkey_label_fill(&r->head.left_key_label,
                               r->overwrite != 0 || r->cursor == 0 ? r->left_label : 4);
        if (std::strlen(r->text) < r->min_len) {
            std::memset(&r->head.right_key_label, 0, sizeof r->head.right_key_label);
        } else {
            scr_softkey_label_fill(&r->head.right_key_label, r->right_label);
        }
        const u32 chars = char_count(r->text);
        scr_softkey_bar_set(&r->head.left_key_label, &r->head.right_key_label,
                            static_cast<u8>(r->cursor != 0 ? 1 : 0),
                            static_cast<u8>(r->cursor < chars ? 1 : 0), r->head.background_colour,
                            0);
    }
    text_view_update(r->view, r, static_cast<u8>(r->cursor_shown != 0 && r->view_only == 0));
}

s32 entry_event(PwEvent *e) {
    PwWindow *w = e->window;
    TextEntry *r = text_entry_of(w);
    if (r == nullptr) {
        if (e->type == PW_EV_UNLINKED) {
            scr_window_free(w);
            return 1;
        }
        return 0;
    }
    switch (e->type) {
    case PW_EV_KEY:
        scr_timeout_stop();
        text_entry_key(w, key_word_code(e->value));
        return 1;
    case PW_EV_KEY_RELEASE: scr_timeout_start(0); return 1;
    case PW_EV_USER:
        if (e->value == 1) {
            pw_window_destroy(w);
        }
        return 1;
    case PW_EV_FOCUS_IN:
        scr_hide_top_bars();
        scr_softkey_bar_show();
        blink_restart(r);
        repaint(w);
        return 1;
    case PW_EV_FOCUS_OUT:
        tap_stop(r);
        if (tmr_is_valid(r->blink_timer) != 0) {
            tmr_stop(r->blink_timer);
        }
        r->cursor_shown = 0;
        return 1;
    case PW_EV_UNLINKED: {
        scr_repeat_stop();
        tmr_delete(&r->tap_timer);
        tmr_delete(&r->blink_timer);
        ui_window_release(w);
        if (r->hold != 0) {
            ui_activity_clear(r->hold, 0);
        }
        u8 out = 0;
        ask(w, r, 10, &out);
        scr_window_free(w);
        return 1;
    }
    case PW_EV_MESSAGE: {
        const auto *m = reinterpret_cast<const TaskMessage *>(e->message);
        if (m == nullptr) {
            return 0;
        }
        switch (m->id) {
        case 0x1C11: {
            if (m->length < 16 || scr_sel_answer(w, static_cast<u16>(uimsg_u32(m, 12))) == 0) {
                return 0;
            }
            u8 out = 0;
            if (ask(w, r, 11, &out) == 3) {
                ui_post_event_195();
            }
            return 1;
        }
        case MSG_TAP_END:
            r->tap_pending = 0;
            blink_restart(r);
            return 1;
        case MSG_BLINK:
            if (tmr_is_running(r->blink_timer) != 0) {
                r->cursor_shown = static_cast<u8>(r->cursor_shown != 0 ? 0 : 1);
                repaint(w);
            }
            return 1;
        case 0x8024: scr_dialog_on_request(m, w); return 1;
        case 0x8025:
            error_tone();
            scr_window_destroy(w);
            return 1;
        case 0x8056:
            if (m->length >= 9 && uimsg_u8(m, 8) == 0) {
                std::memset(r->text, 0, sizeof r->text);
                r->cursor = 0;
                if (r->input_type == 3) {
                    r->case_mode = 2;
                }
                text_entry_autocase(r);
                r->modified = 1;
                repaint(w);
            } else if (m->length >= 9 && uimsg_u8(m, 8) == 1) {
                ui_post_refresh_once();
            }
            return 1;
        case 0x8005: ui_post_refresh_once(); return 1;
        default: return 0;
        }
    }
    case PW_EV_DESTROY:
        r->head.background_colour = scr_pen_role(0, uisvc_layout_entry(19));
        r->head.foreground_colour = scr_pen_role(1, uisvc_layout_entry(20));
        return 1;
    default: return 1;
    }
}

}  // namespace
