// platform/diag.h: the diagnostic stream, the one way firmware text reaches whoever watches the
// board (the host's standard error stream in this build). The firmware writes finished text:
// the fatal path's "fatal: ..." line, the trap line, a broken list's check text, the IP stack's
// messages. Records the system keeps go to the event log and the crash record, never here.
//
// Calls: any context, a trap handler and the fatal path with interrupts masked included: it takes
// no lock, allocates nothing and returns once the text is written.
#pragma once

// Writes the terminated text as it is (no line feed added), unbuffered. Null writes nothing.
void diag_write(const char *text);
