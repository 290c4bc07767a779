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
// Calls: the PERS task (the instrumentation dispatcher); completions come back there.
#pragma once
#include "console/cmdarg.h"
#include "platform/types.h"

constexpr u32 BTCMD_COMMAND_ID = 0xC0;
constexpr u32 BTCMD_TOKEN_MAX = 20;
constexpr u32 BTCMD_SCAN_MS = 30000;
constexpr u32 BTCMD_DISCOVERABLE_MS = 60000;

void btcmd_si_handler(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);

// For tests: whether the console has activated the stack.
u32 btcmd_activated(void);
