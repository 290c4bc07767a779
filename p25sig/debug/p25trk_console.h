// p25sig/debug/p25trk_console.h: the console's trunking and log-filter commands of table B
// besides the link override: the site table listing and its reset (760), the log's class filter
// (703), and the outbound (762) and inbound (763) TSBK logging tables.
//
// 760 without values: "WACN(0x%0x) SYS(0x%0x)" of the home system, then "No Trunked Channels
// available" and code 0 when the table is empty, else a header and one row every 90 ms from a
// timer (the rows are read and sent in the CP task), then a final reply with code 0. One value n
// (16 bits): 0 erases the table ("All Erased"), 1 loads its defaults ("All Default"), 2 clears
// the home system ("Config Erased"), another does nothing. Two values [wacn, sys]: the home
// system ("Config Set"). Three or more: 3.
// 762 / 763 without values: the table's listing; [0] all off, [1] all on; [opcode 0..63, on
// 0..1] one opcode; any other shape 3.
//
// Calls: the CP task (the console's table B); the listing's timer posts to the CP task.
#pragma once
#include "console/cmdarg.h"

constexpr u32 P25TRK_SITES_ID = 231;
constexpr u32 P25TRK_ROW_MS = 90;

void p25trk_sites_console(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
void p25trk_osp_console(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
// 703: the class filter: without values its listing; [0] all off, [1] all on; [class, on 0..1]
// one class, 3 for a class outside 1..13.
void p25trk_filter_console(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
void p25trk_isp_console(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);

// Sends the next row of a listing, or its final reply at the end (the timer's deferred call).
void instr_site_row_print(void *);
