// location/locrep_textroute.h: the sentence routes' reports: a queue of report texts (optional
// GGA and RMC sentences, then one "$PP25" sentence, location/locrep_text.h) sent one at a time on
// P25 data SAP 48 or to the report server over UDP (location/locrep_udp.h); other units' texts
// received on SAP 48 (polls answered, mode-D and mode-d sentences kept as the reply target, the
// rest handed on as unit positions); and the report server's "$PP," commands.
//
// The server's reply address ("$PP,XQ" and "$PP,LQ") is taken only from the configured report
// server's address; a command from any other sender is carried out but moves no reply.
//
// Calls: the PERS task.
#pragma once
#include "location/gps_fix.h"
#include "serial/report_copy.h"
#include "location/locrep_text.h"
#include "location/locrep_ui.h"
#include "platform/types.h"

struct ByteBuffer;
struct KeyRecord;
struct LocationReportRequest;

// Configuration, database 1 record 0x45.
constexpr u32 LOCREP_FIELD_TEXT_DESTINATION = 0x14519;
constexpr u32 LOCREP_FIELD_TEXT_GGA = 0x1451B;
constexpr u32 LOCREP_FIELD_TEXT_RMC = 0x1451C;
constexpr u32 LOCREP_FIELD_TEXT_LONG = 0x1451D;
constexpr u32 LOCREP_FIELD_TEXT_FORMAT = 0x1451E;
constexpr u32 LOCREP_FIELD_TEXT_MODE_D = 0x14523;
constexpr u32 LOCREP_TEXT_SAP = 48;
constexpr u32 LOCREP_TEXT_QUEUE = 8;
constexpr u32 LOCREP_TEXT_ALIAS_MAX = 66;
constexpr char LOCREP_EMPTY_GGA[] = "$GPGGA,,,,,,0,,,,,,,,*66";
constexpr char LOCREP_EMPTY_RMC[] = "$GPRMC,,V,,,,,,,,,*31";

// Results of a queued report.
enum : u32 {
    LOCREP_TEXT_DELIVERED = 0,
    LOCREP_TEXT_FAILED = 1,
    LOCREP_TEXT_KEY_MISSING = 5,
};

// A unit's report handed on (types: 0 reply target set, 1 "P", 2 "l", 3 "V", 4 other).
struct LocrepUnitReport {
    u32 identity;
    u8 alias_length;
    char alias[LOCREP_TEXT_ALIAS_MAX + 1];
    u32 type;
};

// What the route asks of the radio (wired at start; unset: no unit id, no name, link not ready,
// no data state, no key needed).
struct LocrepTextServices {
    u32 (*own_unit_id)(void);
    // Reports held back: a data access client above priority 7, or the features suspend them.
    u8 (*reports_held)(void);
    u32 (*network_name)(char *out, u32 size);  // the name that counts, terminated; its length
    u8 (*link_ready)(void);                     // P25 trunked services usable now
    s32 (*signal)(void);                        // tenths of a dB
    u8 (*data_status)(u32 *value, u8 *value_set);  // 1 when the data access state can be read
    u32 (*pending_talkgroup)(void);
    u8 (*emergency_active)(void);
    const KeyRecord *(*location_key)(void);     // null: none needed
    void (*unit_report)(const LocrepUnitReport *report, const char *text, u8 flag);
    void (*copy_text)(u32 type, const char *text, u32 length);  // the 0x2C40 copy
};
void locrep_text_set_services(const LocrepTextServices &services);

// Route set-up and tear-down (the routing): read the configuration; udp selects the report server
// over SAP 48. Tear-down completes every queued report with 1.
void locrep_text_route_up(u8 udp);
void locrep_text_route_down(void);
void locrep_text_commands_enable(u8 on);

// Producers.
void locrep_queue_event_report(const LocationReportRequest *request, const GpsFix *fix);
void locrep_queue_position_reply(u32 destination, u8 argument, LocrepUnitAnswerFn done);
void locrep_queue_poll(u32 destination, u32 zero);
// The record the packet-data services' report sender gives with a report: its outcome is told
// once, to on_sent, or to on_failed with a status word whose bit 16 says the location key was
// missing.
struct LocrepSenderRecord {
    void *context;
    void (*on_sent)(void *context);
    void (*on_failed)(void *context, u32 status);
};
constexpr u32 LOCREP_SENDER_KEY_MISSING = 1u << 16;
// The packet-data services' report sender: confirmed, a "V" report (mode 3 with flag, else none);
// unconfirmed, an "A" report with flag, else a "P" report. The record is kept until the outcome.
void locrep_queue_service_report(const LocrepSenderRecord *record, u8 flag, u8 confirmed);
// A unit's report for the packet-data services: an "A" report of mode 1 to destination.
void locrep_queue_unit_report(u32 destination, LocrepUnitAnswerFn done);
constexpr u32 LOCREP_UNIT_LIST_BYTES = 511;  // characters of one list text
// The unit list: each item a kind-4 ("l") sentence to all units with its identity and name,
// followed by its text, gathered into texts of at most LOCREP_UNIT_LIST_BYTES characters. A text
// that more follow has "1" as the second character of its first sentence's field 6 (checksum
// corrected). Each text is one queued report answered with the radio's sub-address; the last one
// carries done. An item whose sentence and text alone do not fit is left out (recorded). The
// number of texts queued.
u32 locrep_send_unit_list(const LocrepUnitItem *items, u32 count, LocrepUnitAnswerFn done);
// Marks the first "$PP25" sentence of text as followed by more (field 6's second character "1")
// and corrects its checksum; false (text unchanged) when that sentence has fewer than seven fields.
bool locrep_mark_more_follows(char *text);
// Finishes the head report with a result (the SAP 48 event, the UDP sender's on_done).
void locrep_queue_complete(u32 result);
u32 locrep_queue_length(void);

// Receiving.
void locrep_receive_text(char *text, u32 source_llid);
void locrep_sap48_receive(ByteBuffer *unit, u32 source_llid, u32 llid, const KeyRecord *key);
void locrep_sap48_event(ByteBuffer *unit, u32 result);
void locrep_receive_command(u32 address, u16 port, ByteBuffer *datagram);
using LocrepModeDListener = void (*)(const char *alias, u32 source_llid);
void locrep_set_mode_d_listener(LocrepModeDListener listener);
LocrepModeDListener locrep_get_mode_d_listener(void);
// The reply address asked by the server's last command, once; false when none.
bool locrep_take_reply_address(u32 *address, u16 *port);

struct LocrepReplyTarget {
    u32 identity;
    u8 sequence;
};
LocrepReplyTarget locrep_reply_target(void);
u8 locrep_reply_counter(void);

// A report's copy for the PERS task (message 0x2C40, serial/report_copy.h: the unit reports
// keep other units' reports, the serial interface reads the radio's own).
static_assert(LOCREP_TEXT_ALIAS_MAX + 1 == LOCREP_COPY_ALIAS_FIELD);
// Sends the copy of length characters of text (at most LOCREP_COPY_TEXT_MAX) to the PERS task.
constexpr u32 LOCREP_COPY_TEXT_MAX = 1024;
void locrep_post_report_copy(const LocrepUnitReport &unit, u8 last, u8 own, const char *text,
                             u32 length);
// The message store's text for the PDU requests of the serial interface (message 0x2C38, the
// layout of 0x2C40): type 2, not the radio's own report, the unit id the radio has on the current network
// (0x1C801). text may be null (no text). A current network that is not known or whose unit id
// cannot be read gives unit id 0 and an event.
constexpr u32 LOCREP_FIELD_OWN_UNIT = 0x1C801;
void locrep_send_store_copy(const char *text);

enum : s32 {
    LOCREP_TEXT_EVLOG_NO_UNIT = 164,       // the SAP 48 receive handler without a data unit
    LOCREP_TEXT_EVLOG_SHORT_COPY = 178,    // a received text copied short (copied, length)
    LOCREP_TEXT_EVLOG_NO_STAR = 357,       // a received NMEA sentence without "*" (source, 0)
    LOCREP_TEXT_EVLOG_QUEUE_FULL = 380,    // a report with the queue full (kind, 0)
    LOCREP_TEXT_EVLOG_NO_LISTENER = 739,   // a mode-d sentence without a listener (identity, 0)
    LOCREP_TEXT_EVLOG_STAR_AT_NAME = 616,  // a received "$PP25*" (source, 0)
    LOCREP_TEXT_EVLOG_FOREIGN_REPLY = 617, // a reply address asked by another sender (address, port)
    LOCREP_TEXT_EVLOG_SHORT_LIST = 239,    // a unit list sentence without field 6 (length, 0)
    LOCREP_TEXT_EVLOG_UNIT_TOO_LONG = 618, // a unit list item that fits no text (item, length)
    LOCREP_TEXT_EVLOG_STORE_NO_UNIT = 619, // a store copy without a unit id (network, known)
};

// For tests: nothing queued, no route, counters at their start.
void locrep_text_reset_for_tests(void);
