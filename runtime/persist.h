// runtime/persist.h: the RAM client store. A fixed area of the RAM that survives a restart
// (never cleared by the start-up code) is divided into named client blocks, each fenced by guard
// words, with a directory at the top of the area. At every start the directory is compared with
// the static client table: a valid store stays and each client keeps its data; otherwise the area
// is laid out anew and every client starts zeroed.
//
// Layout, from the top of the area down: the PersistDirectory (the last 5 units), the entry table
// (count entries, taken up to whole units), then the data region, from whose top the client
// blocks are carved downwards. A block is its data framed by guards: u32 0 and u32
// PERSIST_GUARD_FRONT in the 8 bytes in front, u32 0 and u32 PERSIST_GUARD_BACK in the 8 bytes
// behind. Sizes count units of 8 bytes.
//
// Calls: persist_start (or persist_init) once, from the start routine before any task exists;
// persist_open from the owner's init hook; the store's console command
// (instrumentation/commands/persist_console.h) from PERS. Every operation before the store is
// bound, and a second bind, is fatal, as are the store's broken invariants (too small an area, a name of 30 characters or more, a client that
// does not fit, persist_open of a name without an entry). Names compare on 29 characters.
#pragma once
#include <cstddef>

#include "platform/types.h"
#include "runtime/crash.h"

constexpr u32 PERSIST_MAGIC = 0xEC57A71C;
constexpr u32 PERSIST_VERSION = 4;
constexpr u32 PERSIST_UNIT_BYTES = 8;
constexpr u32 PERSIST_NAME_BYTES = 30;       // with its NUL: names of at most 29 characters
constexpr u32 PERSIST_GUARD_FRONT = 0xC0FFEEEE;
constexpr u32 PERSIST_GUARD_BACK = 0xDECAFBAD;
constexpr u32 PERSIST_RESERVE_UNITS = 64;    // spare units never shared out among the clients

// The area: from just above the crash block to the top of the kept RAM (a figure chosen for the
// host: the board's area reaches to its program image, 250,009 units).
constexpr u32 PERSIST_AREA_ADDR = CRASH_BLOCK_ADDR + CRASH_BLOCK_BYTES;
constexpr u32 PERSIST_AREA_DEFAULT_UNITS =
    (BOARD_RAM_BASE + BOARD_RAM_KEPT_BYTES - PERSIST_AREA_ADDR) / PERSIST_UNIT_BYTES;

// Why the store was laid out anew at this start (persist_format_reason).
enum : u32 {
    PERSIST_REASON_KEPT = 0,          // the store was kept
    PERSIST_REASON_NOT_KEPT = 186,    // the start-up asked not to keep it (RAM not trusted)
    PERSIST_REASON_BAD_DIRECTORY = 190,  // magic, version, or a damaged entry
    PERSIST_REASON_WIPE_ALL = 194,    // the wipe-all flag was set
    PERSIST_REASON_FEW_ENTRIES = 198, // fewer entries than clients in the table
    PERSIST_REASON_NO_ENTRY = 167,    // a client of the table has no entry
    PERSIST_REASON_TOO_SMALL = 171,   // a client's block is smaller than its minimum size
};

// The store's clients (one row each in its static client table): the event log's staging state
// (storage/evlog.h), the header and its ring of staged records.
constexpr const char *PERSIST_CLIENT_EVENT_JOURNAL = "eventJournal";
constexpr u32 PERSIST_EVENT_JOURNAL_BYTES = 512;

// One row of the static client table.
struct PersistClientDesc {
    const char *name;    // at most 29 characters
    u32 layout_version;  // the low 16 bits are stored; a change zeroes the client
    u32 min_bytes;
    u32 weight;          // share of the spare units
};

// One entry of the directory's table (in the area; the data pointer is a host pointer into it).
struct PersistClient {
    u8 *data;
    char name[PERSIST_NAME_BYTES];  // NUL-terminated; the last byte is always NUL
    u32 units;                      // size of the data
    u16 layout_version;
    u8 zeroed;      // 1: the data was zeroed (created) at this start; 0: kept
    u8 invalidate;  // 1: the next start zeroes this client
};

// The directory, in the last PERSIST_DIRECTORY_UNITS of the area.
struct PersistDirectory {
    u32 magic;
    u8 *area_start;
    u8 *alloc_end;       // bottom of the lowest client block (the data region's top when empty)
    u32 units;           // size of the data region
    u32 version;
    u8 wipe_all;         // 1: the next start formats the store
    u8 spare[3];
    PersistClient *entries;
    u32 count;
    u32 format_reason;   // PERSIST_REASON_...
};
constexpr u32 PERSIST_DIRECTORY_UNITS =
    (sizeof(PersistDirectory) + PERSIST_UNIT_BYTES - 1) / PERSIST_UNIT_BYTES;

// Finds the area (persist_area) and binds the store with the system's client table. keep is
// false when RAM must not be trusted (a cold start).
void persist_start(bool keep);
// Where the area lies: its bottom and its size in units (PERSIST_AREA_DEFAULT_UNITS unless
// persist_set_units gave another before the start).
void persist_area(u8 **start, u32 *units);
void persist_set_units(u32 units);
// Binds the store over area (units × 8 bytes, 8-byte aligned) for the given client table,
// keeping it or laying it out anew (see PERSIST_REASON_...). clients is kept.
void persist_init(u8 *area, u32 units, const PersistClientDesc *clients, u32 count, bool keep);

// The client's data; *size its size in bytes; *zeroed whether it was zeroed at this start.
void *persist_open(const char *name, u32 *size, bool *zeroed);
bool persist_exists(const char *name);
void persist_invalidate(const char *name);  // the next start zeroes the client
void persist_wipe_all(void);                // the next start formats the store
u32 persist_format_reason(void);

// The entries in directory order: for (it = persist_first_client(); !persist_iter_done(it);
// it = persist_next_client(it)) ... it->name.
const PersistClient *persist_first_client(void);
const PersistClient *persist_next_client(const PersistClient *it);
bool persist_iter_done(const PersistClient *it);


// For tests: forgets the binding, as a restart does (the area stays as it is).
void persist_test_unbind(void);
