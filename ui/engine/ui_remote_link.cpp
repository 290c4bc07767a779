// ui/engine/ui_remote_link.cpp: the remote screen link: the peer's requests, the description of
// each shown screen, and the text report's messages to the peer.
#include "ui/engine/ui_remote.h"

#include <cstring>

#include "BaseLibrary/text_codec.h"
#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "runtime/task.h"
#include "ui/engine/ui_engine_ops.h"
#include "ui/engine/uimsg_head.h"
#include "ui/screens/home/home_screen.h"
#include "ui/screens/scr_choice.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_display.h"
#include "ui/screens/scr_draw.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_position.h"
#include "ui/screens/scr_window.h"

namespace {

constexpr MessageId MSG_SCREEN_BEGIN = 0x1CDC;
constexpr MessageId MSG_STATUS = 0x1CDD;
constexpr MessageId MSG_ITEM = 0x1CDE;
constexpr MessageId MSG_TEXT = 0x1CDF;
constexpr MessageId MSG_SCREEN = 0x1D20;
constexpr u32 TEXT_BYTES = 152;
constexpr u32 SCREEN_BYTES = 156;
constexpr u8 STATUS_READY = 0;
constexpr u8 STATUS_REFUSED = 2;
constexpr u8 STATUS_REPORT_FULL = 6;
constexpr u32 TEMPLATES = 444;
constexpr u32 KINDS = 13;

struct Link {
    u8 peer_node;
    u8 peer_sub;
    u32 connect_pending;
    u8 active;
    u8 begun;
};
Link g_link;

void send_to(u8 node, u8 sub, MessageId id, u32 length, void (*fill)(u8 *b, const void *), const void *arg) {
    TaskMessage *m = uimsg_heap_new(id, length, node, sub, board_local_platform(), 0);
    if (fill != nullptr) {
        fill(reinterpret_cast<u8 *>(m), arg);
    }
    msg_send(TASK_PERS, id, m);
}

void send_begin(u8 node, u8 sub) { send_to(node, sub, MSG_SCREEN_BEGIN, 16, nullptr, nullptr); }

void send_status(u8 node, u8 sub, u8 status) {
    send_to(node, sub, MSG_STATUS, 16, [](u8 *b, const void *a) {
        uimsg_put16(b + 12, *static_cast<const u8 *>(a));
    }, &status);
}

// The code entries' digits are never reported, nor their screens described.
bool secret_screen(u32 screen_id) { return screen_id == 137 || screen_id == 316; }

// Copies text into dst (at most room - 1 bytes, never a split UTF-8 character, terminated);
// returns the bytes copied.
u32 copy_text(u8 *dst, const char *text, u32 room) {
    return str_utf8_lcpy(reinterpret_cast<char *>(dst), text != nullptr ? text : "", room);
}

struct ScreenTexts {
    u32 screen_code;
    u32 kind_code;
    const char *text[3];
};

void send_screen(const ScreenTexts &texts) {
    send_to(g_link.peer_node, g_link.peer_sub, MSG_SCREEN, SCREEN_BYTES, [](u8 *b, const void *a) {
        const ScreenTexts &t = *static_cast<const ScreenTexts *>(a);
        uimsg_put32(b + 12, t.screen_code);
        uimsg_put32(b + 16, t.kind_code);
        u32 used = 0;
        for (u32 i = 0; i < 3; ++i) {
            if (t.text[i] == nullptr) {
                continue;
            }
            // The length byte carries what was copied: the peer never reads past the texts.
            const u32 n = copy_text(b + 24 + used, t.text[i], UI_REMOTE_TEXT_MAX + 1 - used);
            b[20 + i] = static_cast<u8>(n);
            used += n;
        }
        b[23] = static_cast<u8>(used);
    }, &texts);
}

struct SummaryArgs {
    u16 template_number;
    u16 kind;
    const char *text;
};

void send_summary(const SummaryArgs &summary) {
    send_to(g_link.peer_node, g_link.peer_sub, MSG_TEXT, TEXT_BYTES, [](u8 *b, const void *a) {
        const SummaryArgs &s = *static_cast<const SummaryArgs *>(a);
        uimsg_put16(b + 12, 1);
        uimsg_put16(b + 14, s.template_number);
        uimsg_put16(b + 16, s.kind);
        b[20] = static_cast<u8>(copy_text(b + 21, s.text, UI_REMOTE_TEXT_MAX + 1));
    }, &summary);
}

bool secret_active(void) { return secret_screen(scr_active_screen_id()); }

// A list's items joined by single spaces: at most 20 items and 71 bytes, never a split character.
constexpr u32 LIST_ITEMS_MAX = 20;
constexpr u32 LIST_TEXT_BYTES = 71;
void join_items(const ScrChoiceRecord &c, char (&out)[LIST_TEXT_BYTES + 1]) {
    out[0] = '\0';
    u32 used = 0;
    const u32 n = c.count < LIST_ITEMS_MAX ? c.count : LIST_ITEMS_MAX;
    for (u32 i = 0; i < n && i < SCR_CHOICE_ROWS && used < LIST_TEXT_BYTES; ++i) {
        if (i != 0) {
            if (used + 1 >= LIST_TEXT_BYTES) {
                break;
            }
            out[used++] = ' ';
            out[used] = '\0';
        }
        used += str_utf8_lcpy(out + used, c.rows[i].text, LIST_TEXT_BYTES + 1 - used);
    }
}

}  // namespace

u32 ui_remote_screen_code(u32 t) {
    if (t >= TEMPLATES) {
        return 0;
    }
    if (t == 2 || t == 3) {
        return t - 1;
    }
    if (t >= 4 && t <= 15) {
        return t;
    }
    if (t >= 16 && t <= 20) {
        return t + 2;
    }
    if (t == 21) {
        return 336;
    }
    if (t >= 22 && t <= 85) {
        return t + 1;
    }
    return t < 2 ? 0 : t;
}

u32 ui_remote_kind_code(u32 kind) {
    constexpr u32 kCodes[KINDS] = {0, 0, 1, 2, 3, 13, 6, 7, 8, 9, 10, 11, 12};
    return kind < KINDS ? kCodes[kind] : 0;
}

void ui_mirror_peer_own(void) {
    g_link.peer_node = board_local_platform();
    g_link.peer_sub = 0;
}

void ui_remote_status_report(u8 status) {
    if (status == STATUS_READY && scr_text_report_full() != 0) {
        status = STATUS_REPORT_FULL;
    }
    send_status(g_link.peer_node, g_link.peer_sub, status);
}

void ui_remote_connect_done(u8 status) {
    if (g_link.connect_pending == 0) {
        return;
    }
    g_link.connect_pending = 0;
    ui_remote_status_report(status);
}

void ui_on_msg_1cdb(const TaskMessage *m) {
    if (m == nullptr || m->length < 16) {
        evlog_record_input(UI_REMOTE_EVLOG_SHORT, SYS_HERE(), m != nullptr ? m->length : 0, 0);
        return;
    }
    // The requester is the message's source; the destination bytes name this unit.
    const u8 node = uimsg_u8(m, 10);
    const u8 sub = uimsg_u8(m, 11);
    const u16 command = uimsg_u16(m, 14);
    if (command == 0) {
        send_begin(node, sub);
        if (g_link.connect_pending != 0) {
            send_status(node, sub, STATUS_REFUSED);
            return;
        }
        g_link.peer_node = node;
        g_link.peer_sub = sub;
        scr_text_report_start();
        g_link.connect_pending = 1;
        msg_send_byte(TASK_UIMMI_ENGINE, UIENG_MSG_REMOTE_LINK_SWITCH, 1);
        return;
    }
    if (command > 3) {
        return;
    }
    if (node != g_link.peer_node || sub != g_link.peer_sub) {
        evlog_record_input(UI_REMOTE_EVLOG_NOT_PEER, SYS_HERE(), node, command);
        return;
    }
    switch (command) {
    case 1:
        scr_text_report_stop();
        ui_remote_status_report(STATUS_READY);
        return;
    case 2:
        g_link.active = 1;
        msg_send_byte(TASK_UIMMI_ENGINE, SCR_MSG_REDRAW, 1);  // the whole tree, described
        return;
    default:
        scr_text_report_stop();
        g_link.active = 0;
        ui_remote_status_report(STATUS_READY);
        g_link.peer_node = 0;
        g_link.peer_sub = 0;
        return;
    }
}

void ui_remote_send_screen(u32 screen_id, u32 kind, const char *text0, const char *text1,
                           const char *text2) {
    if (g_link.active == 0 || secret_screen(screen_id)) {
        return;
    }
    send_screen(ScreenTexts{ui_remote_screen_code(screen_id), ui_remote_kind_code(kind),
                            {text0, text1, text2}});
}

u8 ui_remote_screen_begin(PwWindow *screen) {
    const UiScreenHead *r = scr_record(screen);
    if (r != nullptr && g_link.active != 0 && !secret_screen(r->screen_id)) {
        send_begin(g_link.peer_node, g_link.peer_sub);
        g_link.begun = 1;
    }
    return g_link.begun;
}

void ui_remote_screen_send(PwWindow *screen) {
    const UiScreenHead *r = scr_record(screen);
    if (r == nullptr || g_link.active == 0) {
        return;
    }
    if (g_link.begun == 0) {
        return;
    }
    g_link.begun = 0;
    if (r->screen_id >= TEMPLATES || r->screen_kind >= KINDS) {
        // A screen without a place in the code tables is not described; the link goes on.
        evlog_record(UI_REMOTE_EVLOG_NO_CODE, SYS_HERE(), r->screen_id, r->screen_kind);
        ui_remote_status_report(STATUS_READY);
        return;
    }
    const bool own_description =
        r->screen_kind == 8 ||
        (r->screen_kind == 7 && (r->screen_id == 75 || r->screen_id == 268 ||
                                 r->screen_id == 270 || r->screen_id == 273 || r->screen_id == 276));
    if (!own_description) {
        ScreenTexts t{ui_remote_screen_code(r->screen_id), ui_remote_kind_code(r->screen_kind),
                      {r->title, r->screen_kind == 12 || r->screen_kind == 1 ? nullptr : "", nullptr}};
        // The home screen gives its two lines, a menu or choice list its title and its items
        // joined by spaces, and a dialog its first three lines; the other kinds their title and,
        // where they carry one, an empty second text.
        char items[LIST_TEXT_BYTES + 1] = {};
        if (const ScrChoiceRecord *c = scr_choice_of(screen); c != nullptr) {
            join_items(*c, items);
            t.text[1] = items;
        } else if (const HomeRecord *home = r->screen_kind == 1 ? home_record(screen) : nullptr;
            home != nullptr) {
            t.text[0] = home->upper_text;
            t.text[1] = home->lower_text;
        } else if (const UiDialogRecord *d = r->screen_kind == 7 ? scr_dialog_of(screen) : nullptr;
                   d != nullptr) {
            t.text[0] = d->lines[0];
            t.text[1] = d->lines[1];
            t.text[2] = d->lines[2];
        }
        send_screen(t);
    }
    if (own_description && r->screen_kind == 7) {
        scr_pos_remote_send(r);
    }
    char summary[UI_REMOTE_TEXT_MAX + 1];
    summary[0] = ',';
    str_utf8_lcpy(summary + 1, r->title, sizeof summary - 1);
    send_summary({static_cast<u16>(r->screen_id), static_cast<u16>(r->screen_kind), summary});
    ui_remote_status_report(STATUS_READY);
}

void ui_remote_send_item(u32 font, u32 code, s32 x, s32 y) {
    if ((scr_text_report_enabled() == 0 && g_link.begun == 0) || secret_active()) {
        return;
    }
    struct Item {
        u32 font;
        u32 code;
        s32 x;
        s32 y;
    } item{font, code, x, y};
    send_to(g_link.peer_node, g_link.peer_sub, MSG_ITEM, 20, [](u8 *b, const void *a) {
        const Item &i = *static_cast<const Item *>(a);
        uimsg_put16(b + 12, static_cast<u16>(i.x));
        uimsg_put16(b + 14, static_cast<u16>(i.y));
        uimsg_put16(b + 16, static_cast<u16>(i.font));
        b[18] = static_cast<u8>(i.code);
    }, &item);
}

void ui_remote_send_text(u32 font, const char *utf8, s32 x, s32 y) {
    if (scr_text_report_enabled() == 0 || secret_active()) {
        return;
    }
    struct Text {
        u32 font;
        const char *text;
        s32 x;
        s32 y;
    } text{font, utf8, x, y};
    send_to(g_link.peer_node, g_link.peer_sub, MSG_TEXT, TEXT_BYTES, [](u8 *b, const void *a) {
        const Text &t = *static_cast<const Text *>(a);
        uimsg_put16(b + 14, static_cast<u16>(t.x));
        uimsg_put16(b + 16, static_cast<u16>(t.y));
        uimsg_put16(b + 18, static_cast<u16>(t.font));
        b[20] = static_cast<u8>(copy_text(b + 21, t.text, UI_REMOTE_TEXT_MAX + 1));
    }, &text);
}

u8 ui_remote_screen_begun_get(void) { return g_link.begun; }

u16 ui_remote_peer_get(void) { return static_cast<u16>(g_link.peer_node << 8 | g_link.peer_sub); }

u32 ui_remote_state_get(void) {
    return (g_link.connect_pending != 0 ? 1u : 0u) | (g_link.active != 0 ? 2u : 0u) |
           (g_link.begun != 0 ? 4u : 0u);
}
