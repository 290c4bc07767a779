// net/datasvc.cpp
#include "net/datasvc.h"

#include "net/rquery.h"

namespace {
u16 g_next_reference = 1;
}

// MINIMAL BODY until the data services are built: nothing is loaded.
void datasvc_init(void) {
    g_next_reference = 1;
    rquery_terminal_start();  // the terminal's remote queries (command 'b')
}

// MINIMAL BODY until the data services are built: references count up from 1, skipping 0.
u16 datasvc_new_reference(const u8 *, u32, u32, u32, u32, u16) {
    const u16 r = g_next_reference++;
    if (g_next_reference == 0) {
        g_next_reference = 1;
    }
    return r;
}

// MINIMAL BODY until the data services are built: the requests are taken and nothing happens.
void datasvc_on_1d67(TaskMessage *) {}
void datasvc_on_1d7d(void) {}
