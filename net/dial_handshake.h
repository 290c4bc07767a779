// net/dial_handshake.h: the two handshakes a terminal may start before PPP on a data port: an AT
// dial emulation ("AT...D..." answered "CONNECT <rate>\r", any other AT line "OK\r") and the
// direct-cable handshake ("CLIENT" answered "CLIENTSERVER"). While a PPP data client opens on a
// port, every byte it receives is shown to both (and to PPP); the answers are written to the port.
//
// The dial line buffer holds 43 bytes: a line that fills it before its end (CR or LF) gets no
// answer. Every 'A' starts a new line; after a CONNECT the emulation answers nothing more. Every
// 'C' restarts the handshake buffer; "CLIENT" is answered each time it arrives.
//
// Calls: task 10 (the PPP data clients' reception).
#pragma once
#include "platform/types.h"

struct PortHandle;

constexpr u32 ATDIAL_LINE_BYTES = 43;
constexpr u32 CLIENTHS_BYTES = 6;
constexpr u16 ATDIAL_CONNECT_RATE = 4800;

struct AtDialEmulation {
    u8 line[ATDIAL_LINE_BYTES];
    u32 cursor;  // ATDIAL_LINE_BYTES: no line started
    PortHandle *port;
    u16 rate;
    u8 connected;
};

struct ClientHandshake {
    u8 buffer[CLIENTHS_BYTES];
    u32 cursor;
    PortHandle *port;
};

AtDialEmulation *atdial_create(PortHandle *port, u16 rate);
void atdial_destroy(AtDialEmulation **object);
void atdial_feed(AtDialEmulation *object, const u8 *bytes, u32 count);

ClientHandshake *clienths_create(PortHandle *port);
void clienths_destroy(ClientHandshake **object);
void clienths_feed(ClientHandshake *object, const u8 *bytes, u32 count);
