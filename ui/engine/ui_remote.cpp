// ui/engine/ui_remote.cpp
#include "ui/engine/ui_remote.h"

// MINIMAL BODY until the remote function switches are built: nothing happens.
void ui_remote_on_result(const TaskMessage *) {}

// MINIMAL BODY until the remote display is built: the display is always drawn locally.
u8 uisvc_remote_display(void) { return 0; }
// MINIMAL BODY until the remote display is built: nothing is recorded.
void uisvc_remote_text(PwGC *, s32, s32, const char *) {}
void uisvc_remote_rect(PwGC *, s32, s32, s32, s32) {}
void uisvc_remote_fill(PwGC *, s32, s32, s32, s32) {}
void uisvc_remote_line(PwGC *, s32, s32, s32, s32) {}
void uisvc_remote_circle(PwGC *, s32, s32, s32) {}
void uisvc_remote_wedge(PwGC *, s32, s32, s32, s32, u32) {}
void uisvc_remote_status_glyph(PwGC *, s32, s32, u32) {}
void uisvc_remote_status_begin(PwGC *) {}

// MINIMAL BODY until the call report is built: the caller is not remembered.
void ui_remote_note_caller(const UiCallRecord *) {}
// MINIMAL BODY until the remote results are built: nothing happens.
void ui_remote_c_result(u32, u32, u8) {}
