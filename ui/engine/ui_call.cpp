// ui/engine/ui_call.cpp
#include "ui/engine/ui_call.h"

// MINIMAL BODY until the UI call records are built: nothing happens.
void ui_call_on_release(const TaskMessage *) {}
void ui_call_on_event(const TaskMessage *) {}

u8 ui_call_kind_match(u32 kind, u32 b, u32 c, u32 d) {
    switch (kind) {
    case 0: return c == 3 || (c == 2 && b == 3) ? 1 : 0;
    case 1: return c == 2 && b == 1 ? 1 : 0;
    case 2: return c == 2 && d == 1 ? 1 : 0;
    default: return 0;
    }
}

u32 ui_call_code_map(u32 x) { return x == 1 || x == 2 ? x : 0; }
