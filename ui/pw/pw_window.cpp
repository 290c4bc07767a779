// ui/pw/pw_window.cpp: the display, the window tree, visible regions, focus and events.
#include "ui/pw/pw_window.h"

// MINIMAL BODY until the window module is built: windows are recorded, nothing is computed.
void pw_init(void) {}
PwDisplay * pw_display_init(s16 a0, s16 a1, const PwDisplayDriver * a2, PwDisplay * a3) { (void)a0; (void)a1; (void)a2; return a3; }
void IPw_RootWindowCreate(PwDisplay *, s16, s16) {}
s32 pw_display_open(PwDisplay *) { return 0; }
void pw_display_refresh(PwDisplay *) {}
void pw_display_shutdown(PwDisplay *) {}
void pw_display_update(PwDisplay *, const PwRect *, const PwRect *) {}
PwWindow * pw_window_init(PwDisplay * a0, PwWindow * a1) { (void)a0; return a1; }
PwWindow * pw_window_create(PwWindow * a0, s16 a1, s16 a2, s16 a3, s16 a4, PwWindow * a5) { (void)a0; (void)a1; (void)a2; (void)a3; (void)a4; return a5; }
void pw_window_map(PwWindow *) {}
void Pw_WindowUnmap(PwWindow *) {}
void pw_window_destroy(PwWindow *) {}
void pw_window_raise(PwWindow *) {}
void pw_window_place_before(PwWindow *, PwWindow *) {}
void pw_window_redraw(PwWindow *) {}
void pw_window_update_gcs(PwWindow *, const PwRect *, u32) {}
void _WindowUpdateClipRegion(PwWindow *) {}
void pw_window_update_siblings_behind(PwWindow *) {}
void pw_window_repaint_siblings_behind(PwWindow *, const PwRect *) {}
void pw_window_clear_mapped_descendants(PwWindow *) {}
void pw_window_clear_descendant_clips(PwWindow *) {}
void pw_display_forget_window(PwWindow *) {}
s32 _WindowCreateGC(PwWindow *, const PwRect *, PwGC *) { return 0; }
s32 pw_create_gc(PwWindow *, const PwRect *, PwGC *) { return 0; }
void pw_release_gc(PwGC *) {}
s32 pw_window_paint(PwWindow *, PwGC *) { return 0; }
s32 pw_window_set_focus(PwWindow *) { return 0; }
s32 pw_window_release_focus(PwWindow *) { return 0; }
s32 pw_deliver_key(PwDisplay *, u32) { return 0; }
s32 pw_deliver_key_release(PwDisplay *, u32) { return 0; }
s32 pw_deliver_message(PwDisplay *, const UiMessage *) { return 0; }
s32 pw_window_bubble_key(PwWindow *, u32) { return 0; }
s32 pw_window_bubble_key_release(PwWindow *, u32) { return 0; }
s32 pw_window_bubble_message(PwWindow *, const UiMessage *) { return 0; }
s32 pw_window_send_user_event(PwWindow *, u32, u32) { return 0; }
void pw_window_notify_focus_in(PwWindow *) {}
void pw_window_notify_focus_out(PwWindow *) {}
void pw_window_notify_mapped(PwWindow *) {}
void pw_window_notify_unmapped(PwWindow *) {}
void pw_window_notify_unlinked(PwWindow *) {}
void pw_window_notify_destroy(PwWindow *) {}
void pw_window_destroy_notify_tree(PwWindow *) {}
