// ui/engine/uisvc_draw_mirror.h: display mirroring by drawing commands. When the remote head
// reports a colour display, the main unit stops drawing its screens itself: the screens' drawing
// routines (ui/screens/scr_draw.h) ask uisvc_draw_mirror_active before every operation and, while
// it answers 1, describe the operation in a drawing command 0x1D79 instead; a group of single
// characters drawn in one go (the status bar's icons) goes as one text list 0x1D7B. Both go to
// the PERS task, which carries them to the remote head.
//
// Positions are display coordinates: the context's origin is added to the x and y given and the
// low 16 bits of the sum are kept. Every command carries the context's clip bounds and its pen
// (red, green, blue); a text carries the font code (the context's font slot 1..12, else 0).
//
// 0x1D79 (144 bytes): u32 op at 12; s16 clip x, y, width, height at 16..22; s16 a, b, c, d at
// 24..30; colour at 32..34; u32 font code at 36; u8 text length at 40; the text at 41 (100 bytes
// and a terminator). 0x1D7B (344 bytes): the 12-byte head, then the list: s16 clip x, y, width,
// height; u8 count at 8; items of 16 bytes from 12: u32 font code, red, green, blue, reserved,
// s16 x, s16 y, u32 character.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

struct PwGC;

constexpr MessageId UIMSG_DRAW_COMMAND = 0x1D79;
constexpr MessageId UIMSG_DRAW_TEXT_LIST = 0x1D7B;
constexpr u32 UIMSG_DRAW_COMMAND_BYTES = 144;
constexpr u32 UIMSG_DRAW_TEXT_LIST_BYTES = 344;
constexpr u32 UISVC_TEXT_LIST_BYTES = 332;
constexpr u32 UISVC_TEXT_LIST_ITEMS = 20;
constexpr u32 UIMSG_DRAW_TEXT_MAX = 100;  // text bytes of one command, the terminator apart

enum : u32 {
    UIMSG_DRAW_OP_BEGIN = 0,
    UIMSG_DRAW_OP_END = 1,
    UIMSG_DRAW_OP_TEXT = 2,
    UIMSG_DRAW_OP_RECT = 3,
    UIMSG_DRAW_OP_LINE = 6,
    UIMSG_DRAW_OP_FILL = 7,
    UIMSG_DRAW_OP_CIRCLE = 8,
    UIMSG_DRAW_OP_TRIANGLE = 10,
};

enum : s32 {
    UISVC_TEXT_LIST_EVLOG_NO_LIST = 479,     // an item added before any start
    UISVC_TEXT_LIST_EVLOG_FULL = 497,        // a 21st item: dropped
    UISVC_TEXT_LIST_EVLOG_SEND_NO_LIST = 509,  // a send before any start
};

// Set when a 0x1CB2 reports a colour display; never cleared while the engine runs.
void uisvc_draw_mirror_enable(void);
u8 uisvc_draw_mirror_active(void);

// The builders: each sends one 0x1D79.
void uimsg_draw_begin(void);
void uimsg_draw_end(void);
void uimsg_draw_text(const PwGC *gc, s32 x, s32 y, const char *utf8);
void uimsg_draw_rect(const PwGC *gc, s32 x, s32 y, s32 width, s32 height);
void uimsg_draw_line(const PwGC *gc, s32 x0, s32 y0, s32 x1, s32 y1);
void uimsg_fill_rect(const PwGC *gc, s32 x, s32 y, s32 width, s32 height);
void uimsg_draw_circle(const PwGC *gc, s32 x, s32 y, s32 radius);
// size horizontal lines, line i from (x, y + i) to (x + i / 2, y + i) for direction 0 or to
// (x - i / 2, y + i) for direction 1.
void uimsg_draw_triangle(const PwGC *gc, s32 x, s32 y, s32 size, u32 direction);

// The text list: start (allocated at the first start, then reused; the context's clip bounds),
// add one character, send (nothing when empty; the items stay until the next start).
void uisvc_text_list_start(const PwGC *gc);
void uisvc_text_list_add(const PwGC *gc, s32 x, s32 y, u32 character);
void uisvc_text_list_send(void);
