// ui/engine/ui_remote.h: the remote function switches.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

void ui_remote_on_result(const TaskMessage *msg);

struct PwGC;
// The remote display (the screens hand their drawing to the radio side while it is set; once
// set it stays set) and its drawing operations, each with the context's clip bounds, the absolute
// position and the pen.
u8 uisvc_remote_display(void);
void uisvc_remote_text(PwGC *gc, s32 x, s32 y, const char *utf8);
void uisvc_remote_rect(PwGC *gc, s32 x, s32 y, s32 width, s32 height);
void uisvc_remote_fill(PwGC *gc, s32 x, s32 y, s32 width, s32 height);
void uisvc_remote_line(PwGC *gc, s32 x0, s32 y0, s32 x1, s32 y1);
void uisvc_remote_circle(PwGC *gc, s32 cx, s32 cy, s32 r);
void uisvc_remote_wedge(PwGC *gc, s32 x, s32 y, s32 width, s32 height, u32 variant);
void uisvc_remote_status_glyph(PwGC *gc, s32 x, s32 y, u32 code);
void uisvc_remote_status_begin(PwGC *gc);
// The text report to the radio side: one character of an icon font (0x1CDE) or a text (0x1CDF)
// with its font index and absolute position; and whether a remote screen has been begun.
void ui_remote_send_item(u32 font, u32 code, s32 x, s32 y);
void ui_remote_send_text(u32 font, const char *utf8, s32 x, s32 y);
u8 ui_remote_screen_begun_get(void);

struct UiCallRecord;
// Remembers the calling party of an incoming call for the call report.
void ui_remote_note_caller(const UiCallRecord *record);
// A control head's remote result (0x1D42): word 12, word 16 and the head.
void ui_remote_c_result(u32 a, u32 b, u8 head);
