// serial/sci_link_body.h: the serial command interface's port context and output primitives as
// the serial data interface uses them, until the interface's own frame layer takes their place.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

struct PortHandle;

// The port context of the serial command interface (one instance while it is open).
struct SciPortContext {
    u8 escape_count;
    u8 escape_char;
    PortHandle *handle;
    u32 port_id;
    char frame[180];
    u16 frame_length;
    u32 start_mode;
    u8 transparent;
    u8 transparent_no_escape;
    u8 checksum_echo;
    u8 reports;
    u8 bracket;
    u8 crlf;
    u8 normal_operation;
};

// The context, or null while the interface is closed.
SciPortContext *sci_get_context(void);
// Bytes to the port unframed (nothing when context is null).
void sci_write_raw(SciPortContext *context, const u8 *bytes, u16 count);
// CR, or CR LF when the option is set.
void sci_send_terminator(SciPortContext *context);
// One frame of the command interface (nothing when context is null or the data interface runs).
void sci_send_frame(SciPortContext *context, u8 ident, u16 length, const u8 *parameters);
// The prompt "." (nothing in transparent mode or while the data interface runs).
void sci_send_prompt(SciPortContext *context);
// The 't' command: enter transparent mode; a result code.
int sci_cmd_transparent(SciPortContext *context, u32 length, const u8 *parameters);
// 1 when text passes the dial check of dial kind.
u32 sci_check_dial_text(u32 kind, const char *text, u32 length);
// Posts a dial request with dial code.
void sci_post_dial(const char *text, u32 length, u32 dial_code);
