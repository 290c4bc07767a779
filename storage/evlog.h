// storage/evlog.h: the event log, the system-wide record of failed preconditions and noteworthy
// events, kept in flash region 4 and exported as one JSON array with one object per line.
//
// Its three recording calls are hooks (hooks/evlog.h) that every layer may call. A record
// reserves room in a small staging ring under the scheduler lock, copies at most 64 bytes and
// asks the DATABASE task's flash worker to write it. A record made before
// evlog_open, while the log is disabled, with the ring full or with the region full is dropped.
//
// Flash layout (region 4, written from byte 0 to the end, never reused in a circle until erased):
// records of [type u8, length u8, fields...], big-endian. A record goes out in three steps: its
// type and length with bit 5 of the type set (bits 7 and 6 are commit bits, cleared first and
// last), then the rest of its bytes, then its type byte once more with bit 5 cleared (the seal).
// So the type byte reads 0xFF for no record; 0x40..0xFE for a record whose first two bytes were
// being written when the power went (its length unknown: a walk steps over 4 bytes); 0x20..0x3F
// for a record whose type and length are complete but whose other bytes may not be (a walk steps
// over its length); below 0x20 for a whole record. Readers (the count, the export, the end scan)
// show whole records only, so a power cut or a restart in the middle of an append leaves the
// whole record or none. A record never begins in the last byte of an erase block: that byte
// stays 0xFF and the next record starts at the next block.
//
// Staging ring: EvlogState lives in the data of the RAM client "eventJournal"
// (runtime/persist.h), so records staged and not yet written survive a restart; evlog_open keeps
// them when the state's header is plausible.
//
// Calls: evlog_record, evlog_record_full, evlog_record_text and evlog_set_clock_ref from anywhere
// but an ISR; evlog_open once, from the DATABASE task's init hook; evlog_erase from a task (it
// erases synchronously, about 0.8 s of flash time, and waits for a record being written);
// evlog_count_records and evlog_format_json from any task (they read flash in the caller).
#pragma once
#include "hooks/evlog.h"
#include "platform/types.h"
#include "runtime/persist.h"

constexpr u32 EVLOG_HEADER_MAGIC = 0x835013a3;
constexpr u32 EVLOG_HEADER_BYTES = 8;
constexpr u32 EVLOG_RECORD_MAX = 255;        // bytes of one record
constexpr u32 EVLOG_TRACE_MAX = 9;           // back-trace addresses of an event record
constexpr u32 EVLOG_VERSION_TEXT_MAX = 31;   // characters of a version record's text
constexpr u32 EVLOG_TEXT_MAX = 251;          // characters of a text record
constexpr const char *EVLOG_VERSION_PREFIX = "HXR4F_A00_";
constexpr u32 EVLOG_STATE_HEADER_BYTES = 20;

enum : u8 {
    EVLOG_TYPE_HEADER = 1,       // 8 bytes: 0, 0, magic
    EVLOG_TYPE_VERSION = 2,      // 6 + text: 0, 0, boot word, text
    EVLOG_TYPE_RESERVED_3 = 3,   // never written; counting stops at it (EVLOG_COUNT_RESERVED)
    EVLOG_TYPE_TEXT = 4,         // 4 + text: 0, 0, text
    EVLOG_TYPE_RESERVED_5 = 5,   // likewise
    EVLOG_TYPE_SHORT_EVENT = 6,  // 16 + 4n: 0, 0, line, time_us, caller and back trace
    EVLOG_TYPE_DATE_TIME = 7,    // 24: 0, 0, -, uptime_us, rtc seconds, -
    EVLOG_TYPE_EVENT = 8,        // 28 + 4n: 0, 0, line, time_us, aux1, aux2, caller, back trace
    EVLOG_TYPE_ERASED = 0xFF,
};

// The smallest page of the JSON export: the largest record's object (a text of 251 characters that
// all need escaping) fits in it. A smaller buffer is recorded (EVLOG_EVLOG_PAGE_SIZE) and refused.
constexpr u32 EVLOG_JSON_PAGE_MIN = 2048;

// Event lines recorded here.
enum : s32 {
    EVLOG_EVLOG_PAGE_SIZE = 611,  // evlog_format_json with a buffer below the minimum (size)
};

// evlog_count_records results below 0.
enum : int {
    EVLOG_COUNT_NO_HEADER = -1,  // the region header is missing or bad
    EVLOG_COUNT_DAMAGED = -2,    // a whole record of an undefined type or with a length below 2
    EVLOG_COUNT_RESERVED = -3,   // a record of type 3 or 5
};

// Events that outside input causes (evlog_record_input): each event line takes at most one record
// per EVLOG_INPUT_WINDOW_US. The calls of a line within that time after its record are only
// counted; the line's next record carries the count in aux2, with EVLOG_INPUT_LEFT_OUT_FLAG set,
// in place of the caller's aux2 (a record with nothing left out before it keeps the caller's).
// The lines are tracked in EVLOG_INPUT_LINES slots for this start; a line's minute that has
// passed frees its slot for another.
constexpr u64 EVLOG_INPUT_WINDOW_US = 60'000'000;
constexpr u32 EVLOG_INPUT_LINES = 64;
constexpr u32 EVLOG_INPUT_LEFT_OUT_FLAG = 0x80000000;
constexpr u32 EVLOG_INPUT_LEFT_OUT_MAX = 0x7FFFFFFF;

// The RAM state at the start of the "eventJournal" client data.
// Counts are free-running; ring positions are the counts modulo ring_size.
struct EvlogState {
    u32 flash_pos;    // byte offset in region 4 where the next record goes
    u32 ring_read;    // bytes taken out of the ring (written to flash or skipped)
    u32 ring_write;   // bytes reserved in the ring
    u8 busy;          // 1 while a record is being written to flash
    u8 enabled;       // 1 when the log accepts records
    u8 spare[2];      // the record being written: bytes still to go, and 1 once its start is on flash
    u32 ring_size;    // the client size less EVLOG_STATE_HEADER_BYTES
    // ring_size bytes of ring follow: staged records in their flash layout, the bytes already
    // written to flash cleared to 0.
};
static_assert(sizeof(EvlogState) == EVLOG_STATE_HEADER_BYTES);

// The clock reference, once the time of day is known; only the first call of a start counts.
// The type-7 record goes out once per start, before the first event (or now, if events came
// first).
void evlog_set_clock_ref(u64 uptime_us, u32 rtc_seconds);

// Starts the event log on the RAM client store's block state (size bytes; fresh when the store
// zeroed it at this start). Once, from the DATABASE task's init hook. Staged records are kept
// when the state's header fits this size; a region without its header or without a version
// record is erased and started anew.
void evlog_open(void *state, u32 size, bool fresh);
// Erases region 4 and starts it with its header and a version record. Waits for a record being
// written first.
void evlog_erase(void);

// The number of whole text and event records (types 4, 6 and 8), or EVLOG_COUNT_... below 0.
int evlog_count_records(void);
// Writes the next page of the JSON export into buffer (size bytes, NUL-terminated); cursor is
// the flash offset to go on from, 0 for the first page. Returns 1 when the export is complete,
// 0 when the page is full and another call with the same cursor must follow, and
// EVLOG_JSON_PAGE_TOO_SMALL (recorded, buffer emptied, cursor untouched) for a buffer under
// EVLOG_JSON_PAGE_MIN bytes or a null argument. A page holds whole records only; the pages
// joined make one JSON array, one object per line, every text escaped; a region without its
// header exports "\"NOT FORMATTED\"\n".
constexpr int EVLOG_JSON_PAGE_TOO_SMALL = -1;
int evlog_format_json(char *buffer, u32 size, u32 *cursor);

// The version text of this firmware's version records: EVLOG_VERSION_PREFIX and the build's
// version text, cut at EVLOG_VERSION_TEXT_MAX characters. text holds at least 32 bytes.
void evlog_version_text(char *text);

// ---------------------------------------------------------------------------------------------
// For tests: the records made so far in this process (the most recent EVLOG_TEST_KEEP), whether
// or not the log took them.
struct EvlogTestRecord {
    s32 line;
    const void *pc;
    u32 aux1;
    u32 aux2;
};
constexpr u32 EVLOG_TEST_KEEP = 64;
u32 evlog_test_count(void);                       // every record made, also those not kept
const EvlogTestRecord *evlog_test_last(u32 back);  // 0 = the latest; null when not kept
void evlog_test_clear(void);
// Forgets the event lines evlog_record_input has seen, so that each records again at once.
void evlog_test_forget_input_lines(void);
// The bound state (null before evlog_open).
EvlogState *evlog_test_state(void);
