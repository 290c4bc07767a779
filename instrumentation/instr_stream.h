// instrumentation/instr_stream.h: small operations the table-B command handlers share: a value
// predicate, one 16-bit word printed on the command console's port (raw, printable or
// hexadecimal), and the CP task's message 0x102C.
//
// Calls: the CP task (table B's handlers).
#pragma once
#include "platform/types.h"

// 1 when value is 1, else 0.
u32 instr_is_one(u32 value);

enum : u32 {
    INSTR_STREAM_RAW = 0,        // the two bytes as they are
    INSTR_STREAM_PRINTABLE = 1,  // 0x20..0x7E and 0x00..0x0D as they are, others "<hh>"
    INSTR_STREAM_HEX = 2,        // "HH " for each byte
};
// Set by the command handler that prints with instr_stream_put_word.
extern u32 instr_stream_mode;
extern u16 instr_stream_word;

// Prints instr_stream_word, high byte first, in instr_stream_mode on the console's port (fetched
// on the first call and kept; the first call in a mode other than raw begins with LF CR). No
// console port: an event and nothing written.
void instr_stream_put_word(void);
// The bytes instr_stream_put_word writes for word in mode (first: its first call); at most 12.
u32 instr_stream_format(u16 word, u32 mode, bool first, u8 out[12]);
// Forgets the kept port and the first call (tests; a console reattached to another port).
void instr_stream_reset(void);

// The location report test's answers, tagged 110. The fix record belongs to the GPS service above
// this layer: its caller hands the fields read here and the operations that end the report.
constexpr u32 INSTR_GPS_REPLY = 110;
struct InstrGpsFix {
    u32 status;  // 1 valid (new), 2 valid (old), other: no data
    u8 error;    // the data was corrupt
    u16 lat_degrees;
    u16 lat_minutes;
    u16 lat_fraction;  // ten-thousandths of a minute
};
struct InstrGpsReportOps {
    void (*release)(void *context);           // the report is given back
    void (*result)(void *context, u32 event);  // the report's job event (0: sent)
    void *context;
};
// Intermediate replies for 110: "GPS data valid (new)", "GPS data valid (old)" or "no GPS data
// available" by the status; then "GPS data was corrupt" when the error flag is set, otherwise for
// status 1 or 2 "latitude: degrees, minutes, decimal" and the three latitude values as integer
// replies. Then the report is released and its job event 0 given.
void instr_gps_report(const InstrGpsFix &fix, const InstrGpsReportOps &ops);
// The report job's completion: the final reply for 110, result 0 when ok is not 0, else 4.
void instr_gps_report_done(u32 ok);

constexpr u32 INSTR_MSG_CP_102C = 0x102C;
void instr_post_cp_102c(void);

// Event lines (aux1, aux2).
enum : s32 {
    INSTR_STREAM_EVLOG_NO_PORT = 18811,  // no console port to print on (word, mode)
};
