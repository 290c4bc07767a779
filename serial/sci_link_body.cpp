// serial/sci_link_body.cpp
#include "serial/sci_link_body.h"

// MINIMAL BODY until the command interface's frame layer is built: the interface is never open.
SciPortContext *sci_get_context(void) { return nullptr; }

// MINIMAL BODY until the command interface's frame layer is built: no port carries the bytes.
void sci_write_raw(SciPortContext *, const u8 *, u16) {}

// MINIMAL BODY until the command interface's frame layer is built: no port carries the terminator.
void sci_send_terminator(SciPortContext *) {}

// MINIMAL BODY until the command interface's frame layer is built: no port carries the frame.
void sci_send_frame(SciPortContext *, u8, u16, const u8 *) {}

// MINIMAL BODY until the command interface's frame layer is built: no port carries the prompt.
void sci_send_prompt(SciPortContext *) {}

// MINIMAL BODY until transparent mode is built: the command is accepted and nothing changes.
int sci_cmd_transparent(SciPortContext *, u32, const u8 *) { return 0; }

// MINIMAL BODY until the dial command is built: the characters of dial kind 0 ('0'-'9', 'A'-'F',
// '-', 'V'); other kinds pass nothing.
u32 sci_check_dial_text(u32 kind, const char *text, u32 length) {
    if (kind != 0 || length == 0) {
        return 0;
    }
    for (u32 i = 0; i < length; ++i) {
        char c = text[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || c == '-' || c == 'V')) {
            return 0;
        }
    }
    return 1;
}

// MINIMAL BODY until the dial command is built: the dial request is dropped.
void sci_post_dial(const char *, u32, u32) {}
