// ui/screens/scr_dialogs.cpp: dialog requests, the dialog record, creation, showing, the setters,
// the notice filling and the close timer.
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/level_bar.h"

#include <cstdio>
#include <cstring>

#include "BaseLibrary/text_codec.h"
#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "platform/byteorder.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_key_functions.h"
#include "ui/engine/uisvc.h"
#include "ui/engine/uisvc_geometry.h"
#include "ui/engine/uisvc_layout.h"
#include "ui/screens/scr_bars.h"
#include "ui/screens/scr_keys.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_table.h"
#include "ui/screens/scr_text.h"
#include "ui/screens/scr_wrap.h"

#define CALLER __builtin_return_address(0)

namespace {

constexpr u32 REGISTRY_SLOTS = 32;
constexpr u32 STRING_BYTES = 61;
constexpr u32 FIELD_SCREEN_TIMEOUT = 0x2260A;
constexpr u32 DEFAULT_SCREEN_TIMEOUT_S = 60;

template <typename F>
struct Registry {
    F fns[REGISTRY_SLOTS];
    u32 count;
    u32 id_of(F f) {
        if (f == nullptr) {
            return 0;
        }
        for (u32 i = 0; i < count; ++i) {
            if (fns[i] == f) {
                return i + 1;
            }
        }
        if (count >= REGISTRY_SLOTS) {
            fatal(count, 0, SYS_HERE());  // our own table is too small: a build fault
        }
        fns[count++] = f;
        return count;
    }
    F find(u32 id) {
        if (id == 0) {
            return nullptr;
        }
        if (id > count) {
            evlog_record(SCR_DIALOG_EVLOG_HANDLER_ID, CALLER, id, 0);
            return nullptr;
        }
        return fns[id - 1];
    }
};
Registry<UiDialogHandler> g_handlers;
Registry<UiDialogOnClose> g_on_close;

Timer *g_close_timer;

// Styles: icon font (0 none), icon glyph, colour entry.
struct Style {
    u32 icon_font;
    u32 glyph;
    u32 colour;
};
constexpr Style kStyles[SCR_DIALOG_STYLE_INVALID] = {
    {12, 97, 34},  {11, 97, 34},  {12, 98, 35},  {11, 98, 35},  {12, 99, 33},
    {12, 100, 36}, {12, 101, 37}, {11, 109, 18}, {11, 110, 18}, {11, 112, 18},
    {11, 111, 18}, {11, 113, 18}, {11, 114, 18}, {0, 0, 18},    {0, 0, 18},
    {0, 0, 18},    {0, 0, 18},    {0, 0, 18},    {0, 0, 18},
};

struct IdRange {
    u16 lo, hi;
};
template <size_t N>
bool in(u32 id, const IdRange (&ranges)[N]) {
    for (const IdRange &r : ranges) {
        if (id >= r.lo && id <= r.hi) {
            return true;
        }
    }
    return false;
}

constexpr IdRange kStyle2[] = {{0, 4},     {11, 12},   {39, 40},   {48, 49},   {51, 52},
                               {60, 61},   {80, 80},   {101, 104}, {118, 119}, {121, 122},
                               {145, 145}, {147, 149}, {151, 151}, {154, 155}, {166, 166},
                               {171, 172}, {250, 251}, {280, 283}, {292, 293}, {301, 302},
                               {305, 306}, {471, 472}, {478, 479}, {549, 550}, {553, 553},
                               {695, 695}, {814, 814}, {818, 818}, {822, 822}, {827, 829},
                               {874, 874}};
constexpr IdRange kStyle4[] = {{54, 55},   {125, 125}, {139, 139}, {247, 247}, {268, 268},
                               {287, 290}, {309, 309}, {574, 574}, {583, 584}, {594, 594},
                               {675, 675}, {756, 756}, {815, 815}, {834, 834}, {875, 876}};
constexpr IdRange kStyle5[] = {{22, 22},   {47, 47},   {57, 57},   {78, 78},   {81, 83},
                               {85, 85},   {120, 120}, {131, 131}, {134, 135}, {140, 140},
                               {179, 179}, {252, 252}, {303, 303}, {336, 337}, {376, 376},
                               {427, 427}, {480, 481}, {557, 557}, {570, 570}, {616, 616},
                               {691, 691}, {696, 697}, {700, 702}, {743, 743}, {853, 853},
                               {1037, 1037}};
constexpr IdRange kFiltered[] = {{3, 4},     {11, 12},   {39, 40},   {48, 49},   {51, 52},
                                 {60, 61},   {71, 71},   {80, 80},   {101, 104}, {118, 119},
                                 {121, 122}, {148, 149}, {171, 172}, {292, 293}, {471, 472},
                                 {545, 546}, {553, 553}, {792, 795}};


void copy_text(char *dst, u32 size, const char *src) {
    if (src == nullptr) {
        dst[0] = '\0';
        return;
    }
    str_utf8_lcpy(dst, src, size);
}

u32 paper_of(u32 entry) {
    return scr_pen_role(0, uisvc_layout_entry(entry));
}
u32 ink_of(u32 entry) {
    return scr_pen_role(1, uisvc_layout_entry(entry));
}

void label_from_id(ScrSoftKeyLabel *label, u16 label_id) {
    std::memset(label->bytes, 0, sizeof label->bytes);
    if (label_id == 0) {
        return;
    }
    SoftkeyLabel l{};
    scr_get_softkey_label(label_id, &l);
    const bool entry15 = (label_id >= 5 && label_id <= 8) || label_id == 15 || label_id == 37;
    const bool entry14 = label_id == 12 || label_id == 26 || label_id == 27 || label_id == 64;
    label->bytes[0] = static_cast<u8>(entry15 ? 15 : entry14 ? 14 : 13);
    copy_text(reinterpret_cast<char *>(label->bytes + 1), SCR_SOFTKEY_CHARS + 1, l.text);
}

bool label_set(const ScrSoftKeyLabel &label) { return label.bytes[1] != '\0'; }

// The record of the request's compose field that a dialog filled from a request reads.
struct RequestView {
    const u8 *compose;  // the request's byte 12
    u8 compose_flag() const { return compose[0]; }
    u8 format() const { return compose[1]; }
    u32 text_id() const { return be32_get(compose + (dialog_req::TEXT_ID - dialog_req::COMPOSE)); }
    const char *string(u32 offset) const {
        return reinterpret_cast<const char *>(compose + (offset - dialog_req::COMPOSE));
    }
    u32 duration() const { return be32_get(compose + (dialog_req::DURATION - dialog_req::COMPOSE)); }
    u8 refresh() const { return compose[dialog_req::REFRESH - dialog_req::COMPOSE]; }
    u32 on_close() const { return be32_get(compose + (dialog_req::ON_CLOSE - dialog_req::COMPOSE)); }
    u32 handler() const { return be32_get(compose + (dialog_req::HANDLER - dialog_req::COMPOSE)); }
};

void timer_expired(void) { msg_send_byte(TASK_UIMMI_ENGINE, SCR_MSG_DIALOG_TIMER, 0); }

PwWindow *dialog_new(PwWindow *parent, u32 screen_id, const void *parameter, u32 owner);

}  // namespace

// ---- Registries and requests ------------------------------------------------------------------

u32 scr_dialog_handler_id(UiDialogHandler handler) { return g_handlers.id_of(handler); }
u32 scr_dialog_on_close_id(UiDialogOnClose on_close) { return g_on_close.id_of(on_close); }

u32 scr_dialog_request(u32 screen_id, u8 compose, u8 format, u32 text_id, const char *s1,
                       const char *s2, const char *s3, u32 duration_ms, u8 refresh,
                       UiDialogOnClose on_close, UiDialogHandler handler) {
    const u32 mode = ui_get_mode();
    if (mode == UI_MODE_PROGRAMMING) {
        return screen_id;
    }
    if (mode == UI_MODE_UNLOCK && !(screen_id == SCR_NOTICE && text_id == 57) && screen_id != 126) {
        return screen_id;
    }
    if (mode == UI_MODE_OPERATION_START && screen_id != 72 && screen_id != 73 && screen_id != 378) {
        return screen_id;
    }
    alignas(8) u8 b[dialog_req::BYTES] = {};
    auto *m = reinterpret_cast<TaskMessage *>(b);
    m->length = dialog_req::BYTES;
    m->id = SCR_MSG_DIALOG_REQUEST;
    be32_put(b + dialog_req::SCREEN, screen_id);
    b[dialog_req::COMPOSE] = compose;
    b[dialog_req::FORMAT] = format;
    be32_put(b + dialog_req::TEXT_ID, text_id);
    copy_text(reinterpret_cast<char *>(b + dialog_req::S1), STRING_BYTES, s1);
    copy_text(reinterpret_cast<char *>(b + dialog_req::S2), STRING_BYTES, s2);
    copy_text(reinterpret_cast<char *>(b + dialog_req::S3), STRING_BYTES, s3);
    be32_put(b + dialog_req::DURATION, duration_ms);
    b[dialog_req::REFRESH] = refresh;
    be32_put(b + dialog_req::ON_CLOSE, scr_dialog_on_close_id(on_close));
    be32_put(b + dialog_req::HANDLER, scr_dialog_handler_id(handler));
    msg_send_copy(TASK_UIMMI_ENGINE, m);
    return screen_id;
}

u32 scr_dialog_request_plain(u32 screen_id, u8 compose, u8 format, u32 text_id, const char *s1,
                             const char *s2, const char *s3, u32 duration_ms, u8 refresh,
                             UiDialogOnClose on_close) {
    return scr_dialog_request(screen_id, compose, format, text_id, s1, s2, s3, duration_ms,
                              refresh, on_close, nullptr);
}

void ShowTimedNotice(u32 text_id) {
    scr_dialog_request_plain(SCR_NOTICE, 1, 0, text_id, nullptr, nullptr, nullptr,
                             SCR_DIALOG_DEFAULT_MS, 0, nullptr);
}
void scr_notice_refresh(u32 text_id) {
    scr_dialog_request_plain(SCR_NOTICE, 1, 0, text_id, nullptr, nullptr, nullptr,
                             SCR_DIALOG_DEFAULT_MS, 1, nullptr);
}
void scr_notice_for(u32 text_id, u32 duration_ms) {
    scr_dialog_request_plain(SCR_NOTICE, 1, 0, text_id, nullptr, nullptr, nullptr, duration_ms, 0,
                             nullptr);
}
void scr_notice_with_callback(u32 text_id, UiDialogOnClose on_close) {
    scr_dialog_request_plain(SCR_NOTICE, 1, 0, text_id, nullptr, nullptr, nullptr,
                             SCR_DIALOG_DEFAULT_MS, 0, on_close);
}
void scr_show_dialog_timed(u32 screen_id, u32 compose, u32 text_id, const char *s1,
                           const char *s2, const char *s3) {
    scr_dialog_request_plain(screen_id, static_cast<u8>(compose), 0, text_id, s1, s2, s3,
                             SCR_DIALOG_DEFAULT_MS, 0, nullptr);
}
void scr_dialog_request_custom(u32 text_id, UiDialogHandler handler) {
    scr_dialog_request(SCR_DIALOG_CUSTOM, 1, 0, text_id, nullptr, nullptr, nullptr, 0, 0, nullptr,
                       handler);
}

// ---- Records ----------------------------------------------------------------------------------

UiDialogRecord *scr_dialog_of(PwWindow *window) {
    UiScreenHead *h = scr_head(window);
    return h != nullptr && h->screen_kind == SCR_DIALOG_KIND ? reinterpret_cast<UiDialogRecord *>(h)
                                                             : nullptr;
}

UiDialogRecord *scr_dialog_record(PwWindow *window) {
    UiScreenHead *h = scr_head(window);
    if (h == nullptr || h->screen_kind != SCR_DIALOG_KIND) {
        evlog_record(SCR_DIALOG_EVLOG_NOT_DIALOG, CALLER, h != nullptr ? h->screen_id : 0, 0);
    }
    return reinterpret_cast<UiDialogRecord *>(h);
}

u32 scr_dialog_style_colour(u32 style) {
    return style < SCR_DIALOG_STYLE_INVALID ? kStyles[style].colour : 18;
}

// ---- Creation ---------------------------------------------------------------------------------

namespace {

PwWindow *dialog_new(PwWindow *parent, u32 screen_id, const void *parameter, u32 owner) {
    if (parent == nullptr) {
        parent = scr_active_window();
        if (parent == nullptr) {
            return nullptr;
        }
    }
    ScreenParams p{};
    scr_params_init(&p, 0, owner);
    scr_params_from_table(&p, screen_id);
    UiScreenHead head{};
    head.screen_id = screen_id;
    head.screen_kind = SCR_DIALOG_KIND;
    head.node = owner;
    head.background_colour = paper_of(17);
    head.foreground_colour = ink_of(18);
    head.left_key_target = SCR_TARGET_NONE;
    head.right_key_target = SCR_TARGET_NONE;
    std::memcpy(head.title, p.title, sizeof head.title);
    PwWindow *w = scr_window_create(parent, 0, 0, parent->width, parent->height, &head,
                                    sizeof(UiDialogRecord));
    if (w == nullptr) {
        return nullptr;
    }
    UiDialogRecord *r = scr_dialog_of(w);
    r->parameter = parameter;
    r->softkey_bar = scr_table_entry(screen_id) != nullptr ? scr_table_entry(screen_id)->flag : 0;
    r->left_arrow = r->right_arrow = r->softkey_bar;
    r->font = uisvc_layout_dialog_fonts(w).first;
    r->colour_entry = scr_dialog_style_colour(0);
    if (p.left_softkey.text[0] != '\0') {
        copy_text(reinterpret_cast<char *>(r->head.left_key_label.bytes + 1),
                  SCR_SOFTKEY_LABEL_BYTES - 1, p.left_softkey.text);
    }
    if (p.right_softkey.text[0] != '\0') {
        copy_text(reinterpret_cast<char *>(r->head.right_key_label.bytes + 1),
                  SCR_SOFTKEY_LABEL_BYTES - 1, p.right_softkey.text);
    }
    w->focusable = 1;
    scr_install_handlers(w, scr_dialog_paint, scr_dialog_event);
    return w;
}

}  // namespace

// The creator of screen kind 7 for the screen table: created, filled by its screen id and shown;
// null when the show step suppressed it.
PwWindow *scr_dialog_create(PwWindow *parent, u32 screen_id, u32 parameter, u32 owner) {
    // The screen table's argument (a request number, a reason) is the dialog's argument.
    PwWindow *w = dialog_new(parent, screen_id, nullptr, owner);
    if (w == nullptr) {
        return nullptr;
    }
    scr_record(w)->argument = parameter;
    scr_dialog_fill(w);
    return scr_dialog_show(w) != 0 ? w : nullptr;
}

PwWindow *scr_dialog_create_with(PwWindow *parent, u32 screen_id, const void *parameter,
                                 u32 owner) {
    return dialog_new(parent, screen_id, parameter, owner);
}

PwWindow *scr_dialog_open_filled(PwWindow *parent, u32 screen_id, const void *parameter,
                                 u32 owner) {
    PwWindow *w = dialog_new(parent, screen_id, parameter, owner);
    if (w == nullptr) {
        return nullptr;
    }
    scr_dialog_fill(w);
    return scr_dialog_show(w) != 0 ? w : nullptr;
}

PwWindow *scr_dialog_open(PwWindow *parent, u32 screen_id, const void *parameter, u32 owner) {
    PwWindow *w = scr_dialog_open_filled(parent, screen_id, parameter, owner);
    if (w != nullptr) {
        scr_focus_window(w);
    }
    return w;
}

void scr_dialog_set_handler_and_show(PwWindow *window, UiDialogHandler handler) {
    UiDialogRecord *r = scr_dialog_of(window);
    if (r == nullptr) {
        evlog_record(SCR_DIALOG_EVLOG_NOT_DIALOG, CALLER, scr_screen_id(window), 0);
        return;
    }
    r->handler = handler;
    if (handler != nullptr) {
        u8 io = 0;
        handler(window, DLG_CODE_CREATE, &io);
    }
    if (scr_dialog_show(window) != 0) {
        scr_focus_window(window);
    }
}

void scr_dialog_on_request(const TaskMessage *request, PwWindow *window) {
    scr_dialog_from_request(request, window, 0);
}

void scr_dialog_from_request(const TaskMessage *request, PwWindow *window, u8 replace) {
    if (request == nullptr || request->length < dialog_req::BYTES) {
        return;
    }
    if (window == nullptr) {
        window = scr_active_window();
    }
    const u8 *b = reinterpret_cast<const u8 *>(request);
    const u32 screen_id = be32_get(b + dialog_req::SCREEN);
    if (screen_id > SCR_SCREEN_ID_LAST) {
        evlog_record(SCR_DIALOG_EVLOG_NOT_DIALOG, CALLER, screen_id, 0);
        return;
    }
    if (replace != 0 || (screen_id == SCR_NOTICE_REPLACING &&
                         scr_screen_id(window) == SCR_NOTICE_REPLACING)) {
        PwWindow *closing = window;
        UiDialogRecord *old = scr_dialog_of(window);
        if (old != nullptr && old->on_close != nullptr) {
            PwWindow *other = old->on_close(window);
            if (other != nullptr) {
                closing = other;
            }
        }
        window = closing != nullptr ? closing->parent : nullptr;
        scr_window_destroy(closing);
        if (window == nullptr) {
            return;
        }
    }
    const RequestView v{b + dialog_req::COMPOSE};
    UiDialogHandler handler = g_handlers.find(v.handler());
    const u32 owner = board_local_platform();
    if (handler != nullptr) {
        PwWindow *w = dialog_new(window, screen_id, b + dialog_req::COMPOSE, owner);
        if (w != nullptr) {
            scr_dialog_of(w)->handler = handler;
            u8 io = 0;
            handler(w, DLG_CODE_CREATE, &io);
            if (scr_dialog_show(w) != 0) {
                scr_focus_window(w);
            }
        }
    } else {
        scr_dialog_open(window, screen_id, b + dialog_req::COMPOSE, owner);
    }
    uisvc_backlight_wake(1);
}

// The notice filling of dialogs 146 and 150 from their request.
void scr_notice_fill(PwWindow *window, u8 keep_style) {
    UiDialogRecord *r = scr_dialog_of(window);
    if (r == nullptr || r->parameter == nullptr) {
        return;
    }
    const RequestView v{static_cast<const u8 *>(r->parameter)};
    r->text_id = v.text_id();
    if (keep_style == 0) {
        r->shows_title_bar = 0;
        const u32 style = scr_notice_style(r->text_id);
        scr_dialog_set_style(window, style);
        if (r->text_id == 287) {
            r->close_mode = 0;
        }
        if (r->text_id == 546) {
            r->shows_title_bar = 1;
        }
        r->has_alt_style = r->text_id == 1037 ? 1 : 0;
        r->alt_style = r->text_id == 1037 ? 13 : style;
    }
    if (v.compose_flag() == 1) {
        char text[SCR_DIALOG_TEXT_BYTES] = {};
        char format[SCR_DIALOG_TEXT_BYTES] = {};
        scr_get_text(static_cast<u16>(r->text_id), format, sizeof format);
        if (v.format() != 0) {
            char s1[STRING_BYTES] = {};
            char s2[STRING_BYTES] = {};
            char s3[STRING_BYTES] = {};
            copy_text(s1, sizeof s1, v.string(dialog_req::S1));
            copy_text(s2, sizeof s2, v.string(dialog_req::S2));
            copy_text(s3, sizeof s3, v.string(dialog_req::S3));
            scr_dialog_format_strings(format, s1, s2, s3, text, sizeof text);
        } else {
            copy_text(text, sizeof text, format);
            scr_text_append_line(text, sizeof text, v.string(dialog_req::S1));
            scr_text_append_line(text, sizeof text, v.string(dialog_req::S2));
            scr_text_append_line(text, sizeof text, v.string(dialog_req::S3));
        }
        scr_dialog_set_text(window, text);
    } else {
        copy_text(r->lines[0], SCR_DIALOG_LINE_BYTES, v.string(dialog_req::S1));
        copy_text(r->lines[1], SCR_DIALOG_LINE_BYTES, v.string(dialog_req::S2));
        copy_text(r->lines[2], SCR_DIALOG_LINE_BYTES, v.string(dialog_req::S3));
    }
    if (r->text_id != 287 || keep_style != 0) {
        r->close_mode = 1;
    }
    r->duration_ms = v.duration();
    r->refresh_on_close = v.refresh();
    r->on_close = g_on_close.find(v.on_close());
}

u32 scr_notice_style(u32 text_id) {
    if (in(text_id, kStyle2)) return 2;
    if (in(text_id, kStyle4)) return 4;
    if (in(text_id, kStyle5)) return 5;
    if (text_id == 540) return 6;
    if (text_id == 544 || text_id == 949) return 13;
    if (text_id == 546) return 15;
    return 0;
}

u8 scr_dialog_text_filter(u32 text_id) {
    if (!in(text_id, kFiltered)) {
        return 1;
    }
    if (ui_key_is_done() != 0) {
        return 1;
    }
    return scr_busy_flag() == 0 ? 1 : 0;
}

u8 scr_dialog_show(PwWindow *window) {
    UiDialogRecord *r = scr_dialog_of(window);
    if (r == nullptr) {
        evlog_record(SCR_DIALOG_EVLOG_NOT_DIALOG, CALLER, scr_screen_id(window), 0);
        return 0;
    }
    if (scr_dialog_text_filter(r->text_id) == 0 && r->refresh_on_close == 0 &&
        r->handler == nullptr) {
        pw_window_destroy(window);
        return 0;
    }
    s32 y = 0;
    s32 height = window->height;
    r->has_softkeys = r->softkey_bar != 0 || label_set(r->head.left_key_label) ||
                              label_set(r->head.right_key_label)
                          ? 1
                          : 0;
    if (r->has_softkeys != 0) {
        height -= scr_softkey_bar_height(window);
    }
    if (r->shows_status_bar != 0) {
        y += scr_status_bar_height(window);
        height -= scr_status_bar_height(window);
    }
    if (r->content == nullptr && r->alt_layout != 0) {
        level_bar_create(window, 0, static_cast<s16>(y), window->width, static_cast<s16>(height),
                         &r->content);
    } else if (r->content == nullptr) {
        scr_dialog_content_create(window, 0, static_cast<s16>(y), window->width,
                                  static_cast<s16>(height), &r->content);
    }
    scr_dialog_start_timer(r);
    scr_map_windows(window, r->content);
    return 1;
}

// ---- Setters ----------------------------------------------------------------------------------

PwWindow *scr_dialog_set_style(PwWindow *window, u32 style) {
    UiDialogRecord *r = scr_dialog_of(window);
    if (r == nullptr) {
        return window;
    }
    if (style == SCR_DIALOG_STYLE_INVALID) {
        fatal(r->head.screen_id, style, SYS_HERE());  // our own code asked for it
    }
    r->style = style;
    r->colour_entry = scr_dialog_style_colour(style);
    r->shows_title_bar = style == 15 || style == 16 ? 1 : 0;
    return window;
}

PwWindow *scr_dialog_set_alt_style(PwWindow *window, u32 style) {
    UiDialogRecord *r = scr_dialog_of(window);
    if (r == nullptr) {
        return window;
    }
    if (style == SCR_DIALOG_STYLE_INVALID) {
        fatal(r->head.screen_id, style, SYS_HERE());
    }
    r->alt_style = style;
    r->has_alt_style = 1;
    return window;
}

PwWindow *scr_dialog_set_timed(PwWindow *window, u32 style, u32 duration_ms) {
    UiDialogRecord *r = scr_dialog_of(window);
    if (r != nullptr) {
        r->duration_ms = duration_ms;
        r->close_mode = 1;
        scr_dialog_set_style(window, style);
    }
    return window;
}

PwWindow *scr_dialog_set_mode(PwWindow *window, u32 mode) {
    UiDialogRecord *r = scr_dialog_of(window);
    if (r != nullptr) {
        r->close_mode = mode;
        r->duration_ms = 0;
        scr_dialog_set_style(window, 13);
    }
    return window;
}

PwWindow *scr_dialog_set_timeout(PwWindow *window, u32 duration_ms) {
    UiDialogRecord *r = scr_dialog_of(window);
    if (r != nullptr) {
        r->duration_ms = duration_ms;
        if (scr_window_has_focus(window) != 0 && scr_dialog_timer_running() != 0) {
            scr_dialog_start_timer(r);
        }
    }
    return window;
}

PwWindow *scr_dialog_set_handler(PwWindow *window, UiDialogHandler handler) {
    UiDialogRecord *r = scr_dialog_of(window);
    if (r != nullptr) {
        r->handler = handler;
    }
    return window;
}

PwWindow *scr_dialog_set_font(PwWindow *window, u32 font) {
    UiDialogRecord *r = scr_dialog_of(window);
    if (r != nullptr) {
        r->font = font;
    }
    return window;
}

u32 scr_dialog_font(PwWindow *window) {
    UiDialogRecord *r = scr_dialog_of(window);
    return r != nullptr ? r->font : uisvc_layout_dialog_fonts(window).first;
}

PwWindow *scr_dialog_clear_lines(PwWindow *window) {
    UiDialogRecord *r = scr_dialog_of(window);
    if (r != nullptr) {
        std::memset(r->lines, 0, sizeof r->lines);
    }
    return window;
}

char *scr_dialog_line(UiDialogRecord *record, u32 n) {
    if (record == nullptr) {
        return nullptr;
    }
    if (n >= SCR_DIALOG_LINES) {
        evlog_record(SCR_DIALOG_EVLOG_LINE, CALLER, n, record->head.screen_id);
        return nullptr;
    }
    return record->lines[n];
}

u32 scr_dialog_line_size(const UiDialogRecord *record, u32 n) {
    if (record == nullptr || n >= SCR_DIALOG_LINES) {
        evlog_record(SCR_DIALOG_EVLOG_LINE, CALLER, n, record != nullptr ? record->head.screen_id : 0);
        return 0;
    }
    return SCR_DIALOG_LINE_BYTES;
}

u8 scr_dialog_set_text_ex(PwWindow *window, u32 value_a, u32 value_b, const char *text) {
    UiDialogRecord *r = scr_dialog_of(window);
    if (r == nullptr) {
        return 0;
    }
    std::memset(r->lines, 0, sizeof r->lines);
    r->value_a = value_a;
    r->value_b = value_b;
    u8 fitted = 0;
    for (u32 attempt = 0; attempt < 2; ++attempt) {
        const UiDialogFonts fonts = uisvc_layout_dialog_fonts(window);
        u32 lines = uisvc_layout_line_count(window);
        lines = lines > SCR_DIALOG_LINES ? SCR_DIALOG_LINES : lines;
        u32 used = r->font;
        scr_text_wrap(window, text, r->font, fonts.second, &used, &fitted, nullptr,
                      scr_dialog_text_width(window), lines, r->lines);
        r->font = used;
        if (fitted != 0 || r->has_alt_style == 0 || attempt == 1) {
            break;
        }
        scr_dialog_set_style(window, r->alt_style);
    }
    return fitted;
}

u8 scr_dialog_set_text(PwWindow *window, const char *text) {
    return scr_dialog_set_text_ex(window, 1, 0, text);
}

PwWindow *scr_dialog_set_text_id_ex(PwWindow *window, u32 text_id, u32 style, u32 alt_style) {
    if (style != SCR_DIALOG_STYLE_INVALID) {
        scr_dialog_set_style(window, style);
    }
    if (alt_style != SCR_DIALOG_STYLE_INVALID) {
        scr_dialog_set_alt_style(window, alt_style);
    }
    char text[SCR_DIALOG_TEXT_BYTES] = {};
    scr_get_text(static_cast<u16>(text_id), text, sizeof text);
    scr_dialog_set_text(window, text);
    return window;
}

u8 scr_dialog_format_strings(const char *format, const char *s1, const char *s2, const char *s3,
                             char *out, u32 size) {
    if (out == nullptr || size == 0) {
        return 0;
    }
    const char *format_or_empty = format != nullptr ? format : "";
    // A programmed format takes "%s" for each string in turn (at most three) and "%%"; a text
    // with any other conversion is shown as it stands.
    u32 conversions = 0;
    for (u32 i = 0; format_or_empty[i] != '\0'; ++i) {
        if (format_or_empty[i] != '%') {
            continue;
        }
        const char next = format_or_empty[i + 1];
        if (next == '%') {
            ++i;
        } else if (next == 's' && conversions < 3) {
            ++conversions;
            ++i;
        } else {
            str_utf8_lcpy(out, format_or_empty, size);
            return 0;
        }
    }
    const char *strings[3] = {s1, s2, s3};
    u32 n = 0;
    u32 arg = 0;
    for (u32 i = 0; format_or_empty[i] != '\0' && n + 1 < size; ++i) {
        if (format_or_empty[i] == '%' && format_or_empty[i + 1] == '%') {
            out[n++] = '%';
            ++i;
        } else if (format_or_empty[i] == '%' && format_or_empty[i + 1] == 's') {
            const char *str = strings[arg++];
            char piece[SCR_DIALOG_TEXT_BYTES] = {};
            copy_text(piece, sizeof piece, str);
            n += str_utf8_lcpy(out + n, piece, size - n);
            ++i;
        } else {
            out[n++] = format_or_empty[i];
        }
    }
    out[n < size ? n : size - 1] = '\0';
    return 1;
}

PwWindow *scr_dialog_set_format_ex(PwWindow *window, u32 format_id, const char *s1,
                                   const char *s2, const char *s3, u32 style, u32 alt_style) {
    if (style != SCR_DIALOG_STYLE_INVALID) {
        scr_dialog_set_style(window, style);
    }
    if (alt_style != SCR_DIALOG_STYLE_INVALID) {
        scr_dialog_set_alt_style(window, alt_style);
    }
    char format[SCR_DIALOG_TEXT_BYTES] = {};
    char text[SCR_DIALOG_TEXT_BYTES] = {};
    scr_get_text(static_cast<u16>(format_id), format, sizeof format);
    scr_dialog_format_strings(format, s1, s2, s3, text, sizeof text);
    scr_dialog_set_text(window, text);
    return window;
}

PwWindow *scr_dialog_set_format(PwWindow *window, u32 format_id, const char *s1, const char *s2,
                                const char *s3) {
    return scr_dialog_set_format_ex(window, format_id, s1, s2, s3, SCR_DIALOG_STYLE_INVALID,
                                    SCR_DIALOG_STYLE_INVALID);
}

PwWindow *scr_dialog_set_text_id_with_ex(PwWindow *window, u32 text_id, const char *s1,
                                         const char *s2, u32 style, u32 alt_style) {
    if (style != SCR_DIALOG_STYLE_INVALID) {
        scr_dialog_set_style(window, style);
    }
    if (alt_style != SCR_DIALOG_STYLE_INVALID) {
        scr_dialog_set_alt_style(window, alt_style);
    }
    char text[SCR_DIALOG_TEXT_BYTES] = {};
    scr_get_text(static_cast<u16>(text_id), text, sizeof text);
    scr_text_append_line(text, sizeof text, s1);
    scr_text_append_line(text, sizeof text, s2);
    scr_dialog_set_text(window, text);
    return window;
}

PwWindow *scr_dialog_set_text_id_with(PwWindow *window, u32 text_id, const char *s1,
                                      const char *s2, u32 style) {
    return scr_dialog_set_text_id_with_ex(window, text_id, s1, s2, style,
                                          SCR_DIALOG_STYLE_INVALID);
}

PwWindow *scr_dialog_set_idle_on_8022(PwWindow *window) {
    UiDialogRecord *r = scr_dialog_record(window);
    if (r != nullptr && r->head.screen_kind == SCR_DIALOG_KIND) {
        r->idle_on_8022 = 1;
    }
    return window;
}

PwWindow *scr_dialog_set_refresh_on_status(PwWindow *window) {
    UiDialogRecord *r = scr_dialog_record(window);
    if (r != nullptr && r->head.screen_kind == SCR_DIALOG_KIND) {
        r->refresh_on_status = 1;
    }
    return window;
}

PwWindow *scr_dialog_set_text_id(PwWindow *window, u32 text_id, u32 style) {
    scr_dialog_set_style(window, style);
    char text[SCR_DIALOG_TEXT_BYTES] = {};
    scr_get_text(static_cast<u16>(text_id), text, sizeof text);
    scr_dialog_set_text(window, text);
    return window;
}

PwWindow *scr_dialog_set_left_label(PwWindow *window, u16 label_id) {
    UiDialogRecord *r = scr_dialog_of(window);
    if (r != nullptr) {
        label_from_id(&r->head.left_key_label, label_id);
    }
    return window;
}
PwWindow *scr_dialog_set_right_label(PwWindow *window, u16 label_id) {
    UiDialogRecord *r = scr_dialog_of(window);
    if (r != nullptr) {
        label_from_id(&r->head.right_key_label, label_id);
    }
    return window;
}
PwWindow *scr_dialog_set_left_text(PwWindow *window, const char *label) {
    UiDialogRecord *r = scr_dialog_of(window);
    if (r != nullptr) {
        std::memset(r->head.left_key_label.bytes, 0, SCR_SOFTKEY_LABEL_BYTES);
        r->head.left_key_label.bytes[0] = 13;
        copy_text(reinterpret_cast<char *>(r->head.left_key_label.bytes + 1),
                  SCR_SOFTKEY_CHARS + 1, label);
    }
    return window;
}
PwWindow *scr_dialog_set_right_text(PwWindow *window, const char *label) {
    UiDialogRecord *r = scr_dialog_of(window);
    if (r != nullptr) {
        std::memset(r->head.right_key_label.bytes, 0, SCR_SOFTKEY_LABEL_BYTES);
        r->head.right_key_label.bytes[0] = 13;
        copy_text(reinterpret_cast<char *>(r->head.right_key_label.bytes + 1),
                  SCR_SOFTKEY_CHARS + 1, label);
    }
    return window;
}

void scr_text_append_line(char *dst, u32 size, const char *s) {
    if (s == nullptr || s[0] == '\0' || dst == nullptr || size == 0) {
        return;
    }
    if (dst[0] != '\0') {
        str_utf8_lcat(dst, "\n", size);
    }
    str_utf8_lcat(dst, s, size);
}

PwWindow *scr_dialog_set_title_from_row(PwWindow *window) {
    UiDialogRecord *r = scr_dialog_of(window);
    if (r != nullptr) {
        ScreenParams p{};
        scr_params_init(&p, 0, 0);
        scr_params_from_table(&p, r->head.screen_id);
        copy_text(r->title_text, sizeof r->title_text, p.title);
    }
    return window;
}

void scr_dialog_close_if_active(PwWindow *window) {
    UiDialogRecord *r = scr_dialog_of(window);
    if (r == nullptr) {
        return;
    }
    if (scr_window_has_focus(window) != 0) {
        scr_window_destroy(window);
    } else {
        r->close_when_active = 1;
    }
}

// ---- Close timer ------------------------------------------------------------------------------

u32 scr_dialog_timeout(const UiDialogRecord *record) {
    if (record == nullptr) {
        return SCR_DIALOG_DEFAULT_MS;
    }
    switch (record->head.screen_id) {
    case 71:
    case 286:
    case 300:
    case 380:
    case 381:
    case 382: {
        u32 s = DEFAULT_SCREEN_TIMEOUT_S;
        if (db_is_open(2) && db_has_instance(nullptr, FIELD_SCREEN_TIMEOUT, 0)) {
            s = db_read_field(nullptr, FIELD_SCREEN_TIMEOUT, 0, 0, 16, false, false);
        }
        return s * 1000;
    }
    case 72:
        return record->lines[0][0] != '\0' || record->lines[1][0] != '\0' ||
                       record->lines[2][0] != '\0'
                   ? 1200
                   : 10;
    case 78:
    case 218:
    case 399: return 1200;
    case 81:
    case 82:
    case 84:
    case 198:
    case 204:
    case 207:
    case 272:
    case 296:
    case 378:
    case 398: return 10'000;
    case 144:
    case 211: return 5000;
    case 153:
        return record->parameter != nullptr ? be16_get(static_cast<const u8 *>(record->parameter) + 12)
                                            : SCR_DIALOG_DEFAULT_MS;
    default: return record->duration_ms != 0 ? record->duration_ms : SCR_DIALOG_DEFAULT_MS;
    }
}

void scr_dialog_start_timer(UiDialogRecord *record) {
    if (record == nullptr || (record->close_mode != 1 && record->close_mode != 4)) {
        return;
    }
    const u32 d = scr_dialog_timeout(record);
    if (d == 0) {
        return;
    }
    if (g_close_timer == nullptr || tmr_is_valid(g_close_timer) == 0) {
        g_close_timer = tmr_create_callback(timer_expired);
    }
    tmr_stop(g_close_timer);
    tmr_start(g_close_timer, d);
}

void scr_dialog_ensure_timer(UiDialogRecord *record) {
    if (g_close_timer == nullptr || tmr_is_valid(g_close_timer) == 0) {
        scr_dialog_start_timer(record);
    }
}

void scr_dialog_stop_timer(void) {
    if (g_close_timer != nullptr && tmr_is_valid(g_close_timer) != 0) {
        tmr_delete(&g_close_timer);
    }
    g_close_timer = nullptr;
}

u8 scr_dialog_timer_running(void) {
    return g_close_timer != nullptr && tmr_is_valid(g_close_timer) != 0 &&
                   tmr_remaining_ms(g_close_timer) != 0
               ? 1
               : 0;
}
