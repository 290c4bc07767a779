// location/nmea.h: the GPS byte stream: split into NMEA sentences and UBX messages by their start
// bytes, NMEA sentences framed, checked (XOR checksum, either case of hex digits) and classified
// (RMC, GGA, GSA of any talker), every good one handed to the fix processing; the one-shot
// forward of a chosen sentence; and the RMC and GGA field parsers.
//
// Limits: a line of more than 127 characters is dropped whole; a field out of range never stops
// a parse: it zeroes its field group and sets the fix's error byte.
//
// Calls: the PERS task (task 11), driven by the GPS port's receive notification.
#pragma once
#include "location/gps_fix.h"
#include "platform/types.h"
#include "runtime/message.h"

struct PortHandle;

constexpr u32 NMEA_LINE_CHARS = 128;

// The stream split: hunts for a start byte ("$" NMEA, 0xB5 UBX), then feeds that handler.
void gps_stream_receive(PortHandle *port);

// NMEA framing.
void nmea_rx_alloc(void);
void nmea_rx_start(void);
// Reads at most available bytes; 1 when the line was finished (accepted or dropped), 0 when more
// bytes are needed or a read failed; 1 at once without a line buffer.
u32 nmea_receive_sentence(PortHandle *port, u16 available);
u32 nmea_checksum_errors(void);

// The talker code of a two-letter talker: "GN" 0, "GP" 1, "GL" 2, any other 1.
u32 nmea_talker_code(const char *talker);

// Field parsers; text starts at the comma after the sentence name.
void nmea_parse_rmc(const char *text, GpsFix *fix);
void nmea_parse_gga(const char *text, GpsFix *fix);
struct NmeaNumber {
    s32 whole;
    s32 fraction;  // four digits: ten-thousandths
};
u32 nmea_parse_number(NmeaNumber *out, const char *text, u8 *error);
// Rewrites a "GN" talker of a stored sentence by the talker mode, adjusting the checksum.
void nmea_rewrite_talker(char *text);

// The sentence forward (messages 0x2407 and 0x2408). The requester registers its callback once
// and sends the id (u32 at 20) instead of an address; an id never registered is dropped and
// recorded.
struct NmeaForwarded {
    u16 length;
    char text[NMEA_LINE_CHARS];
    u8 tag;
};
using NmeaForwardFn = void (*)(const NmeaForwarded *forwarded);
constexpr u32 NMEA_FORWARD_CALLBACKS = 4;
u32 nmea_forward_callback_register(NmeaForwardFn fn);  // 1..4; 0 when full (recorded)
// 0x2407: +9 char[5] address (talker and type, "GPGGA"), +18 u8 tag, +20 u32 callback id.
constexpr u32 NMEA_FORWARD_REQUEST_BYTES = 24;
void nmea_forward_request(const TaskMessage *request);
void nmea_forward_cancel(void);

enum : s32 {
    NMEA_EVLOG_FORWARD_ID = 4601,   // 0x2407 with a callback id nobody registered (id, 0)
    NMEA_EVLOG_FORWARD_FULL = 4602,  // no room for another forward callback (0, 0)
};

// For tests: no line buffer, no request, no handler active, the counter at 0.
void nmea_reset_for_tests(void);
