// bluetooth/btcmd.h: the Bluetooth console commands (console command 553, command id 0xC0): a
// test harness that drives the service interface directly, beside the Bluetooth application,
// and answers in text. A line is a keyword and up to two arguments of at most 20 characters:
//
//   start, available, discoverable, scan, stop_scan, list [visible|paired], pair <index>,
//   discover <index>, connect <paired index> [1 HSP|2 SPP|3 HFP|4 BLE], report_at,
//   connect_ble <index>, disconnect <paired index> [profile], unpair <paired index>,
//   unpair_all, notify <0|1>, pincode <text>, bdaddr, spptx <index> <data>,
//   spprx <0|1> <index>, stop
//
// Without a keyword (or with an unknown one) the help text answers. Asynchronous answers (scan
// results, completions) follow the immediate reply as further parts of the same answer; the
// last ends it. Texts are the test station's: they stay as they are.
//
// PINs: a peer's PIN request is answered from the configured PIN table (btpin.h); with no entry
// the request is refused and the pairing answers "BLUETOOTH PAIRING FAILED: Pincode requested".
// The "pincode" command is accepted and ignored. No answer carries a PIN.
//
// The REVO path: the serial command interface posts a 52-byte command record (btcmd_revo_post)
// and gets every answer as a short hexadecimal text through the reply handler the record names:
//   0 u32 command code (0..22), 4 u8 number of arguments (0..2), 5 argument 1 (20 characters
//   and a terminator), 25 argument 2 (likewise), 48 u32 reply handler id (btcmd_revo_register);
//   words big-endian.
// An immediate success answers "%02x00%02x" (command code, 0); other results "%02x%02x%02x"
// (command code, 0 success or 1 failure, report number); a scan result "%02x00%02x,%02x,%s,%s"
// (4, 2, list index, address, name); the local address "0e0000,<address>"; the help "%02xFF%02x,%02x" (last command
// code, 2, 798); a reply without text "%02x%02x%02x" (code, status, final flag). A record with an
// unknown handler id, more than two arguments or an argument without its terminator is recorded
// and dropped. Records run in the PERS task, one at a time with the console's commands (they
// share the harness's state); the handler is called there.
//
// Calls: the PERS task (the instrumentation dispatcher); completions come back there;
// btcmd_revo_post from any task.
#pragma once
#include "console/cmdarg.h"
#include "platform/types.h"

constexpr u32 BTCMD_COMMAND_ID = 0xC0;
constexpr u32 BTCMD_TOKEN_MAX = 20;
constexpr u32 BTCMD_SCAN_MS = 30000;
constexpr u32 BTCMD_DISCOVERABLE_MS = 60000;
constexpr u32 BTCMD_REVO_RECORD_BYTES = 52;
constexpr u32 BTCMD_REVO_ARG1_AT = 5;
constexpr u32 BTCMD_REVO_ARG2_AT = 25;
constexpr u32 BTCMD_REVO_REPLY_AT = 48;
constexpr u32 BTCMD_REVO_HANDLERS = 4;

using BtcmdRevoReplyFn = void (*)(const char *text);

void btcmd_si_handler(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);

// For tests: whether the console has activated the stack.
u32 btcmd_activated(void);

// A reply handler's id (1..BTCMD_REVO_HANDLERS; the same handler keeps its id). More handlers
// than that is fatal (the set is fixed by the build).
u32 btcmd_revo_register(BtcmdRevoReplyFn reply);
void btcmd_revo_post(const u8 record[BTCMD_REVO_RECORD_BYTES]);

enum : s32 {
    BTCMD_EVLOG_REVO_RECORD = 5441,  // a REVO record dropped (handler id, count << 8 | ends)
};
