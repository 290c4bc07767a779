// ui/screens/scr_shared.cpp
#include "ui/screens/scr_shared.h"

#include "ui/engine/uimsg_head.h"
#include "ui/screens/home/home_stores.h"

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
