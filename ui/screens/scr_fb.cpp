// ui/screens/scr_fb.cpp
#include "ui/screens/scr_fb.h"

// MINIMAL BODY until the framebuffer drivers is built: does nothing.
void fb1_alloc(u16, u16, u16) {}

// MINIMAL BODY until the framebuffer drivers is built: does nothing.
void fb1_free(void) {}

// MINIMAL BODY until the framebuffer drivers is built: answers nothing.
u8 * fb1_buffer(void) { return nullptr; }

// MINIMAL BODY until the framebuffer drivers is built: answers nothing.
u32 fb1_size(void) { return 0; }

// MINIMAL BODY until the framebuffer drivers is built: does nothing.
void fb1_set_flip(u32) {}

// MINIMAL BODY until the framebuffer drivers is built: does nothing.
void fb1_pixel(PwGC *, s32, s32) {}

// MINIMAL BODY until the framebuffer drivers is built: does nothing.
void fb1_pattern(PwGC *, s32, s32, u8) {}

// MINIMAL BODY until the framebuffer drivers is built: does nothing.
void fb1_hline(PwGC *, s32, s32, s32) {}

// MINIMAL BODY until the framebuffer drivers is built: does nothing.
void fb1_vline(PwGC *, s32, s32, s32) {}

// MINIMAL BODY until the framebuffer drivers is built: does nothing.
void fb1_fill(PwGC *, s32, s32, s32, s32) {}

// MINIMAL BODY until the framebuffer drivers is built: does nothing.
void fb4_alloc(u16, u16) {}

// MINIMAL BODY until the framebuffer drivers is built: does nothing.
void fb4_free(void) {}

// MINIMAL BODY until the framebuffer drivers is built: answers nothing.
u8 * fb4_buffer(void) { return nullptr; }

// MINIMAL BODY until the framebuffer drivers is built: answers nothing.
u32 fb4_size(void) { return 0; }

// MINIMAL BODY until the framebuffer drivers is built: does nothing.
void fb4_set_flip(u32) {}

// MINIMAL BODY until the framebuffer drivers is built: does nothing.
void fb4_clear(u8) {}

// MINIMAL BODY until the framebuffer drivers is built: answers nothing.
u8 fb4_color(const FbColour *) { return 0; }

// MINIMAL BODY until the framebuffer drivers is built: does nothing.
void fb4_pixel(PwGC *, s32, s32) {}

// MINIMAL BODY until the framebuffer drivers is built: does nothing.
void fb4_pattern(PwGC *, s32, s32, u8) {}

// MINIMAL BODY until the framebuffer drivers is built: does nothing.
void fb4_hline(PwGC *, s32, s32, s32) {}

// MINIMAL BODY until the framebuffer drivers is built: does nothing.
void fb4_vline(PwGC *, s32, s32, s32) {}

// MINIMAL BODY until the framebuffer drivers is built: does nothing.
void fb4_fill(PwGC *, s32, s32, s32, s32) {}

// MINIMAL BODY until the framebuffer drivers is built: does nothing.
void fb565_alloc(u16, u16) {}

// MINIMAL BODY until the framebuffer drivers is built: does nothing.
void fb565_free(void) {}

// MINIMAL BODY until the framebuffer drivers is built: answers nothing.
u16 * fb565_buffer(void) { return nullptr; }

// MINIMAL BODY until the framebuffer drivers is built: answers nothing.
u32 fb565_size(void) { return 0; }

// MINIMAL BODY until the framebuffer drivers is built: does nothing.
void fb565_set_flip(u32) {}

// MINIMAL BODY until the framebuffer drivers is built: does nothing.
void fb565_clear(u8) {}

// MINIMAL BODY until the framebuffer drivers is built: answers nothing.
u16 fb565_color(const FbColour *) { return 0; }

// MINIMAL BODY until the framebuffer drivers is built: does nothing.
void fb565_pixel(PwGC *, s32, s32) {}

// MINIMAL BODY until the framebuffer drivers is built: does nothing.
void fb565_pattern(PwGC *, s32, s32, u8) {}

// MINIMAL BODY until the framebuffer drivers is built: does nothing.
void fb565_hline(PwGC *, s32, s32, s32) {}

// MINIMAL BODY until the framebuffer drivers is built: does nothing.
void fb565_vline(PwGC *, s32, s32, s32) {}

// MINIMAL BODY until the framebuffer drivers is built: does nothing.
void fb565_fill(PwGC *, s32, s32, s32, s32) {}

// MINIMAL BODY until the framebuffer drivers is built: does nothing.
void scr_fb_select(FbFormat) {}

// MINIMAL BODY until the framebuffer drivers is built: does nothing.
void pw_bitmap_ops_install(void) {}
