// serial/sci_link_rep_body.h: the frame layer's operations that the unsolicited reports and the
// diagnostic lines use: the port context, framed and raw writes, the prompt, the error reply and
// the switches that gate reports.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

struct SciPortContext;
struct PortHandle;

// The context, or null while the interface is closed.
SciPortContext *sci_get_context(void);
// One frame: ident, L as two upper-case hex digits, the parameters, the checksum, the terminator.
void sci_send_frame(SciPortContext *context, char ident, u16 length, const char *parameters);
// The prompt ".".
void sci_send_prompt(SciPortContext *context);
// The error frame 'e': the originator digit and the code as two decimal digits.
void sci_send_error_reply(SciPortContext *context, u8 digit, u8 code);
// Bytes written unframed (nothing when the context is null).
void sci_write_raw(SciPortContext *context, const u8 *bytes, u16 count);
// 1 when a context exists, the data interface is not active and transparent mode does not hold
// reports back.
u32 sci_reports_enabled(void);
// 1 while the traffic monitor is on.
u32 sci_monitor_on(void);
// The port the context serves (null when none).
PortHandle *sci_context_port(SciPortContext *context);

// For tests: a context whose bytes go to sink (null: the context is closed) and the traffic
// monitor switch.
void sci_link_rep_open_for_tests(void (*sink)(const u8 *bytes, u32 count));
void sci_link_rep_set_monitor_for_tests(u32 on);
