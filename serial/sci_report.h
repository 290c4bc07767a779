// serial/sci_report.h: the serial command interface's unsolicited reports: progress reports
// ('p'), call reports ('r', split into '~' pieces when long), indications ('i'), display ('d'),
// received messages ('s'), query answers ('q') and error frames, made from the radio's messages
// of the blocks 0x1C00-0x1FFF and 0x2C00-0x2FFF while the interface is open; the posts other
// tasks use to have a report sent; the message-send bookkeeping of the text-message service.
//
// Message fields: word n of a UI message (0x1C00-0x1FFF) is the big-endian u32 at 12 + 4n, of a
// PERS message (0x2C00-0x2FFF) the host-order u32 at 8 + 4n; the second call form (0x2C48)
// carries big-endian words, as its senders build it. Reads past a message's own length give 0.
//
// Calls: sci_report_radio_event, sci_send_progress_report, sci_set_indications and
// sci_tx_window_start in the PERS task; the posts (sci_post_*) and the message-send bookkeeping
// from any task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

struct SciPortContext;

// A value left out of a progress report.
constexpr u32 SCI_PROGRESS_NONE = 0xFFFFFFFF;

// Sends a 'p' frame and a prompt: the event code as two hex digits, then a and b in the code's
// format (0x22: a 2 decimal digits, b 2 hex; 0x23: a 2 hex, b 1 hex; 0x26: '0' and a 1 hex, b 1
// hex; 0x2C: a 4 hex; others: a 1 hex, b 3 hex), a or b left out when SCI_PROGRESS_NONE. Only
// with reports enabled, the progress-report switch on and a context.
void sci_send_progress_report(u8 event, u32 a, u32 b);

// A progress report posted from another task (12 bytes).
struct SciProgressRecord {
    u32 event;
    u32 a;
    u32 b;
};
static_assert(sizeof(SciProgressRecord) == 12);
void sci_post_progress_report(const SciProgressRecord *record);

// Progress code 0x35 with a and b, sent in the PERS task only while the traffic monitor is on
// (over-the-air programming posts its progress code and SUFI this way).
constexpr u8 SCI_EVENT_REPORT_CODE = 0x35;
void sci_post_event_report(u32 a, u32 b);

// The message being sent: its total length and value, marked as active until its result comes.
void sci_note_message_length(u32 length, u32 value);
void sci_report_message_result(u32 value);
u32 sci_message_active(void);
struct SciMessageSend {
    u32 length;
    u32 value;
    u32 result;
    u32 results;  // results reported since start
};
SciMessageSend sci_message_send(void);

// Indications posted from other tasks (16 bytes): kind 1..3 and values, sent as 'i' frames
// while the kind's switch is on.
// Kind 1: "02" and word 1's low 16 bits as two hex digits; kind 2: "20", the 16-bit value that
// follows the kind (word 1's high half) as four hex digits and word 2's low 16 bits as two;
// kind 3: "40".
struct SciIndication {
    u32 kind;
    u32 word1;
    u32 word2;
    u32 word3;
};
static_assert(sizeof(SciIndication) == 16);
void sci_post_indication(const SciIndication *record);
void sci_report_indication(const SciIndication *record);

// The byte sink's answer (251 bytes: up to 250 bytes, the count in the last byte), sent as a 'b'
// frame of count parameter bytes and a prompt.
constexpr u32 SCI_BYTES_REPLY_SIZE = 251;
void sci_post_bytes_reply(const u8 *record);

// A note for a UI node (16 bytes): UI message 0x1C17 with a, b and 1 goes to node and sub.
struct SciUiNote {
    u32 a;
    u32 b;
    u8 node;
    u8 sub;
    u8 pad[6];
};
static_assert(sizeof(SciUiNote) == 16);
void sci_post_ui_note(const SciUiNote *note);

// Voice activity, as the audio layer's observer reports it: with the validity word 1 the active
// sources of the mask are listed ('c' bit 13, 's' 12, 'm' 14, 'i' 9, 'e' 5, 't' 3, 's' 1, 'r' 0;
// six letters at most) after the event code 0x38.
struct SciVoiceActivity {
    u32 valid;
    u32 mask;
};
void sci_post_voice_activity(const SciVoiceActivity *record);
void sci_report_voice_activity(const SciVoiceActivity *record);

// Command 'i' (L = 2): two hex digits form the indication mask; 0 done, 3 bad hex.
u32 sci_set_indications(SciPortContext *context, u16 length, const char *parameters);
u8 sci_indication_mask(void);

// The report switches (initial values from the interface's options at open; the 'f' command's
// functions 0, 1 and 'w' class 6 change them).
struct SciReportSwitches {
    u8 progress;        // option 0x10919
    u8 class3;          // option 0x1091A
    u8 event;           // option 0x10931
    u8 auto_status;     // option 0x10930
    u8 address_status;
    u8 rx_message;      // option 0x1091B
    u8 rx_plain;        // option 0x1092B
    u8 voice;
    u8 suppress;        // 'w' class 6: bit 1 'd' kind 1, bit 2 kind 2, bit 3 kind 5, bit 4 kind 4
};
SciReportSwitches &sci_report_switches(void);
// Reads the switches' options (database 1; a closed database leaves them off) and forgets the
// module's report state. Called when the interface opens.
void sci_reports_open(void);

// Text lines (0x2C38, 0x2C40, laid out as serial/report_copy.h gives: the unit id is the request
// number, the type word the kind, the last-part byte the flag) as 'l' frames: NMEA sentences
// (kind 2) one frame per '$', other kinds one frame. A frame waits for room on the port.
constexpr u32 SCI_TEXT_LINES_MAX = 1024;  // a longer text is cut (and recorded)
void sci_report_text_lines(SciPortContext *context, const TaskMessage *record);

// The radio's messages, as the interface's message hook hands them over.
void sci_report_radio_event(SciPortContext *context, const TaskMessage *message);

// The transmit window: while the pending mark is set, stores callback and (re)starts its 20 ms
// timer; at its expiry the callback runs when the radio transmits.
void sci_tx_window_start(void (*callback)(void));
void sci_tx_window_cancel(void);

// The address of the last 'C' address report (0 after an 'I' one).
u32 sci_report_address(void);
// 1 from the radio's call state 2 to 5 until its end (state 0 or 7, or 1 with an end reason).
u32 sci_call_in_progress(void);

// The display item and position mapping of event 0x1D20; 0 where an item has no entry.
u16 sci_display_item(u32 item);
u8 sci_display_position(u32 position);

// What the reports read of the radio, wired at start; a null entry reads as 0.
struct SciReportOps {
    u32 (*trunk_ready)(void);        // P25 trunked services are usable
    u32 (*tx_window_blocked)(void);  // the CP flag that keeps the transmit window's callback back
    u32 (*network_type)(void);       // of the current channel
    // The channel state's two group fields; false when there is no channel state.
    bool (*group_fields)(u16 *first, u16 *second);
    // The data access status; false when there is none.
    bool (*data_status)(struct SciDataReportStatus *status);
    // The name of a data entry (at most 19 characters); its length, 0 for none.
    u32 (*entry_name)(u16 entry, char *name, u32 size);
    u32 (*block_channel)(void);  // the open block transfer's channel, 20 or more when none
    // The radio services' single indication observer (null removes it).
    void (*set_indication_observer)(void (*observer)(const SciIndication *record));
    // A state change of the interface's switches (kind, value), in the PERS task.
    void (*state_change)(u32 kind, u32 value);
    // The message service's records for the received-message report: the received one and the
    // pending one (142 bytes: a ready 's' frame; the state byte follows), null when none; their
    // release; the serial data session is established.
    const u8 *(*received_record)(u8 *state);
    const u8 *(*pending_record)(u8 *state);
    void (*clear_pending)(void);
    void (*clear_received)(void);
    u32 (*serial_session_ready)(void);
};
struct SciDataReportStatus {
    u8 active;
    u8 mode;  // 0 entry, 1 list
    u16 entry;
    u16 list;
};
// The data status report ('p' 0x21: state digit, list key, entry number) and, after an unforced
// one, the data address report ('p' 0x31); forced reports go out whatever the switches say.
void sci_report_data_status(u32 force, u32 kind);
// The received-message report: the received record (state above 3) or else the pending one as
// an unframed 's' frame with its checksum (full, or without the plain-text option) or its text
// alone, then the terminator; the record is released. No prompt.
void sci_report_message(SciPortContext *context, u32 full);
// The same after a call (full clear), with a context in command mode, an established serial
// data session and the received-message switch on; a prompt follows unless plain text is on.
void sci_report_message_after_call(void);
// A switch of the interface changed (kind 0: measurement indications, 1: the 'i' mask's bit 3;
// 2 and 3: the clear command's); posted to the PERS task and handed to the state observer.
void sci_post_state_change(u32 kind, u32 value);
void sci_report_data_address(u32 force);
void sci_report_set_ops(const SciReportOps *ops);

// Event lines.
enum : s32 {
    SCI_EVLOG_DISPLAY_ITEM = 985,     // a display item without entry (item, 0)
    SCI_EVLOG_CALL_FORM = 1039,       // a first-form call report with another form word (form, 0)
    SCI_EVLOG_SHORT_P = 3205,         // a short message too long for its 'p' frame (length, 0)
    SCI_EVLOG_SHORT_R = 3253,         // a short message too long for its 'r' frame (length, 0)
    SCI_EVLOG_REPORT_CUT = 15060,     // a call report cut to the continuation buffer (length, 0)
    SCI_EVLOG_LONG_BUSY = 15061,      // a long report while the previous one is still going out
    SCI_EVLOG_TEXT_BUSY = 15062,      // text lines while earlier ones still wait (kind, length)
    SCI_EVLOG_TEXT_CUT = 15063,       // a text longer than the lines' buffer (length, 0)
    SCI_EVLOG_MESSAGE_BAD = 15064,    // a message record that is not a ready 's' frame (state, 0)
    SCI_EVLOG_TEXT_SHORT = 15065,     // text lines shorter than their fixed part (id, length)
};

// For tests: the module's state forgotten, switches off.
void sci_reports_reset_for_tests(void);
