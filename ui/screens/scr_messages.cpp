// ui/screens/scr_messages.cpp
#include "ui/screens/scr_messages.h"

#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_manager.h"

namespace {
constexpr u32 PENDING_NOTICES = 6;
constexpr u32 TEXT_HEAD_STATE = 0x365;
struct PendingNotices {
    u32 text[PENDING_NOTICES];
    u32 count;
};
PendingNotices g_notices;
}  // namespace

void scr_on_head_state_word(u32 word) {
    if (word != 1) {
        return;
    }
    for (u32 i = 0; i < g_notices.count; ++i) {
        if (g_notices.text[i] == TEXT_HEAD_STATE) {
            return;  // queued already
        }
    }
    if (g_notices.count == PENDING_NOTICES) {
        return;
    }
    g_notices.text[g_notices.count++] = TEXT_HEAD_STATE;
    if (scr_active_screen_id() != SCR_NOTICE) {
        ShowTimedNotice(scr_pending_notice_take());
    }
}

u32 scr_pending_notice_take(void) {
    if (g_notices.count == 0) {
        return 0;
    }
    const u32 text = g_notices.text[0];
    for (u32 i = 1; i < g_notices.count; ++i) {
        g_notices.text[i - 1] = g_notices.text[i];
    }
    --g_notices.count;
    return text;
}

// Nothing in this radio sets the screens' selector notice flag: the refusal beep is used.
u32 scr_selector_notice_enabled(void) { return 0; }
