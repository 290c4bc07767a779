// serial/sci_frame.h: the serial command interface's frame layer and port context: framed,
// checksummed ASCII commands on one serial port (service 4 of the port manager), their replies
// and the output primitives every part of the interface and its outside callers use.
//
// A frame: ident letter, parameter length L as two hex digits, L parameter characters, checksum as
// two hex digits (the two's complement of the 8-bit sum of all characters before it), CR (CR LF
// on output with the CR LF option). A received frame holds at most 180 characters before its CR.
// The prompt is "." without terminator; an error is the frame 'e' "<digit><code as 2 decimals>".
//
// Calls: the PERS task, apart from sci_open and sci_close (the port manager's task) and
// sci_rx_ready (the port's notification), which only post to the PERS task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"
#include "serial/sci_port.h"

constexpr u32 SCI_SERVICE = 4;          // the port manager's service of the interface
constexpr u32 SCI_FRAME_MAX = 180;      // characters of a received frame before its CR
constexpr u32 SCI_SEND_L_MAX = 255;     // parameter characters of a sent frame
constexpr u32 SCI_COMMANDS = 18;        // entries of the command table
constexpr u8 SCI_PROMPT = '.';
constexpr u8 SCI_CR = '\r';
constexpr u8 SCI_LF = '\n';
constexpr u8 SCI_LOADER_ESCAPE = '^';        // between frames: release the port, into the loader
constexpr u8 SCI_TRANSPARENT_ESCAPE = '+';   // transparent mode's default escape character
constexpr u8 SCI_ESCAPE_COUNT = 3;

// Result codes of the dispatcher and the command handlers.
enum : u32 {
    SCI_OK = 0,
    SCI_ERR_UNKNOWN = 1,    // ident not in the table, or the command is not available
    SCI_ERR_CHECKSUM = 2,   // checksum missing or wrong
    SCI_ERR_PARAM = 3,      // bad length or parameter
    SCI_ERR_BUSY = 5,       // refused now: a conflicting operation or the radio is busy
    SCI_ERR_STATE = 6,      // refused in the current state or mode
};

// The port context: one instance from open to close.
struct SciPortContext {
    u8 escape_count;        // 3
    u8 escape_char;         // '+' unless the 't' command chose another
    PortHandle *port;
    u32 port_id;            // the port's device word (below 16)
    char frame[SCI_FRAME_MAX];
    u16 frame_length;       // characters collected; 0 between frames
    u32 start_mode;         // 0 command, 1 transparent, 3 transparent once start-up completed
    u8 transparent;         // 1 while transparent mode is on
    u8 no_escape;           // transparent data without escape detection
    u8 checksum_echo;       // 'f*' on, 'f!' off
    u8 reports;             // 1 at open; function 6 of 'f'
    u8 bracket;             // 'f[' on, 'f]' off: a serial accessory is attached
    u8 crlf;                // CR LF terminator
    u8 normal_operation;    // the radio was in normal operation at open
    // The options read at open (record 0x109 of database 1).
    u8 transparent_allowed; // the 't' command may enter transparent mode
    u8 xon;
    u8 xoff;
    u8 baud_command;
    u8 framing_command;
    u8 baud_transparent;
    u8 framing_transparent;
    u8 progress_reports;
    u8 call_reports_class3;
    u8 text_auto;
    u8 data_switch_a;
    u8 data_switch_b;
    u8 text_plain;
    u16 tx_line_option;
    u8 data_status_auto;
    u8 event_reports;
};

// A command: ident, flag (1: a second prompt after the handler answers 0), L bounds, handler.
using SciHandler = u32 (*)(SciPortContext *context, u16 length, const char *parameters);
struct SciCommandEntry {
    u8 ident;
    u32 flag;
    u32 min_length;
    u32 max_length;
    SciHandler handler;
};

// The port's receive notification: posts sci_receive (port) to the PERS task.
void sci_rx_ready(u32 port);
// Collects received characters into frames and dispatches them (or runs the transparent machine).
void sci_receive(u32 port);
// Command-mode frame assembly of one received character once the interface has started (frames
// end at CR and are dispatched and answered): 1 when the reception pass ends after it.
u32 sci_assemble_char(SciPortContext *context, u8 c);
// One frame without its CR: the result code (0 done; a nonzero one the caller answers).
u32 sci_dispatch_frame(SciPortContext *context, u16 length, const char *frame);

// Output primitives: nothing without a context; frames, prompts and errors nothing while the
// serial data interface is active.
void sci_send_frame(SciPortContext *context, u8 ident, u16 length, const char *parameters);
void sci_send_error_reply(SciPortContext *context, u8 digit, u8 code);
void sci_send_prompt(SciPortContext *context);
void sci_send_terminator(SciPortContext *context);
void sci_write_raw(SciPortContext *context, const void *bytes, u16 count);

SciPortContext *sci_get_context(void);
// 1 while a serial accessory is attached: the interface is open and the accessory announced
// itself with the frame 'f' '[' (and not yet left with 'f' ']'). The air's short data go to it
// raw then; 0 while the interface is closed.
u32 sci_accessory_attached(void);
// 1 with a context, the serial data interface not active, and transparent mode or the reports
// switch off.
u32 sci_reports_enabled(void);
// The two's complement of the 8-bit sum of count characters.
u8 sci_frame_checksum(const char *text, u32 count);

// The PERS task's pre-processing hands it every message (it acts on 0x1C00-0x1FFF, 0x2C00-0x2FFF).
void sci_radio_message_hook(TaskMessage *message);

// The command table, searched in order (first match).
const SciCommandEntry *sci_command_table(void);

// Transparent mode.
void sci_enter_transparent(SciPortContext *context);
u32 sci_cmd_transparent(SciPortContext *context, u16 length, const char *parameters);
void sci_arm_data_path(void);
void sci_rearm_rx(void);
void sci_post_transparent_block(u16 count);
void sci_escape_timer_expired(void);
// The block operation's five callbacks, in order: started, failed, done, aborted, ignored.
struct SciBlockOps {
    void (*started)(void);
    void (*failed)(void);
    void (*done)(void);
    void (*aborted)(void);
    void (*ignored)(void);
};
extern const SciBlockOps sci_block_ops;
constexpr MessageId SCI_MSG_TRANSPARENT_BLOCK = 0x2836;  // 16 bytes, to the PERS task
struct SciBlockCounters {
    u16 started;
    u16 failed;
    u16 aborted;
};
SciBlockCounters sci_block_counters(void);

// What the interface reaches outside serial/, set once by system/ at start. An unset entry does
// nothing (answers 0).
struct SciOps {
    void (*request_shutdown)(void);
    bool (*inhibit_permanent)(void);
    bool (*normal_operation)(void);       // the PERS start mode is 1 or 2
    void (*claim_update)(u32 item, u32 a, u32 b);
    void (*clear_message_pending)(void);  // the message service's pending-reply timer
    // The message service's serial data path (call processing's messages 0x1815..0x1817) and its
    // shared buffer.
    void (*post_transparent)(u8 on);      // 0x1816
    void (*post_vdata_enable)(u8 on);     // 0x1815
    void (*post_vdata_target)(u32 port);  // 0x1817: the shared buffer, its length, the port
    void (*reset_buffer_counters)(void);
    u8 *(*rx_record)(void);               // the shared buffer (SCI_SHARED_BYTES)
    void (*set_buffer_length)(u16 length);
    bool (*serial_session_ready)(void);
    u32 (*network_system_kind)(void);     // 7 when no network is current
    bool (*network_flag)(void);           // the current network's field 0x11541
    bool (*net_mode_one)(void);
    bool (*trunk_link_ready)(void);
    // The serial data interface on the same port (sdi_is_active tells when it runs).
    void (*sdi_dispatch_frame)(u16 length, const char *frame);
    void (*sdi_radio_event)(TaskMessage *message);
    void (*sdi_escape_release)(void);
    // The interface's reports.
    void (*report_radio_event)(TaskMessage *message);
    void (*report_progress)(u8 event, u32 item, u32 value);
    void (*post_state_change)(u32 what, u32 value);
};
void sci_set_ops(const SciOps &ops);
constexpr u32 SCI_SHARED_BYTES = 142;

enum : s32 {
    SCI_EVLOG_SHORT_WRITE = 68,         // a write the port did not take whole (missing, given)
    SCI_EVLOG_LONG_FRAME = 140,         // a frame asked with more than 255 characters (L, ident)
    SCI_EVLOG_BAD_LENGTH_FIELD = 548,   // an 's' or 'a' frame whose length is not hex (ident, 0)
    SCI_EVLOG_OVERLONG_DATA = 15010,    // an 's'/'a' frame whose length cannot fit (L, held)
    SCI_EVLOG_CHECKSUM_ECHO = 15014,    // a wrong checksum taken with the echo switch on (ident, sum)
    SCI_EVLOG_LOADER_ESCAPE = 15015,    // '^' between frames or before start-up (port, started)
    SCI_EVLOG_START_MODE = 15016,       // an impossible start mode: command mode used (mode, 0)
    SCI_EVLOG_TEST_ONLY = 15230,        // a test path outside the test personality (what, 0)
    SCI_EVLOG_TEST_USED = 15231,        // a test path used in the test personality (what, 0)
    SCI_EVLOG_CAPTURE_FAILED = 15232,   // a capture kind's registration failed (kind, on)
};

// For tests: the interface's module state forgotten (no context, not started).
void sci_test_reset(void);
// For tests: context becomes the interface's open context (null: closed).
void sci_set_context_for_tests(SciPortContext *context);
// 1 once the start-up report has been seen.
u32 sci_started(void);
// The escape machine: state (0 data, 1 guard time passed, 2 sequence seen), machine mode word.
u32 sci_escape_state(void);
u32 sci_transparent_mode_word(void);
