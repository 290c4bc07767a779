// net/sndcp_testcmd.h: the packet-data convergence layer's test commands, driven from the serial
// command interface's 'w' classes 2 (the built-in test client) and 3 (the trace switches). Both
// keep the interface's port context, to which later answers and trace lines go: the test
// client's answers begin with "S1:", trace lines with "S2:".
//
// Calls: the PERS task (which also runs the serial command interface).
#pragma once
#include "platform/types.h"

struct SciPortContext;

// Test client (class 2): sub 00 connect, 01 disconnect, 02 establish (VVAA and an address
// "nnn.nnn.nnn.nnn"), 03 release, 04 send (hex octets). 0 done, 3 bad parameters (also a version
// selector other than 00 or 01, and an establish, release or send before the client is
// connected).
u32 sndcp_s1_command(SciPortContext *context, u32 sub, u16 length, const char *text);
// Trace switches (class 3): subs 00 to 05 with a mode digit. Status as above.
u32 sndcp_s2_command(SciPortContext *context, u32 sub, u16 length, const char *text);

// The port context the last test command came from (null before the first).
SciPortContext *sndcp_test_context(void);

// How the answers reach the port: the serial command interface's raw write, prompt and
// terminator (filled by the wiring). Without them nothing is written.
struct SndcpTestPortOps {
    void (*write_raw)(SciPortContext *context, const void *bytes, u16 count);
    void (*prompt)(SciPortContext *context);
    void (*terminator)(SciPortContext *context);
};
void sndcp_testcmd_set_port_ops(const SndcpTestPortOps *ops);

// The longest piece written to the port at once.
constexpr u16 SNDCP_TEST_PIECE_MAX = 340;
