// ui/screens/scr_shared.cpp
#include "ui/screens/scr_shared.h"

#include "hooks/evlog.h"

#include "ui/engine/uimsg_head.h"
#include "ui/screens/home/home_stores.h"
#include "ui/engine/uisvc.h"
#include "ui/screens/list_screen.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_layer_ops.h"

namespace {
u8 g_screens_marker = 0;
}  // namespace

u8 scr_marker_get(void) { return g_screens_marker; }
void scr_marker_set(u8 value) { g_screens_marker = value; }

// MINIMAL BODY until the shared screen operations are built: the reply changes nothing.
void scr_option_reply(const TaskMessage *, HomeRecord *) {}
// MINIMAL BODY until the shared screen operations are built: no notice shows.
void scr_result_notice(PwWindow *, u16, u32, u32) {}
// MINIMAL BODY until the shared screen operations are built: the reply changes nothing.
void scr_request_reply(PwWindow *, const TaskMessage *) {}
// MINIMAL BODY until the shared screen operations are built: the list's request is not made.
void scr_list_request_1cac(PwWindow *, u16, u16) {}
// The list kinds' actions of the right soft key: kind 44 takes the current item and closes its
// list view; kind 34 asks for the selection's request 16 and takes the item while the radio is
// at rest, else tells the user it is busy.
void list_kind44_select(PwWindow *window) {
    ListScreen *s = list_screen_of(window);
    if (s == nullptr) {
        return;
    }
    list_client_activate_current(window);
    list_client_close(&s->view);
    ui_post_refresh_once();
}
void list_kind34_select(PwWindow *window) {
    if (ui_radio_state_busy() != 0) {
        ShowTimedNotice(383);
        return;
    }
    scr_request_for_selection(16, 0, 0, 0);
    list_client_activate_current(window);
}

// MINIMAL BODY until the shared screen operations are built: no reposition is pending.
void scr_reposition_commit(void) {}
// MINIMAL BODY until the list variants are built: screen 28 takes nothing from the reply.
void list_on_1caf_screen28(PwWindow *, const TaskMessage *) {}
// The choice screen's state report (0x1CD2 kind 3) keeps the home screen's notice slot 4.
void scr_choice_state(const TaskMessage *message, HomeRecord *) {
    if (uimsg_u8(message, 16) != 0) {
        home_notice_set(4);
    } else {
        home_notice_clear(4);
    }
}

// The icon string of a list item's flags: 0x13 and "/", "0", "t" for bits 0 to 2, then 0x12 and
// "+" for bit 3, always within size bytes with the terminator.
void scr_item_flag_icons(u32 flags, char *buf, u32 size) {
    if (buf == nullptr || size == 0) {
        return;
    }
    buf[0] = '\0';
    char gathered[3] = {};
    u32 n = 0;
    if ((flags & 0x1u) != 0 && size >= 2) {
        gathered[n++] = '/';
    }
    if ((flags & 0x2u) != 0 && n < size - 1) {
        gathered[n++] = '0';
    }
    if ((flags & 0x4u) != 0 && n < size - 1) {
        gathered[n++] = 't';
    }
    u32 at = 0;
    if (n != 0) {
        if (size < 2) {
            evlog_record(SCR_ICONS_EVLOG_NO_ROOM, __builtin_return_address(0), flags, size);
        } else {
            buf[at++] = '\x13';
            u32 k = 0;
            for (; k < n && at + 1 < size; ++k) {
                buf[at++] = gathered[k];
            }
            if (k < n) {
                evlog_record(SCR_ICONS_EVLOG_ENCODE, __builtin_return_address(0), flags, size);
            }
            buf[at] = '\0';
        }
    }
    if ((flags & 0x8u) != 0) {
        if (at + 1 < size) {
            buf[at++] = '\x12';
        }
        if (at + 1 < size) {
            buf[at++] = '+';
        }
        buf[at] = '\0';
    }
}
