// ui/screens/scr_window.cpp: window contexts, screen opening, screen levels, selection marks and
// key words.
#include "ui/screens/scr_window.h"

// MINIMAL BODY until the window contexts are built: no window is made; marks read 0.
PwWindow *scr_window_create(PwWindow *, s16, s16, s16, s16, const UiScreenHead *, u32) { return nullptr; }
PwWindow *scr_window_create_from_template(PwWindow *, const UiScreenHead *, u32) { return nullptr; }
void scr_window_free(PwWindow *) {}
s32 scr_window_destroy(PwWindow *) { return 0; }
s32 scr_close_levels(PwWindow *, u32) { return 0; }
PwWindow *scr_open(PwWindow *, u32, u32, u32, const void *) { return nullptr; }
PwWindow *scr_open_local(PwWindow *, u32, u32) { return nullptr; }
PwWindow *scr_open_for(PwWindow *, u32, u32, u32) { return nullptr; }
UiScreenHead *scr_head(const PwWindow *) { return nullptr; }
void scr_sel_mark_requested(PwWindow *) {}
void scr_sel_take(PwWindow *) {}
u8 scr_sel_find_owner(PwWindow *) { return 0; }
void scr_sel_mark_stale_all(void) {}
s32 scr_sel_release(PwWindow *) { return 0; }
u8 scr_sel_answer(PwWindow *, u16) { return 0; }
s32 scr_sel_awaiting(PwWindow *) { return 0; }
u16 scr_sel_number(PwWindow *) { return 0; }
void scr_sel_set_number(PwWindow *, u16) {}
void scr_clear_window(PwGC *) {}
u32 key_make_word(u32 code, u32 key_class, u32 action) {
    return (code & 0x1FFFFFFu) | ((action & 7u) << 25) | (key_class << 28);
}
