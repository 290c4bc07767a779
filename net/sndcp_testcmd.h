// net/sndcp_testcmd.h: the packet-data convergence layer's test commands, driven from the serial
// command interface's 'w' classes 2 (the built-in test client) and 3 (the trace switches). Both
// keep the interface's port context, to which later answers and trace lines go.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

struct SciPortContext;

// Test client (class 2): sub 00 connect, 01 disconnect, 02 establish (VVAA and an address
// "nnn.nnn.nnn.nnn"), 03 release, 04 send (hex octets). 0 done, 3 bad parameters, 1 while the
// convergence layer's service interface is not there.
u32 sndcp_s1_command(SciPortContext *context, u32 sub, u16 length, const char *text);
// Trace switches (class 3): subs 00 to 05 with a mode digit. Status as above.
u32 sndcp_s2_command(SciPortContext *context, u32 sub, u16 length, const char *text);

// The port context the last test command came from (null before the first).
SciPortContext *sndcp_test_context(void);
