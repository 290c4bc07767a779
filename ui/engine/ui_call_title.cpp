// ui/engine/ui_call_title.cpp
#include "ui/engine/ui_call_title.h"

// MINIMAL BODY until the call records' title is built: the title is empty.
void ui_call_title_text(char *out, u32 size) {
    if (out != nullptr && size != 0) {
        out[0] = '\0';
    }
}
