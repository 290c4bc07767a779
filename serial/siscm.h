// serial/siscm.h: the serial interface command module: the programming and service protocol of
// the radio on a serial port (client 1 of the port manager). One command per line, in text form
// (a lower-case name and hexadecimal parameter pairs) or byte form (a code byte 0x80 and above
// and raw parameter bytes, CR, DLE, '>' and '^' escaped with DLE), ended by CR; each command is
// answered with an optional reply and the prompt '>'.
//
// Access control: every command but d, ld, p, ar, lp and r of record 0 needs access while the
// radio enforces it, except on the group ports 3 and 4 (the internal programming link). Access
// is a challenge ("ac" line, reply kind 0xA4) and an answer (ar): the 64-bit block of the
// challenge's time and identity words enciphered with the access key. The key is a setting
// (siscm_set_access_key); access lasts until the next answer and ends at siscm_close.
//
// Calls: siscm_open and siscm_close run in the port manager's task (10); reception, the commands
// and the replies run in the FS_CLIENT task (3), one posted call at a time. The queries are for
// tests and the diagnostics, from any task.
#pragma once
#include "platform/types.h"
#include "ports/portmgr.h"

struct PortHandle;
struct SiscmCursor;

constexpr u32 SISCM_RX_BYTES = 520;
constexpr u32 SISCM_TX_BYTES = 1040;
constexpr u32 SISCM_REPLY_DATA_BYTES = 256;
constexpr u32 SISCM_COMMANDS = 30;
constexpr u8 SISCM_CR = 0x0D;
constexpr u8 SISCM_DLE = 0x10;
constexpr u8 SISCM_PROMPT = '>';
constexpr u8 SISCM_LOADER = '^';
constexpr u32 SISCM_ACCESS_KEY_BYTES = 16;
constexpr u32 SISCM_SHUTDOWN_DELAY_MS = 250;  // after a wrong access answer

// Reply kinds.
enum : u8 {
    SISCM_REPLY_DATA_NOSUM = 0xA0,  // data without checksum (a checksum result)
    SISCM_REPLY_DATA = 0xA1,
    SISCM_REPLY_STATUS = 0xA2,
    SISCM_REPLY_STATUS_EXT = 0xA3,
    SISCM_REPLY_CHALLENGE = 0xA4,
};

// Results (the status reply's code).
enum : u32 {
    SISCM_OK = 0,
    SISCM_ERR_UNKNOWN = 1,        // command not in the table
    SISCM_ERR_LINE_SUM = 2,       // wrong line checksum
    SISCM_ERR_SEQUENCE = 3,       // wrong write sequence
    SISCM_ERR_SHORT = 5,          // line too short, odd hexadecimal digits
    SISCM_ERR_OVERFLOW = 6,       // more data than the range holds, source longer
    SISCM_ERR_NOT_OPEN = 7,       // no database is open for writing
    SISCM_ERR_LONG = 8,           // line too long, receive buffer full
    SISCM_ERR_DB_STEP = 10,       // a database step failed, no database
    SISCM_ERR_RANGE = 12,         // bad range, database or speed
    SISCM_ERR_NO_FIELD = 13,
    SISCM_ERR_DB_NUMBER = 14,     // database number above 3
    SISCM_ERR_SOURCE_SHORT = 15,
    SISCM_BACKGROUND = 16,        // the command goes on and ends later
    SISCM_ERR_INVALID = 21,       // written content not valid
    SISCM_ERR_PLATFORM = 22,
    SISCM_ERR_CHECKSUM = 24,
    SISCM_ERR_ACCESS = 25,        // wrong access answer, or none pending
    SISCM_ERR_VA_SLOT = 26,       // voice-announcement slot out of range, or another slot's
    SISCM_ERR_VA_TIMEOUT = 27,    // the DSP did not answer a slot operation
    SISCM_ERR_VA_PROGRAM = 28,    // the DSP refused or failed a slot operation
    SISCM_ERR_VA_OVERRUN = 29,    // voice-announcement data did not fit the transfer
    SISCM_ERR_VA_TRANSFER = 30,   // a failed transfer: busy, none open, no slot storage
    SISCM_ERR_COMMIT = 33,
    SISCM_ERR_LOCKED = 34,
};

// Command codes.
enum : u8 {
    SISCM_CMD_B = 0x80, SISCM_CMD_E = 0x81, SISCM_CMD_A = 0x82, SISCM_CMD_I = 0x83,
    SISCM_CMD_L = 0x84, SISCM_CMD_R = 0x85, SISCM_CMD_RS = 0x87, SISCM_CMD_X = 0x88,
    SISCM_CMD_W = 0x89, SISCM_CMD_D = 0x8A, SISCM_CMD_WS = 0x8B, SISCM_CMD_LD = 0x90,
    SISCM_CMD_P = 0x91, SISCM_CMD_G = 0x93, SISCM_CMD_C = 0x94, SISCM_CMD_TE = 0x97,
    SISCM_CMD_AR = 0x98, SISCM_CMD_LP = 0x99, SISCM_CMD_VARM = 0x9B, SISCM_CMD_VARH = 0x9C,
    SISCM_CMD_VAW = 0x9D, SISCM_CMD_VAC = 0x9E, SISCM_CMD_VAR = 0x9F, SISCM_CMD_VAN = 0xA0,
    SISCM_CMD_VAV = 0xA1, SISCM_CMD_VAF = 0xA2, SISCM_CMD_CS = 0xA3, SISCM_CMD_CRE = 0xA4,
    SISCM_CMD_ST = 0xAF,
};

struct SiscmCommandEntry {
    const char *name;
    u32 code;
    u32 min_length;  // text form, name included
    u32 max_length;
};
extern const SiscmCommandEntry SISCM_COMMAND_TABLE[SISCM_COMMANDS];

// The module's state: one instance while a port is attached.
struct SiscmState {
    PortHandle *port;
    u8 open_port;        // port 3 or 4: no access control
    u8 active;
    u32 pending_result;  // the first nonzero result of the current command
    u8 reply_data[SISCM_REPLY_DATA_BYTES];
    u8 reply_count;
    u8 busy;             // a line is being handled; reception pauses
    u8 reply_sent;
    u8 tx_wait;
    u8 transfer_kind;
    u8 transfer_seq;     // 1..127
    u8 escape_pending;
    u8 byte_form;
    u8 write_seq;        // the expected write sequence number
    u32 rx_length;
    u32 param_count;
    u8 rx[SISCM_RX_BYTES];  // after parsing: the code byte and the parameter bytes
    u8 tx[SISCM_TX_BYTES];
    SiscmCursor *cursor;
};

// Port client operations (service 1).
int siscm_open(PortHandle *handle, u32 service);
void siscm_close(PortHandle *handle);
extern const PortClientOps SISCM_PORT_OPS;

u32 siscm_parse_and_dispatch(SiscmState *state);
// The line's parse alone (no command runs): in place, line becomes the code byte and the
// parameter bytes. 0 and *code, *byte_form, *param_count set; else the status (1, 5 or 8).
u32 siscm_parse_line(u8 *line, u32 length, u8 *code, u8 *byte_form, u32 *param_count);
void siscm_send_reply(SiscmState *state, u8 kind, u32 length, const u8 *data);
void siscm_set_result(u32 code);
void siscm_finish(void);

// Settings, from the start-up wiring (or a test): whether access control is in force and the
// 128-bit access key.
void siscm_set_access_control(bool enforced);
void siscm_set_access_key(const u8 key[SISCM_ACCESS_KEY_BYTES]);
// The lock against database changes (commands cre, cs, l, e), kept across commands.
void siscm_set_locked(bool locked);

// What the module asks of the layers above it, registered by the start-up wiring: a power-down
// (after a '^' on the line and 250 ms after a wrong access answer) and the platform type.
struct SiscmOps {
    void (*request_shutdown)(void);
};
void siscm_set_ops(const SiscmOps &ops);

// The live state, null while no port is attached (tests).
SiscmState *siscm_state(void);
bool siscm_access_granted(void);

// Programming marker (a one-bit state kept as a counter of cleared bits in flash region 1).
// Reads the state (0 or 1), sets it; the remaining changes.
u32 siscm_marker_get(void);
bool siscm_marker_set(u32 state);
u32 siscm_marker_changes_left(void);

// Event lines (aux1, aux2).
enum : s32 {
    SISCM_EVLOG_SHORT_WRITE = 15001,    // a reply write took fewer bytes (written, length)
    SISCM_EVLOG_REPLY_TOO_LONG = 15002, // a reply would overflow the transmit buffer (length, kind)
    SISCM_EVLOG_PIECE_PENDING = 15003,  // a write piece arrived while one was pending (count, 0)
    SISCM_EVLOG_SUM_FAILURES = 15004,   // more than 50 line-checksum failures in a row (count, 0)
};
