// storage/evlog.cpp
#include "storage/evlog.h"

#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "BaseLibrary/civil_time.h"
#include "BaseLibrary/text_codec.h"
#include "BaseLibrary/text_strings.h"
#include "platform/byteorder.h"
#include "platform/kernel/kernel.h"
#include "runtime/crash.h"
#include "hooks/fatal.h"
#include "runtime/identity.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/flash.h"

namespace {

constexpr u32 EVLOG_REGION = FLASH_REGION_EVLOG;
constexpr u32 EVLOG_EVENT_FIXED_BYTES = 24;  // an event record's bytes before the caller address
constexpr u32 EVLOG_DATE_TIME_BYTES = 24;
constexpr u32 EVLOG_VERSION_FIXED_BYTES = 6;
constexpr u32 EVLOG_TEXT_FIXED_BYTES = 4;
constexpr u32 EVLOG_SHORT_EVENT_FIXED_BYTES = 16;
constexpr u16 EVLOG_BOOT_WORD_NEW = 0xFFFF;
constexpr u32 EVLOG_TYPE_MAX = 63;           // types above are torn starts (or erased)
constexpr u32 EVLOG_TORN_BYTES = 4;          // how far a torn start is stepped over
constexpr u8 EVLOG_TYPE_UNSEALED = 0x20;     // bit 5 of the type byte: cleared once the record is whole
constexpr u32 EVLOG_TYPE_WHOLE_MAX = 0x1F;   // types up to here are whole records
constexpr u32 EVLOG_COMMIT_FIRST_BIT = 7;    // bits of the type byte
constexpr u32 EVLOG_COMMIT_LAST_BIT = 6;
constexpr u32 EVLOG_ERASE_WAIT_MS = 10;

// ---- The bound state and what lives for one start only ---------------------------------------

EvlogState *g_state;
FlashProgramRequest g_request;  // the log's one program request, for the record being written
u8 g_head[2];                   // the record's type (unsealed) and length, its first chunk
u8 g_seal;                      // its type, written over the type byte once the rest is on flash
u32 g_record_at;                // where on flash it begins
u32 g_appending;                // appenders between their reservation and their type byte

// The clock reference of this start and whether an event record was made in it.
u64 g_clock_ref_us;
u32 g_clock_ref_rtc;
bool g_clock_ref_set;
bool g_first_event_seen;

// ---- The bounded rate of events that outside input causes ------------------------------------
//
// One slot per event line recently recorded through evlog_record_input: a line takes one record
// per EVLOG_INPUT_WINDOW_US; the calls within that time are counted, and the count goes out in
// aux2 of the line's next record (EVLOG_INPUT_LEFT_OUT_FLAG set).

struct EvlogInputSlot {
    s32 line;
    bool used;
    u32 left_out;      // calls of the line not recorded since its last record
    u64 recorded_us;   // the time of its last record
};
std::array<EvlogInputSlot, EVLOG_INPUT_LINES> g_input_slots;

// Scheduler locked: the slot of line, or a slot for it (one unused, else the one whose record
// is oldest, provided its minute has passed); null when every slot holds a line of the last minute.
EvlogInputSlot *evlog_input_slot(s32 line, u64 now_us) {
    EvlogInputSlot *free_slot = nullptr;
    EvlogInputSlot *oldest = nullptr;
    for (EvlogInputSlot &slot : g_input_slots) {
        if (!slot.used) {
            free_slot = free_slot != nullptr ? free_slot : &slot;
            continue;
        }
        if (slot.line == line) {
            return &slot;
        }
        if (now_us - slot.recorded_us >= EVLOG_INPUT_WINDOW_US &&
            (oldest == nullptr || slot.recorded_us < oldest->recorded_us)) {
            oldest = &slot;
        }
    }
    EvlogInputSlot *slot = free_slot != nullptr ? free_slot : oldest;
    if (slot != nullptr) {
        *slot = {line, false, 0, 0};
    }
    return slot;
}

// ---- For tests: the latest records made, whether or not the log took them --------------------

std::array<EvlogTestRecord, EVLOG_TEST_KEEP> g_test_ring;
u32 g_test_count;

void evlog_test_note(s32 line, const void *pc, u32 aux1, u32 aux2) {
    KSchedGuard lock;
    g_test_ring[g_test_count % EVLOG_TEST_KEEP] = {line, pc, aux1, aux2};
    ++g_test_count;
}

// ---- Region geometry and reads ---------------------------------------------------------------

u32 evlog_block_bytes(void) { return u32{1} << flash_region_block_shift(EVLOG_REGION); }

u32 evlog_region_size(void) {
    return flash_region_block_count(EVLOG_REGION) << flash_region_block_shift(EVLOG_REGION);
}

// True when offset is the last byte of its erase block, where no record may begin.
bool evlog_at_block_tail(u32 offset) { return offset % evlog_block_bytes() == evlog_block_bytes() - 1; }

// Reads region 4 by byte offset, split at erase-block boundaries.
void evlog_flash_read(u32 offset, u32 length, void *destination) {
    u8 *out = static_cast<u8 *>(destination);
    const u32 block_bytes = evlog_block_bytes();
    while (length > 0) {
        const u32 in_block = offset % block_bytes;
        const u32 chunk = length < block_bytes - in_block ? length : block_bytes - in_block;
        flash_read_or_fatal(EVLOG_REGION, offset / block_bytes, in_block, chunk, out);
        offset += chunk;
        out += chunk;
        length -= chunk;
    }
}

// Programs region 4 in the calling thread by byte offset, split at erase-block boundaries.
bool evlog_flash_program(u32 offset, u32 length, const u8 *data) {
    const u32 block_bytes = evlog_block_bytes();
    while (length > 0) {
        const u32 in_block = offset % block_bytes;
        const u32 chunk = length < block_bytes - in_block ? length : block_bytes - in_block;
        if (flash_program(EVLOG_REGION, offset / block_bytes, in_block, chunk, data) == 0) {
            return false;
        }
        offset += chunk;
        data += chunk;
        length -= chunk;
    }
    return true;
}

bool evlog_header_valid(void) {
    u8 header[EVLOG_HEADER_BYTES];
    evlog_flash_read(0, sizeof header, header);
    return header[0] == EVLOG_TYPE_HEADER && header[1] == EVLOG_HEADER_BYTES &&
           be32_get(header + 4) == EVLOG_HEADER_MAGIC;
}

// The length a walk steps over at a record start of the given type and length byte: a torn start
// (0x40..0xFE) counts EVLOG_TORN_BYTES, and so does a length that could not be a record's (the
// walk must move on). An unsealed record (0x20..0x3F) is stepped over by its length like a whole
// one.
u32 evlog_step(u8 type, u8 length) {
    if (type > EVLOG_TYPE_MAX || length < 2) {
        return EVLOG_TORN_BYTES;
    }
    return length;
}

// A record that a reader shows: written whole and sealed. A torn start and an unsealed record
// (the power went, or a restart came, before its last byte was on flash) are stepped over.
bool evlog_whole(u8 type) { return type <= EVLOG_TYPE_WHOLE_MAX; }

// ---- The ring --------------------------------------------------------------------------------

u8 *evlog_ring(EvlogState *s) { return reinterpret_cast<u8 *>(s) + EVLOG_STATE_HEADER_BYTES; }

// Bytes left before the ring's end at the free-running count.
u32 evlog_ring_left(const EvlogState *s, u32 count) { return s->ring_size - count % s->ring_size; }

// Scheduler locked, a reader's view: fewer than 2 bytes before the ring's end at the read position
// were skipped by the appender that wrapped; clear them and step over. Only when a record waits,
// so that the read count never passes the write count.
void evlog_ring_skip_tail(EvlogState *s) {
    const u32 left = evlog_ring_left(s, s->ring_read);
    if (left < 2 && s->ring_write - s->ring_read > left) {
        std::memset(evlog_ring(s) + s->ring_read % s->ring_size, 0, left);
        s->ring_read += left;
    }
}

// Copies length bytes into the ring at the free-running position, wrapping at its end.
void evlog_ring_put(EvlogState *s, u32 position, const u8 *bytes, u32 length) {
    u8 *ring = evlog_ring(s);
    for (u32 i = 0; i < length; ++i) {
        ring[(position + i) % s->ring_size] = bytes[i];
    }
}

void evlog_ring_clear(EvlogState *s, u32 position, u32 length) {
    u8 *ring = evlog_ring(s);
    for (u32 i = 0; i < length; ++i) {
        ring[(position + i) % s->ring_size] = 0;
    }
}

void evlog_state_reset(EvlogState *s, u32 size) {
    s->flash_pos = 0;
    s->ring_read = 0;
    s->ring_write = 0;
    s->busy = 0;
    s->enabled = 0;
    s->spare[0] = 0;
    s->spare[1] = 0;
    s->ring_size = size - EVLOG_STATE_HEADER_BYTES;
    std::memset(evlog_ring(s), 0, s->ring_size);
}

// The state's two spare bytes follow the record being written, so that a restart in the middle
// of it can step over its rest: spare[0] the bytes still to go, spare[1] 1 once its first chunk
// (type and length) is on flash and its first ring bytes are cleared.
u32 evlog_in_flight(const EvlogState *s) { return s->spare[0]; }
bool evlog_in_flight_started(const EvlogState *s) { return s->spare[1] != 0; }
void evlog_set_in_flight(EvlogState *s, u32 bytes, bool started) {
    s->spare[0] = static_cast<u8>(bytes);
    s->spare[1] = started ? 1 : 0;
}

// Open, with a kept state. A record whose writing a restart cut short: its rest is dropped once
// its first chunk was done (the flash holds its start; the scan steps over it), else the whole
// record stays staged and is written again behind whatever the flash holds. Then the staged
// records are kept up to the first whose copy a restart cut short (its type byte still 0, or a
// length that does not fit the reservations).
void evlog_ring_recover(EvlogState *s) {
    if (s->busy != 0 && evlog_in_flight_started(s)) {
        const u32 rest = evlog_in_flight(s);
        evlog_ring_clear(s, s->ring_read, rest);
        s->ring_read += rest;
    }
    s->busy = 0;
    evlog_set_in_flight(s, 0, false);
    u8 *ring = evlog_ring(s);
    u32 p = s->ring_read;
    while (p != s->ring_write) {
        const u32 left = evlog_ring_left(s, p);
        if (left < 2) {
            if (s->ring_write - p < left) {
                break;
            }
            p += left;
            continue;
        }
        const u8 type = ring[p % s->ring_size];
        const u8 length = ring[(p + 1) % s->ring_size];
        if (type == 0 || type > EVLOG_TYPE_MAX || length < 2 || length > s->ring_write - p) {
            break;
        }
        p += length;
    }
    evlog_ring_clear(s, p, s->ring_write - p);
    s->ring_write = p;
}

// ---- Appending and writing -------------------------------------------------------------------

void evlog_flush_next(void);

// The seal is on flash: the record is whole, and the next may go.
void evlog_seal_done(FlashProgramRequest *) {
    EvlogState *s = g_state;
    if (s == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    {
        KSchedGuard lock;
        s->busy = 0;
    }
    evlog_flush_next();
}

// The record's last byte is on flash: its type byte loses the unsealed bit, and from then on a
// reader shows it. A power cut or restart before this leaves a record every reader steps over.
void evlog_seal() {
    const u32 block_bytes = evlog_block_bytes();
    g_request.owner = 0;
    g_request.block = g_record_at / block_bytes;
    g_request.offset = g_record_at % block_bytes;
    g_request.length = 1;
    g_request.first_commit_bit = 0;
    g_request.last_commit_bit = 0;
    g_request.data = &g_seal;
    g_request.done = evlog_seal_done;
    flash_program_async(&g_request);
}

// Chunk completion, in the DATABASE task.
void evlog_program_done(FlashProgramRequest *request) {
    EvlogState *s = g_state;
    const u32 chunk = request->length;
    if (s == nullptr || chunk > request->owner) {
        fatal(0, 0, SYS_HERE());
    }
    evlog_ring_clear(s, s->ring_read, chunk);
    s->ring_read += chunk;
    s->flash_pos += chunk;
    request->owner -= chunk;
    evlog_set_in_flight(s, static_cast<u32>(request->owner), true);
    if (request->owner == 0) {
        evlog_seal();
        return;
    }
    const u32 block_bytes = evlog_block_bytes();
    u32 length = static_cast<u32>(request->owner);
    const u32 ring_left = evlog_ring_left(s, s->ring_read);
    const u32 block_left = block_bytes - s->flash_pos % block_bytes;
    length = length < ring_left ? length : ring_left;
    length = length < block_left ? length : block_left;
    request->block = s->flash_pos / block_bytes;
    request->offset = s->flash_pos % block_bytes;
    request->length = length;
    request->first_commit_bit = 0;
    request->last_commit_bit = 0;
    request->data = evlog_ring(s) + s->ring_read % s->ring_size;
    flash_program_async(request);
}

// Starts writing the record at the ring's read position, unless a write is under way, the log is
// not enabled, no record waits, the record's copy is not finished (its appender starts the write
// once it has put the type byte), or the region is full.
void evlog_flush_next(void) {
    EvlogState *s = g_state;
    if (s == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    {
        KSchedGuard lock;
        if (s->busy != 0 || s->enabled == 0) {
            return;
        }
        evlog_ring_skip_tail(s);
        if (s->ring_read == s->ring_write || evlog_ring(s)[s->ring_read % s->ring_size] == 0) {
            return;
        }
        s->busy = 1;
    }
    if (evlog_at_block_tail(s->flash_pos)) {
        ++s->flash_pos;
    }
    u8 *record = evlog_ring(s) + s->ring_read % s->ring_size;
    const u32 length = record[1];
    if (s->flash_pos + length > evlog_region_size()) {
        KSchedGuard lock;
        s->busy = 0;
        return;
    }
    const u32 block_bytes = evlog_block_bytes();
    evlog_set_in_flight(s, length, false);
    // The first chunk (type and length, ordered by the commit bits) goes out unsealed.
    g_record_at = s->flash_pos;
    g_seal = record[0];
    g_head[0] = static_cast<u8>(record[0] | EVLOG_TYPE_UNSEALED);
    g_head[1] = record[1];
    g_request.owner = length;
    g_request.region = EVLOG_REGION;
    g_request.block = s->flash_pos / block_bytes;
    g_request.offset = s->flash_pos % block_bytes;
    g_request.length = 2;
    g_request.first_commit_bit = EVLOG_COMMIT_FIRST_BIT;
    g_request.last_commit_bit = EVLOG_COMMIT_LAST_BIT;
    g_request.data = g_head;
    g_request.done = evlog_program_done;
    flash_program_async(&g_request);
}

// Appends a record: record[0] its type, record[1] the length of its fixed part; extra follows it.
// Dropped while no state is bound or the log is not enabled, and when the ring is full.
void evlog_append(const u8 *record, const u8 *extra, u32 extra_length) {
    const u32 fixed = record[1];
    const u32 total = fixed + extra_length;
    if (fixed < 2 || total > EVLOG_RECORD_MAX) {
        fatal(0, 0, SYS_HERE());
    }
    EvlogState *s = g_state;
    if (s == nullptr) {
        return;
    }
    u32 at = 0;
    {
        KSchedGuard lock;
        if (s->enabled == 0) {
            return;
        }
        if (total > s->ring_size) {
            fatal(0, 0, SYS_HERE());
        }
        at = s->ring_write;
        const u32 left = evlog_ring_left(s, at);
        if (left < 2) {
            at += left;
        }
        if (at + total > s->ring_read + s->ring_size) {
            return;  // the ring is full
        }
        s->ring_write = at + total;
        ++g_appending;
    }
    // Outside the lock: everything but the type byte, which says the record is complete.
    evlog_ring_put(s, at + 2, record + 2, fixed - 2);
    evlog_ring_put(s, at + fixed, extra, extra_length);
    evlog_ring(s)[(at + 1) % s->ring_size] = static_cast<u8>(total);
    std::atomic_signal_fence(std::memory_order_release);
    {
        KSchedGuard lock;
        evlog_ring(s)[at % s->ring_size] = record[0];
        --g_appending;
    }
    evlog_flush_next();
}

void evlog_write_date_time(void) {
    u8 record[EVLOG_DATE_TIME_BYTES] = {EVLOG_TYPE_DATE_TIME, EVLOG_DATE_TIME_BYTES};
    be64_put(record + 8, g_clock_ref_us);
    be32_put(record + 16, g_clock_ref_rtc);
    evlog_append(record, nullptr, 0);
}

// A version record; a text longer than EVLOG_VERSION_TEXT_MAX is cut there.
void evlog_write_version(const char *text) {
    u8 record[EVLOG_VERSION_FIXED_BYTES + EVLOG_VERSION_TEXT_MAX] = {EVLOG_TYPE_VERSION};
    const u32 length = static_cast<u32>(strnlen(text, EVLOG_VERSION_TEXT_MAX));
    be16_put(record + 4, EVLOG_BOOT_WORD_NEW);
    std::memcpy(record + EVLOG_VERSION_FIXED_BYTES, text, length);
    record[1] = static_cast<u8>(EVLOG_VERSION_FIXED_BYTES + length);
    evlog_append(record, nullptr, 0);
}

bool evlog_enabled(void) { return g_state != nullptr && g_state->enabled != 0; }

// A type-8 record (already noted for tests).
void evlog_event(s32 line, u64 time_us, const void *frame, const void *pc, u32 aux1, u32 aux2) {
    u8 record[EVLOG_EVENT_FIXED_BYTES] = {EVLOG_TYPE_EVENT, EVLOG_EVENT_FIXED_BYTES};
    be32_put(record + 4, static_cast<u32>(line));
    be64_put(record + 8, time_us);
    be32_put(record + 16, aux1);
    be32_put(record + 20, aux2);
    std::array<uintptr_t, EVLOG_TRACE_MAX> trace{};
    const u32 count = frame != nullptr ? backtrace_collect(frame, trace.data(), EVLOG_TRACE_MAX) : 0;
    u8 extra[4 * (1 + EVLOG_TRACE_MAX)];
    be32_put(extra, sys_addr32(pc));
    for (u32 i = 0; i < count && i < EVLOG_TRACE_MAX; ++i) {
        be32_put(extra + 4 * (1 + i), static_cast<u32>(trace[i]));
    }
    bool date_time = false;
    {
        KSchedGuard lock;
        date_time = !g_first_event_seen && g_clock_ref_set;
        g_first_event_seen = true;
    }
    if (date_time) {
        evlog_write_date_time();
    }
    evlog_append(record, extra, 4 * (1 + (count < EVLOG_TRACE_MAX ? count : EVLOG_TRACE_MAX)));
}

// Waits in the calling task until no record is being copied or written. In the DATABASE task a
// write under way cannot finish while the caller waits (its chunks are this task's work): false.
bool evlog_wait_idle(EvlogState *s) {
    for (;;) {
        {
            KSchedGuard lock;
            if (s->busy == 0 && g_appending == 0) {
                s->busy = 1;
                return true;
            }
        }
        if (task_current() == TASK_DATABASE) {
            return false;
        }
        task_sleep_ms(EVLOG_ERASE_WAIT_MS);
    }
}

void evlog_erase_later(void *) { evlog_erase(); }

// ---- The JSON export -------------------------------------------------------------------------

// The page being written: pieces are added while they fit; a piece that does not fit cuts the
// page back to the mark (the start of the current record).
struct EvlogOut {
    char *buffer;
    u32 size;
    u32 used;
    u32 mark;
    bool full;
};

__attribute__((format(printf, 2, 3))) bool evlog_out_printf(EvlogOut *out, const char *format,
                                                             ...) {
    if (out->full) {
        return false;
    }
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(out->buffer + out->used, out->size - out->used, format, args);
    va_end(args);
    if (n <= 0) {
        fatal(0, 0, SYS_HERE());
    }
    if (static_cast<u32>(n) >= out->size - out->used) {
        out->used = out->mark;
        out->buffer[out->used] = 0;
        out->full = true;
        return false;
    }
    out->used += static_cast<u32>(n);
    return true;
}

// A text from flash as the contents of a JSON string: quote and backslash escaped, control
// characters and bytes that are not UTF-8 as \u00XX.
bool evlog_out_text(EvlogOut *out, const u8 *text, u32 length) {
    for (u32 i = 0; i < length;) {
        char piece[STR_JSON_PIECE_BYTES];
        const u32 n = str_json_piece(piece, text + i, length - i);
        if (!evlog_out_printf(out, "%s", piece)) {
            return false;
        }
        i += n;
    }
    return true;
}

bool evlog_format_backtrace(EvlogOut *out, const u8 *record, u32 start, u32 length) {
    const u32 count = (length - start) / 4;
    if (count == 0) {
        return true;
    }
    if (!evlog_out_printf(out, ",\"backTrace\":[")) {
        return false;
    }
    for (u32 i = 0; i < count; ++i) {
        if (!evlog_out_printf(out, "\"0x%x\"%s", be32_get(record + start + 4 * i),
                              i + 1 < count ? "," : "")) {
            return false;
        }
    }
    return evlog_out_printf(out, "]");
}

// The trailing zero bits of the boot word plus 1 (starts recorded), or 9999 once it is 0.
u32 evlog_boots(u16 word) {
    if (word == 0) {
        return 9999;
    }
    return static_cast<u32>(__builtin_ctz(word)) + 1;
}

// One record's object; false when the page is full.
bool evlog_format_record(EvlogOut *out, const u8 *record, u8 type, u32 length) {
    if (!evlog_out_printf(out, "{\"tag\":%u", type)) {
        return false;
    }
    switch (type) {
    case EVLOG_TYPE_VERSION:
        if (length < EVLOG_VERSION_FIXED_BYTES) {
            fatal(0, 0, SYS_HERE());
        }
        if (!evlog_out_printf(out, ",\"boots\":%u,\"FWVERSION\":\"", evlog_boots(be16_get(record + 4))) ||
            !evlog_out_text(out, record + EVLOG_VERSION_FIXED_BYTES, length - EVLOG_VERSION_FIXED_BYTES) ||
            !evlog_out_printf(out, "\"")) {
            return false;
        }
        break;
    case EVLOG_TYPE_TEXT:
        if (length < EVLOG_TEXT_FIXED_BYTES) {
            fatal(0, 0, SYS_HERE());
        }
        if (!evlog_out_printf(out, ",\"msg\":\"") ||
            !evlog_out_text(out, record + EVLOG_TEXT_FIXED_BYTES, length - EVLOG_TEXT_FIXED_BYTES) ||
            !evlog_out_printf(out, "\"")) {
            return false;
        }
        break;
    case EVLOG_TYPE_SHORT_EVENT:
        if (length < EVLOG_SHORT_EVENT_FIXED_BYTES) {
            fatal(0, 0, SYS_HERE());
        }
        if (!evlog_out_printf(out, ",\"line\":%d,\"time_us\":%llu", static_cast<s32>(be32_get(record + 4)),
                              static_cast<unsigned long long>(be64_get(record + 8))) ||
            !evlog_format_backtrace(out, record, EVLOG_SHORT_EVENT_FIXED_BYTES, length)) {
            return false;
        }
        break;
    case EVLOG_TYPE_DATE_TIME: {
        if (length < EVLOG_DATE_TIME_BYTES) {
            fatal(0, 0, SYS_HERE());
        }
        if (!evlog_out_printf(out, ",\"time_us\":%llu",
                              static_cast<unsigned long long>(be64_get(record + 8)))) {
            return false;
        }
        // The clock's seconds are UTC, and so is the text: the board keeps no time zone.
        struct tm utc {};
        char date_time[CIVIL_TEXT_BYTES];
        if (civil_time_from_seconds(be32_get(record + 16), &utc)) {
            civil_time_format(&utc, date_time, sizeof date_time);
            if (!evlog_out_printf(out, ",\"date_time\":\"%s\"", date_time)) {
                return false;
            }
        }
        break;
    }
    case EVLOG_TYPE_EVENT:
        if (length < EVLOG_EVENT_FIXED_BYTES) {
            fatal(0, 0, SYS_HERE());
        }
        if (!evlog_out_printf(out, ",\"line\":%d,\"time_us\":%llu,\"aux1\":\"0x%x\",\"aux2\":\"0x%x\"",
                              static_cast<s32>(be32_get(record + 4)),
                              static_cast<unsigned long long>(be64_get(record + 8)), be32_get(record + 16),
                              be32_get(record + 20)) ||
            !evlog_format_backtrace(out, record, EVLOG_EVENT_FIXED_BYTES, length)) {
            return false;
        }
        break;
    default:
        break;
    }
    return evlog_out_printf(out, "},\n");
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Recording.

void evlog_record(s32 line, const void *pc, u32 aux1, u32 aux2) {
    evlog_test_note(line, pc, aux1, aux2);
    if (!evlog_enabled()) {
        return;
    }
    evlog_event(line, sys_time_us(), __builtin_frame_address(0), pc, aux1, aux2);
}

void evlog_record_input(s32 line, const void *pc, u32 aux1, u32 aux2) {
    evlog_test_note(line, pc, aux1, aux2);
    if (!evlog_enabled()) {
        return;
    }
    const u64 now_us = sys_time_us();
    u32 left_out = 0;
    {
        KSchedGuard lock;
        EvlogInputSlot *slot = evlog_input_slot(line, now_us);
        if (slot == nullptr) {
            return;  // more lines within a minute than slots: this one goes uncounted
        }
        if (slot->used && now_us - slot->recorded_us < EVLOG_INPUT_WINDOW_US) {
            slot->left_out += slot->left_out < EVLOG_INPUT_LEFT_OUT_MAX ? 1 : 0;
            return;
        }
        left_out = slot->left_out;
        slot->used = true;
        slot->left_out = 0;
        slot->recorded_us = now_us;
    }
    evlog_event(line, now_us, __builtin_frame_address(0), pc, aux1,
                left_out != 0 ? EVLOG_INPUT_LEFT_OUT_FLAG | left_out : aux2);
}

void evlog_record_full(s32 line, u64 time_us, const void *frame, const void *pc, u32 aux1, u32 aux2) {
    evlog_test_note(line, pc, aux1, aux2);
    if (!evlog_enabled()) {
        return;
    }
    evlog_event(line, time_us, frame, pc, aux1, aux2);
}

void evlog_record_text(const char *text) {
    if (text == nullptr || !evlog_enabled()) {
        return;
    }
    u8 record[EVLOG_TEXT_FIXED_BYTES] = {EVLOG_TYPE_TEXT, EVLOG_TEXT_FIXED_BYTES};
    const u32 length = static_cast<u32>(strnlen(text, EVLOG_TEXT_MAX));
    evlog_append(record, reinterpret_cast<const u8 *>(text), length);
}

void evlog_set_clock_ref(u64 uptime_us, u32 rtc_seconds) {
    bool write_now = false;
    {
        KSchedGuard lock;
        if (g_clock_ref_set) {
            return;
        }
        g_clock_ref_us = uptime_us;
        g_clock_ref_rtc = rtc_seconds;
        g_clock_ref_set = true;
        write_now = g_first_event_seen;
    }
    if (write_now) {
        evlog_write_date_time();
    }
}

void evlog_version_text(char *text) {
    str_lcpy(text, EVLOG_VERSION_PREFIX, EVLOG_VERSION_TEXT_MAX + 1);
    str_lcat(text, sys_get_build_version(), EVLOG_VERSION_TEXT_MAX + 1);
}

// ---------------------------------------------------------------------------------------------
// Opening and erasing.

void evlog_open(void *state, u32 size, bool fresh) {
    if (state == nullptr || size <= EVLOG_STATE_HEADER_BYTES + EVLOG_RECORD_MAX) {
        fatal(0, size, SYS_HERE());
    }
    EvlogState *s = static_cast<EvlogState *>(state);
    const u32 region_size = evlog_region_size();
    // A state left by an earlier start is kept, staged records and all, when its header fits
    // this client. A record being written when the restart came is dropped (evlog_ring_recover).
    const bool plausible = !fresh && s->enabled == 1 && s->ring_size == size - EVLOG_STATE_HEADER_BYTES &&
                           s->ring_read <= s->ring_write && s->ring_write - s->ring_read <= s->ring_size &&
                           evlog_in_flight(s) <= s->ring_write - s->ring_read &&
                           s->flash_pos <= region_size - 4;
    g_state = s;
    if (plausible) {
        evlog_ring_recover(s);
        s->enabled = 0;  // until the region is checked
    } else {
        evlog_state_reset(s, size);
    }
    if (!evlog_header_valid()) {
        evlog_erase();
        return;
    }
    u32 pos = EVLOG_HEADER_BYTES;
    u32 version_at = 0;
    while (pos < region_size - 4) {
        u8 head[2];
        evlog_flash_read(pos, sizeof head, head);
        if (head[0] == EVLOG_TYPE_ERASED) {
            break;
        }
        if (head[0] == EVLOG_TYPE_VERSION) {
            version_at = pos;
        }
        pos += evlog_step(head[0], head[1]);
        if (evlog_at_block_tail(pos)) {
            ++pos;
        }
    }
    s->flash_pos = pos;
    if (version_at == 0) {
        evlog_erase();
        return;
    }
    s->enabled = 1;
    u8 version[EVLOG_RECORD_MAX];
    evlog_flash_read(version_at, 2, version);
    evlog_flash_read(version_at, version[1], version);
    char current[EVLOG_VERSION_TEXT_MAX + 1];
    evlog_version_text(current);
    const u32 length = version[1] >= EVLOG_VERSION_FIXED_BYTES ? version[1] - EVLOG_VERSION_FIXED_BYTES : 0;
    // A stored text longer than any this firmware writes simply differs from the current one.
    if (length != std::strlen(current) || std::memcmp(version + EVLOG_VERSION_FIXED_BYTES, current, length) != 0) {
        evlog_write_version(current);
    } else {
        u8 word[2];
        be16_put(word, static_cast<u16>(be16_get(version + 4) << 1));
        if (!evlog_flash_program(version_at + 4, sizeof word, word)) {
            fatal(0, 0, SYS_HERE());
        }
    }
    evlog_flush_next();
}

void evlog_erase(void) {
    EvlogState *s = g_state;
    if (s == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    {
        KSchedGuard lock;
        s->enabled = 0;
    }
    // A record being copied or written finishes first; in the DATABASE task, whose own work
    // that is, the erase goes on as a later message of the task.
    if (!evlog_wait_idle(s)) {
        msg_post_call(TASK_DATABASE, evlog_erase_later);
        return;
    }
    for (u32 block = 0; block < flash_region_block_count(FLASH_REGION_EVLOG); ++block) {
        if (flash_erase_block(FLASH_REGION_EVLOG, block) == 0) {
            fatal(0, block, SYS_HERE());
        }
    }
    {
        KSchedGuard lock;
        evlog_state_reset(s, s->ring_size + EVLOG_STATE_HEADER_BYTES);
        s->enabled = 1;
    }
    u8 header[EVLOG_HEADER_BYTES] = {EVLOG_TYPE_HEADER, EVLOG_HEADER_BYTES};
    be32_put(header + 4, EVLOG_HEADER_MAGIC);
    evlog_append(header, nullptr, 0);
    char version[EVLOG_VERSION_TEXT_MAX + 1];
    evlog_version_text(version);
    evlog_write_version(version);
}

// ---------------------------------------------------------------------------------------------
// Reading.

int evlog_count_records(void) {
    if (!evlog_header_valid()) {
        return EVLOG_COUNT_NO_HEADER;
    }
    const u32 region_size = evlog_region_size();
    int count = 0;
    u32 pos = EVLOG_HEADER_BYTES;
    while (pos < region_size) {
        if (evlog_at_block_tail(pos)) {
            ++pos;  // no record begins here: the byte stays erased
            continue;
        }
        u8 head[2];
        evlog_flash_read(pos, sizeof head, head);
        if (head[0] != EVLOG_TYPE_ERASED && !evlog_whole(head[0])) {
            pos += evlog_step(head[0], head[1]);  // torn or unsealed: not a record
            continue;
        }
        switch (head[0]) {
        case EVLOG_TYPE_ERASED:
            return count;
        case EVLOG_TYPE_RESERVED_3:
        case EVLOG_TYPE_RESERVED_5:
            return EVLOG_COUNT_RESERVED;
        case EVLOG_TYPE_TEXT:
        case EVLOG_TYPE_SHORT_EVENT:
        case EVLOG_TYPE_EVENT:
            ++count;
            break;
        case EVLOG_TYPE_HEADER:
        case EVLOG_TYPE_VERSION:
        case EVLOG_TYPE_DATE_TIME:
            break;
        default:
            return EVLOG_COUNT_DAMAGED;
        }
        if (head[1] < 2) {
            return EVLOG_COUNT_DAMAGED;
        }
        pos += head[1];
    }
    return count;
}

int evlog_format_json(char *buffer, u32 size, u32 *cursor) {
    if (buffer == nullptr || cursor == nullptr || size < EVLOG_JSON_PAGE_MIN) {
        evlog_record(EVLOG_EVLOG_PAGE_SIZE, __builtin_return_address(0), size, 0);
        if (buffer != nullptr && size > 0) {
            buffer[0] = 0;
        }
        return EVLOG_JSON_PAGE_TOO_SMALL;  // not "complete": nothing was exported
    }
    EvlogOut out{buffer, size, 0, 0, false};
    buffer[0] = 0;
    const u32 region_size = evlog_region_size();
    u32 pos = *cursor;
    if (pos == 0) {
        if (!evlog_header_valid()) {
            evlog_out_printf(&out, "\"NOT FORMATTED\"\n");
            return 1;
        }
        evlog_out_printf(&out, "[");
        pos = EVLOG_HEADER_BYTES;
    }
    bool closed = false;
    u8 record[EVLOG_RECORD_MAX];
    while (pos < region_size) {
        if (evlog_at_block_tail(pos)) {
            ++pos;
            continue;
        }
        out.mark = out.used;
        *cursor = pos;
        evlog_flash_read(pos, 2, record);
        if (record[0] == EVLOG_TYPE_ERASED) {
            break;
        }
        const u32 length = evlog_step(record[0], record[1]);
        if (pos + length > region_size) {
            break;  // a length running past the region: nothing more can be read
        }
        if (!evlog_whole(record[0])) {
            pos += length;  // torn or unsealed: not a record
            continue;
        }
        evlog_flash_read(pos, length, record);
        if (!evlog_format_record(&out, record, record[0], length)) {
            return 0;
        }
        pos += length;
        closed = true;
    }
    // The last record's "},\n" becomes "}]\n"; a page that wrote no record closes the array.
    if (out.used >= 3 && closed) {
        buffer[out.used - 2] = ']';
    } else if (!evlog_out_printf(&out, "]\n")) {
        return 0;
    }
    *cursor = pos;
    return 1;
}

// ---------------------------------------------------------------------------------------------
// For tests.

u32 evlog_test_count(void) { return g_test_count; }

const EvlogTestRecord *evlog_test_last(u32 back) {
    if (back >= g_test_count || back >= EVLOG_TEST_KEEP) {
        return nullptr;
    }
    return &g_test_ring[(g_test_count - 1 - back) % EVLOG_TEST_KEEP];
}

void evlog_test_clear(void) { g_test_count = 0; }

void evlog_test_forget_input_lines(void) {
    KSchedGuard lock;
    g_input_slots = {};
}

EvlogState *evlog_test_state(void) { return g_state; }
