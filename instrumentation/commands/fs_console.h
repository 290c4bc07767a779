// instrumentation/commands/fs_console.h: the file-system commands of the command console: a listing, the
// contents of a file, deleting and allocating files, the free-space and quota report, marking
// the volume for a format at the next start, and damage injection that exercises the start-up
// volume check.
//
// The system-command handlers pass a command's words in and send back the text returned (from
// the checked heap: the caller sends and frees it); answers that come later are sent here as
// console replies (console/console.h) for command id FSCON_CMD_FILES or FSCON_CMD_ERASE.
//
// "cat" sends the file in parts of 80 characters, one every 50 ms: text as it is, or with a mode
// word that begins with "b" 40 bytes as 80 upper-case hexadecimal digits (no mode word: text). A
// line or Ctrl-C typed at the console meanwhile stops it: the last part is FSCON_CAT_STOPPED; a
// file deleted while it is shown ends it with the last part FSCON_CAT_GONE.
// "ls" lists "%8u %s\r\n" (size, name) of the names that begin with a prefix, in pieces of at most
// 340 characters, each written once the console has room for it. "error" kinds, run in the block
// manager's own transaction on volume 6 (the free list must be in its double-indirect mode):
//   0  the last free block drops out of every list (the next start finds it and frees it),
//   1  the first file's first pointer names the first free block (a block used twice),
//   2  the free list's first index pointer becomes 0xFFFF,
//   3  entry 0 of the free list's first index block becomes 0xFFFF;
// kinds 1 to 3 make the next start's volume check fail, stop the system and format the volume at
// the start after; other kinds would change nothing and are refused (status 3).
//
// One of each operation at a time: a command whose request, name or "cat" is still under way is
// refused with the text FSCON_BUSY and status 4 (failed); the one under way goes on.
//
// Calls: fs_console, fscon_erase_command and fs_report from any task after the file system is
// mounted; the later answers are sent from the FILESYSTEM and DATABASE tasks.
#pragma once
#include "platform/types.h"

constexpr u32 FSCON_CMD_FILES = 194;
constexpr u32 FSCON_CMD_ERASE = 193;
constexpr u32 FSCON_CAT_BYTES = 80;      // a text part
constexpr u32 FSCON_CAT_HEX_BYTES = 40;  // a binary part: 80 hexadecimal digits
constexpr u32 FSCON_CAT_PERIOD_MS = 50;
constexpr u32 FSCON_REPORT_BYTES = 400;
constexpr u32 FSCON_ERROR_MIN_FREE = 238;  // the free list is in double-indirect mode from here
constexpr u32 FSCON_ERROR_KIND_LAST = 3;    // kinds 0 to 3 damage the volume; others are refused
inline constexpr char FSCON_BUSY[] = "Error: busy with the previous command";
inline constexpr char FSCON_CAT_GONE[] = "Error: file deleted";  // the file left during "cat"
inline constexpr char FSCON_CAT_STOPPED[] = "(stopped)";  // the last part of an interrupted "cat"

// command: "cat", "rm", "ls", "error", "alloc" or null / "" (the help text); arg1, arg2 its words
// (null when absent). Sets *last to 1 and *status to 0 first; *last 0 means more follows as
// replies. A missing required argument or another command word: status 3 and null.
char *fs_console(const char *command, const char *arg1, const char *arg2, u8 *last, u32 *status);
// Without an argument (or an empty one): the report. "eraseOnMount": marks the volume for a
// format at the next start and answers "will erase on reboot" later (last 0). Else status 3.
char *fscon_erase_command(const char *argument, u8 *last, u32 *status);
// Marks the volume for a format at the next start (recorded as an event) and answers "will erase
// on reboot" later as a reply of command (last 0).
char *fscon_mark_format_for(u32 command, u8 *last, u32 *status);
enum : s32 {
    FSCON_EVLOG_ERASE_ON_MOUNT = 18402,  // a format at the next start was asked for (command, 0)
};
// The free-space and quota report, FSCON_REPORT_BYTES of heap text.
char *fs_report(void);
