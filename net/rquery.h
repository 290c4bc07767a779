// net/rquery.h: remote queries and answers between radios on P25 data SAP 49 under MAKER_MFID.
//
// A data unit is {u8 group (0..2 a query, group + 0x80 its answer), u8 kind, u8 n, n data bytes}
// (words big-endian), sent unconfirmed. The radio answers the queries addressed to it, most of
// them to its controller unit (NV item 35); it also sends the queries a terminal types on the
// serial command interface's command 'b' ("unit,group,kind,n,data") and turns the answers that
// come back into lines "unit,group,kind,<n>a,<text>" for the terminal.
//
// The controller id is written to NV item 35 only when it changes, at most once a minute, and at
// power-down through the deferred writers' flush.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

struct ByteBuffer;
struct KeyRecord;

constexpr u32 RQUERY_SAP = 49;
constexpr u32 RQUERY_NV_ITEM = 35;
constexpr u32 RQUERY_POSITION_BYTES = 29;
constexpr u32 RQUERY_LINE_BYTES = 251;  // up to 250 bytes of text, the count in the last byte

// What the queries need of the location side (wired at start; unset: GPS off, no position).
struct RqueryLocation {
    u8 (*gps_enabled)(void);
    // The current fix as the 29-byte position of answer 0x82/1.
    void (*position)(u8 *out);
    // Starts (first call) or re-times the periodic position: on_position gets each usable fix's
    // 29-byte position in the PERS task, at most once per interval_ms.
    void (*periodic)(u32 interval_ms, void (*on_position)(const u8 *position));
    // The smallest interval the reports allow, in seconds (an interval query of 0 takes it).
    u32 (*min_interval_s)(void);
};
void rquery_set_location(const RqueryLocation &location);

void rquery_sap_open(void);  // closes and reopens the SAP 49 client (every channel change)
void rquery_sap_close(void);
void rquery_receive(ByteBuffer *unit, u32 source_llid, u32 llid, const KeyRecord *key);
void rquery_release(ByteBuffer *unit, u32 result);
void rquery_send_pdu(u32 destination, u8 group, u8 kind, u8 n, const u8 *data);
void rquery_dispatch(u32 source, u8 group, u8 kind, u8 n, const u8 *data);

u32 rquery_controller_id(void);
void rquery_set_controller_id(u32 unit_id);
void rquery_flush(void);  // the power-down flush of NV item 35

void rquery_terminal_start(void);
void rquery_post_line(const u8 *record);  // from the serial command interface: posted to PERS
// One terminal query; false (nothing sent) when the line is invalid.
bool rquery_parse_line(const char *text, u32 length);
void rquery_post_to_terminal(u32 source, u8 group, u8 kind, u32 n, bool text, const u8 *data);
// The terminal text of an answer; false when the answer gives no line.
bool rquery_answer_text(u8 group, u8 kind, u8 n, const u8 *data, char *out, u32 size, u32 *length);

enum : s32 {
    RQUERY_EVLOG_SAP_REFUSED = 12420,  // the SAP 49 client was not registered (0, 0)
    RQUERY_EVLOG_NO_BUFFER = 12421,    // no buffer for a data unit (destination, length)
    RQUERY_EVLOG_SHORT_UNIT = 12422,   // a received unit shorter than its header says (length, n)
};

// For tests.
void rquery_reset_for_tests(void);
