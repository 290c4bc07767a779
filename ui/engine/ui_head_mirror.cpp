// ui/engine/ui_head_mirror.cpp
#include "ui/engine/ui_head_mirror.h"

// MINIMAL BODY until the head status mirror is built: no message is mirrored.
void ui_head_mirror(const UiMessage *) {}

// MINIMAL BODY until the head status mirror is built: nothing is redrawn.
void ui_head_redraw_full(UiHeadState *, u32, u32, u8) {}

// MINIMAL BODY until the head status mirror is built: nothing is redrawn.
void ui_head_redraw_type1(UiHeadState *) {}

// MINIMAL BODY until the head status mirror is built: nothing is redrawn.
void ui_head_redraw_reduced(UiHeadState *, u32, u32, u8) {}
