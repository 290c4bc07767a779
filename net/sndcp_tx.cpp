// net/sndcp_tx.cpp
#include "net/sndcp_tx.h"

namespace {
u16 g_clear_port = SNDCP_CLEAR_PORT_AT_START;
}  // namespace

// MINIMAL BODY until SNDCP user-data transmission is built: the port is stored and nothing
// reads it yet.
void sndcp_set_clear_port(u16 port) { g_clear_port = port; }

// MINIMAL BODY until SNDCP user-data transmission is built: nothing is ever sent or queued.
bool sndcp_tx_busy(void) { return false; }

// MINIMAL BODY until SNDCP user-data transmission is built: the transmit slot is never used.
bool sndcp_llc_outstanding(void) { return false; }
