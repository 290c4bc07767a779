// ui/screens/scr_entry.cpp
#include "ui/screens/scr_entry.h"

#include "board/platform_table.h"
#include "runtime/task.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uisvc_selection.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_window.h"

namespace {
u16 g_home_entry_id;
}

u16 scr_home_entry_id_get(void) { return g_home_entry_id; }
void scr_home_entry_id_set(u16 screen_id) { g_home_entry_id = screen_id; }

u32 scr_entry_dial_kind(u32 screen_id) {
    if ((screen_id >= 129 && screen_id <= 133) || screen_id == 181) {
        return 1;
    }
    if (screen_id == 134 || screen_id == 210) {
        return 2;
    }
    return screen_id == 208 ? 3 : 0;
}

void scr_entry_announce(u16 screen_id) {
    const u32 kind = scr_entry_dial_kind(screen_id);
    if (kind == 0) {
        return;
    }
    UiMessageBuf<24> m(SCR_MSG_ENTRY_ANNOUNCE);
    m.address(board_local_platform(), board_local_sub_id(), board_local_platform(),
              board_local_sub_id());
    m.put16(12, static_cast<u16>(uisvc_head_selection()));
    m.put32(16, kind);
    m.put8(20, 0);
    msg_send_copy(TASK_PERS, m.msg());
}

// MINIMAL BODY until the dialling entries are built: none opens (the plain digit entry has no
// picture and no key that leads back), so the screen shown stays as it is and scr_open records it.
PwWindow *scr_dial132_open(PwWindow *, u32, u32, u32) { return nullptr; }
PwWindow *scr_dial133_open(PwWindow *, u32, u32, u32) { return nullptr; }
PwWindow *scr_dial134_open(PwWindow *, u32, u32, u32) { return nullptr; }
PwWindow *scr_entry135_open(PwWindow *, u32, u32, u32) { return nullptr; }
// MINIMAL BODY until the entry screens of kind 6 are built: none opens, as above.
PwWindow *scr_entry_open(PwWindow *, u32, u32, u32) { return nullptr; }

// MINIMAL BODY until the digit entry screen is built: the flag is not kept.
void scr_set_digit_released(u8) {}
// MINIMAL BODY until the digit entry screens are built: the plain digit entry of screen 134,
// started by the key.
void scr_dial134_open_from_home(PwWindow *home, u32 word) {
    const UiScreenHead *head = scr_record(home);
    scr_open_for(home, 134, word | 0x80000000u, head != nullptr ? head->node : 0);
}
// MINIMAL BODY until the digit entry screens are built: no notice shows.
void scr_dial_kind_notice(u32) {}
// MINIMAL BODY until the digit entry screens are built: no notice shows.
void scr_dial_state_notice(const TaskMessage *, HomeRecord *) {}
// MINIMAL BODY until the digit entry screens are built: no notice shows.
void scr_dial_result_notice(const TaskMessage *) {}

// MINIMAL BODY until the entry screens' close is built: nothing is open to close.
void scr_entry_close_current(void) {}
// MINIMAL BODY until the dialling entries are built: the dial check refuses (no dial screen opens).
u32 scr_dial_check(u32) { return 0; }
