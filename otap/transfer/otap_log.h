// otap/transfer/otap_log.h: the OTAP log, a text log of what over-the-air programming did
// (registration, bearers, transfers, manifests, activations) with a one-line trace of every PDU
// sent ("Tx: ") or received ("Rx: ").
//
// Files: "ru/l/system" the text, one line per record (at most 127 characters and a newline);
// "ru/l/level" a 4-byte big-endian threshold. A line of level L is written when L >= the
// threshold: 0 all events, 1 normal, 2 critical, 3 nothing (the default, also when the level
// file is missing; stored values above 3 read as 3).
// The text is kept in two files of OTAP_LOG_FILE_BYTES each: when a line would take "system"
// past that size it becomes "system.1" (the older "system.1" is deleted) and a new "system"
// starts, so the log never holds more than twice that size.
//
// Calls: otap_log_start, otap_log_stop and otap_log_set_level from the FS_CLIENT task; the
// printing operations from any task but FILESYSTEM and DATABASE (a line waits until the
// FILESYSTEM task has written it).
#pragma once
#include <cstdarg>

#include "platform/types.h"

struct OtapBuffer;
struct OtapLog;

constexpr u32 OTAP_LOG_LINE_BYTES = 128;  // 127 characters and the newline
constexpr u32 OTAP_LOG_FILE_BYTES = 32768;
constexpr u32 OTAP_LOG_LEVEL_ALL = 0;
constexpr u32 OTAP_LOG_LEVEL_NORMAL = 1;
constexpr u32 OTAP_LOG_LEVEL_CRITICAL = 2;
constexpr u32 OTAP_LOG_LEVEL_NONE = 3;
inline constexpr char OTAP_LOG_SYSTEM[] = "system";
inline constexpr char OTAP_LOG_LEVEL_FILE[] = "level";

// Event lines (aux1, aux2).
enum : s32 {
    OTAP_LOG_EVLOG_FORMAT = 4011,  // a line could not be formatted (0, 0)
    OTAP_LOG_EVLOG_PREFIX = 4012,  // a trace prefix above 127 characters (length, 0)
};

void otap_log_start(void);
void otap_log_stop(void);
void otap_log_print(u32 level, const char *format, ...) __attribute__((format(printf, 2, 3)));
void otap_log_datagram(u32 level, const char *prefix, const OtapBuffer *datagram);
void otap_log_set_level(u32 level);
u32 otap_log_level(void);

// The file-level operations under the ones above.
OtapLog *otap_log_open(const char *name, u32 threshold);  // none when the file cannot be opened
void otap_log_close(OtapLog *log);
void otap_log_write(OtapLog *log, u32 level, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
void otap_log_vwrite(OtapLog *log, u32 level, const char *format, va_list arguments);
