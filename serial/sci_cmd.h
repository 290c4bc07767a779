// serial/sci_cmd.h: the serial command interface's command handlers beyond the frame layer's own:
// dial, group, data, block, byte, mode-value and user-data commands (sci_calls.cpp,
// sci_cmd_data.cpp), the function and key commands (sci_cmd_func.cpp), the extended commands and
// the traffic monitor (sci_ext.cpp), and the query and location commands (sci_cmd_query.cpp).
//
// Every handler gets the context, the parameter length L and the parameter text, and answers 0
// done, 1 not available, 3 bad parameter, 5 refused now or 6 refused in this state.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"
#include "serial/sci_frame.h"

u32 sci_cmd_dial(SciPortContext *context, u16 length, const char *parameters);        // 'd'
u32 sci_cmd_group(SciPortContext *context, u16 length, const char *parameters);       // 'g'
u32 sci_cmd_short_data(SciPortContext *context, u16 length, const char *parameters);  // 's'
u32 sci_cmd_long_data(SciPortContext *context, u16 length, const char *parameters);   // 'a'
u32 sci_cmd_block(SciPortContext *context, u16 length, const char *parameters);       // 'z'
u32 sci_cmd_bytes(SciPortContext *context, u16 length, const char *parameters);       // 'b'
u32 sci_cmd_mode_value(SciPortContext *context, u16 length, const char *parameters);  // 'p'
u32 sci_cmd_user_data(SciPortContext *context, u16 length, const char *parameters);   // 'u'
u32 sci_cmd_function(SciPortContext *context, u16 length, const char *parameters);    // 'f'
u32 sci_cmd_key(SciPortContext *context, u16 length, const char *parameters);         // 'v'
u32 sci_cmd_extended(SciPortContext *context, u16 length, const char *parameters);    // 'w'
u32 sci_cmd_query(SciPortContext *context, u16 length, const char *parameters);       // 'q'
u32 sci_cmd_location(SciPortContext *context, u16 length, const char *parameters);    // 'l'

// The radio's messages the commands follow (block transfer status and data, the group request,
// the display flag, the instrumentation query's end), as the interface's message hook hands them.
void sci_cmd_radio_event(SciPortContext *context, const TaskMessage *message);

// The sinks other components register (one each; null removes it).
// 'b': a 251-byte record, the bytes then their count in the last byte.
using SciByteSink = void (*)(const u8 *record);
void sci_set_byte_sink(SciByteSink sink);
// 'p': the mode (0..2) and the decimal value.
using SciModeSink = void (*)(u32 mode, u32 value);
void sci_set_mode_sink(SciModeSink sink);

// The block transfer's channel: the remembered one while the transfer is open, else 20.
constexpr u32 SCI_BLOCK_NO_CHANNEL = 20;
u32 sci_block_channel(void);
u32 sci_block_state(void);  // 0 idle, 1 opening, 2 sending, 3 open

// The traffic monitor's tap on the sink port (port-table index 15): every text written there, as a
// 'w' frame of class 09.
void sci_monitor_tap(const char *text, u32 length);
// Runs of NUL, CR and LF become one NUL; returns the length written (at most max).
u32 sci_squeeze_text(const char *text, u32 length, char *out, u32 max);
// The alert selector's alert code (0xFF: no such selector).
u32 sci_alert_code(u32 selector);
// The key number of 'w' class 6 sub 2 (1..102) as a key index; 0xFF: none.
u32 sci_key_map(u32 number);

// PERS and CP messages the commands post.
constexpr MessageId SCI_MSG_DIAL = 0x282E;           // 200 bytes
constexpr MessageId SCI_MSG_GROUP_ENTRY = 0x1D26;    // 20 bytes
constexpr MessageId SCI_MSG_GROUP_REQUEST = 0x1D27;  // list at 12, value at 16 (from the radio)
constexpr MessageId SCI_MSG_GROUP_ANSWER = 0x1D28;   // u16 result at 12
constexpr MessageId SCI_MSG_BLOCK_OPEN = 0x2833;     // 16 bytes, channel
constexpr MessageId SCI_MSG_BLOCK_SEND = 0x2834;     // 148 bytes
constexpr MessageId SCI_MSG_BLOCK_CLOSE = 0x2835;    // 16 bytes, channel
// The PERS block's radio events carry host-order fields from 8, the UI block's big-endian words
// from 12.
constexpr MessageId SCI_MSG_BLOCK_STATUS = 0x2C08;     // u16 channel at 8, u8 status at 10
constexpr MessageId SCI_MSG_BLOCK_DATA = 0x2C07;       // u16 length at 8, the data from 10
constexpr MessageId SCI_MSG_EMERGENCY_EVENT = 0x1C89;  // word 0: the emergency state's report
constexpr MessageId SCI_MSG_CALL_TYPE_EVENT = 0x1C13;  // word 4: the call type
constexpr MessageId SCI_MSG_BLOCK_DONE = 0x2C1E;       // one byte 0
constexpr MessageId SCI_MSG_AUX_OFF = 0x2832;
constexpr MessageId SCI_MSG_AUX_ON = 0x2831;
constexpr MessageId SCI_MSG_AUX_LEVEL = 0x1CBF;
constexpr MessageId SCI_MSG_FORCED_STATUS = 0x2C0D;
constexpr MessageId SCI_MSG_FORCED_ADDRESS = 0x2C0E;
constexpr MessageId SCI_MSG_CP_TEST = 0x180D;  // CP, 16 bytes
constexpr MessageId SCI_MSG_EMERGENCY_PANEL = 0x1CFA;
constexpr MessageId SCI_MSG_ALERT = 0x1CCF;         // 20 bytes: code, on
constexpr MessageId SCI_MSG_MODE_REQUEST = 0x1C0B;  // 24 bytes
constexpr MessageId SCI_MSG_SWITCH_2838 = 0x2838;
constexpr MessageId SCI_MSG_UI_VALUE = 0x1C5B;  // 24 bytes
constexpr MessageId SCI_MSG_REQUEST_2837 = 0x2837;
constexpr MessageId SCI_MSG_KEY = 0x0400;           // 12 bytes
constexpr MessageId SCI_MSG_DISPLAY = 0x1CDB;       // u32 request at 12
constexpr MessageId SCI_MSG_KEY_INDEX = 0x1D4C;     // 20 bytes
constexpr MessageId SCI_MSG_UI_REQUEST = 0x1CB9;    // 28 bytes
constexpr MessageId SCI_MSG_CP_REPORT = 0x1855;     // CP, 24 bytes
constexpr MessageId SCI_MSG_LOCATION_NOW = 0x2820;  // 16 bytes
constexpr MessageId SCI_MSG_COUNTERS = 0x281D;      // one byte 0
constexpr MessageId SCI_MSG_DISPLAY_DONE = 0x1CDD;  // the display request ends
constexpr MessageId SCI_MSG_QUERY_VALUE = 0x2C0B;   // 11275 (posted by the interface)
constexpr MessageId SCI_MSG_QUERY_END = 0x2C0C;     // 11276 (posted by the interface)

// What the commands reach outside serial/, set once by system/ at start. An unset entry answers
// as the command's service being absent (1, or 6 where the command needs it to be on).
struct SciCommandOps {
    // 'g'
    u16 (*selected_group_list)(void);
    u32 (*group_request)(u16 list, u16 number);  // 1 when the request was taken
    // 's', 'a': the serial data session and the submission of a data request record (type,
    // selector, count, data); false when refused.
    bool (*serial_session_idle)(void);
    u32 (*network_option)(u32 field);  // a field of the current channel's network (0: none)
    bool (*submit_data)(const u8 *record, u32 length);
    // 'f' 0: what keeps the serial data interface from starting (1 busy).
    u32 (*sdi_start_blocked)(void);
    void (*voice_observer)(u32 add);
    bool (*alert_input_20)(void);  // the board has input 20
    void (*vdata_switch)(u32 on);  // the message service's data switch (function 7)
    // 'w'
    // Classes 2 and 3: the packet-data test commands (the test personality only).
    u32 (*packet_test)(SciPortContext *context, u32 cls, u32 sub, u16 length, const char *data);
    bool (*gps_enabled)(void);
    void (*gps_take_over)(void);  // fix timing re-applied, the receiver input taken over
    void (*gps_inject)(const char *sentence, u32 length, u32 type);  // NUL-terminated copy
    void (*clear_record_store)(void);
    void (*bt_revo_post)(const u8 *record);  // 52 bytes; the reply handler id is set by system/
    u32 (*bt_revo_handler)(void (*reply)(const char *text));
    // 'q'
    int (*event_log_records)(void);  // below 0: the log is damaged or not there
    bool (*location_enabled)(void);
    u32 (*network_type)(void);
    u16 (*current_entry)(void);
    u32 (*own_unit_id)(bool *known);
    u32 (*ip_address)(void);
    // 'q' 5: the instrumentation command run for the interface (its replies come back through
    // sci_instr_query_reply).
    void (*instr_run)(const void *parsed);
    // 'l'
    void (*location_call)(u32 operation, u32 mode, u32 number);
};
void sci_set_command_ops(const SciCommandOps &ops);
const SciCommandOps &sci_command_ops(void);

enum : s32 {
    SCI_EVLOG_DIAL_LONG = 535,         // a dial text longer than 180 characters (length, 0)
    SCI_EVLOG_DIAL_CONVERT = 540,      // a dial text that did not convert (result, length)
    SCI_EVLOG_KEY_NO_INDEX = 549,      // a key number without key index (number, 0)
    SCI_EVLOG_GPS_EMPTY = 1339,        // 'w' class 8 without data (sub, 0)
    SCI_EVLOG_QUERY_VALUES = 239,      // an instrumentation reply with more than five values
    SCI_EVLOG_INJECT_REFUSED = 15040,  // an injecting 'w' class outside the test personality
    SCI_EVLOG_INJECT_USED = 15041,     // an injecting 'w' class in the test personality
    SCI_EVLOG_BT_ARGUMENT = 15042,     // a Bluetooth test argument over 20 characters (sub, n)
    SCI_EVLOG_QUERY_TIMEOUT = 15043,   // an instrumentation query without its end (number, 0)
};

// An instrumentation query ('q' code 5) whose final reply has not come within this ends as
// failed ('e' frame, digit 2, code 4) and frees its reply route; a reply after it is dropped.
constexpr u32 SCI_QUERY_TIMEOUT_MS = 5000;

// For tests: the commands' module state forgotten (sinks, block transfer, monitor, query).
// The instrumentation query's console number while one is pending, else 0.
u32 sci_query_pending(void);

void sci_cmd_test_reset(void);
void sci_func_test_reset(void);
