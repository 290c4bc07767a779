// instrumentation/smlog.h: the system-management event log. Six categories of fixed-size binary
// records; each category owns a circular file "SMLOG/1/<name>-<version>" on the file system, or,
// in streaming mode (configuration field 0x10933 = 1), its records go out of the log-stream port
// (port service 19), each framed with its file's path.
//
// Writers take a record of a category (smlog_alloc_record), fill its body through the cursor with
// the put operations and commit it; the log stamps and writes committed records one at a time in
// the background. Five records per category; an allocation that finds none free is counted and
// the count goes out as a drop report in the next released record.
//
// Record (L bytes): u8 flags, 6-byte time stamp of the write, body. Flags: 0xFF with bit 7 and
// bit 6 cleared, bit 5 cleared in lap 0, bit 4 cleared for a drop report. File: records back to
// back from offset 0, each followed by one 0xFF end marker, except the last of a lap, after which
// the next record goes to offset 0 with the other lap bit. At start the write position is found
// by a binary search over the records' flags bytes.
//
// Settings: NV item 37 the category enable mask (bit n: category number n), NV item 38 the
// auto-start, NV item 39 marks that the configuration's defaults (fields 0x10936..0x1093a) were
// copied. A changed mask takes effect at the next engine start.
//
// Calls: writers from any task; smlog_engine_init once from the PERS task's start-up; the stream
// port's attach and detach from the port manager's task.
#pragma once
#include "platform/types.h"

struct PortHandle;
struct tm;

// Categories, in table order (the order of the engine's walks and the console's list).
enum : u32 {
    SMLOG_CAT_DIAGNOSTICS = 0,
    SMLOG_CAT_KEY_PRESS = 1,
    SMLOG_CAT_LOCATION = 2,
    SMLOG_CAT_P25_TRUNK_QOS = 3,
    SMLOG_CAT_PACKET_DATA = 4,
    SMLOG_CAT_TEST = 5,
    SMLOG_CATEGORIES = 6,
};

constexpr u32 SMLOG_RECORDS = 5;          // record buffers per category
constexpr u32 SMLOG_HEADER_BYTES = 7;
constexpr u32 SMLOG_POSITION_BYTES = 8;
constexpr u32 SMLOG_NV_MASK = 37;         // 4 bytes
constexpr u32 SMLOG_NV_AUTOSTART = 38;    // 1 byte
constexpr u32 SMLOG_NV_DEFAULTS = 39;     // 1 byte
// Items 37 and 38 are written only on a change and at most once a minute each; a change inside
// the minute waits for its end or for the power-down's flush of the deferred writers.
constexpr u32 SMLOG_SETTING_SPACING_MS = 60'000;
constexpr u32 SMLOG_FIELD_MODE = 0x10933;
constexpr u32 SMLOG_FIELD_PORT = 0x10934;
constexpr u32 SMLOG_FIELD_SPEED = 0x10935;
constexpr u32 SMLOG_FIELD_DEFAULT_BITS_0_1 = 0x10936;
constexpr u32 SMLOG_FIELD_DEFAULT_BIT_7 = 0x10937;
constexpr u32 SMLOG_FIELD_DEFAULT_BIT_6 = 0x10938;
constexpr u32 SMLOG_FIELD_DEFAULT_BIT_5 = 0x10939;
constexpr u32 SMLOG_FIELD_DEFAULT_AUTOSTART = 0x1093A;
constexpr u8 SMLOG_SPEED_DEFAULT = 5;

// The constant descriptor of a category.
struct SmLogCategoryInfo {
    u16 number;         // its bit in the enable mask
    u16 version;
    u16 record_length;  // L: header and body
    u32 size_limit;     // S: the file never grows beyond it
    const char *name;
    const char *path;
};
// Table entry index (0..5); null beyond.
const SmLogCategoryInfo *smlog_category_info(u32 index);

struct SmLogRecord;

// ---- writers (any task) ----------------------------------------------------------------------
// A free record of the category with its cursor at the first body byte, or null (cursor null)
// when the engine is not running, logging is off, the category is off or no record is free.
SmLogRecord *smlog_alloc_record(u32 category, u8 **cursor);
void smlog_put_u8(u8 **cursor, u8 value);
void smlog_put_byte(u8 **cursor, u8 value);
void smlog_put_word16(u8 **cursor, u16 value);
void smlog_put_u16be(u8 **cursor, u16 value);
void smlog_put_u32(u8 **cursor, u32 value);
void smlog_put_marker(u8 **cursor);
// The 6-byte time stamp: the time of day when the clock is valid, else 0xFF and the low 40 bits
// of the millisecond time (hi:lo).
void smlog_put_timestamp(u8 **cursor, u32 time_hi, u32 time_lo);
// The time-of-day form of the stamp for a civil time and the clock's source (2: set from the GPS
// receiver); false for a year outside 2000..3023, which takes the uptime form.
bool smlog_time_of_day_stamp(const struct tm &tm, u32 clock_source, u8 out[6]);
// The 8-byte position of the current fix (registered source), or 80 00 00 FF FF FF 00 00.
void smlog_put_position(u8 **cursor);
// Queues a filled record for writing.
void smlog_commit_record(SmLogRecord *record);

// ---- control ----------------------------------------------------------------------------------
void smlog_engine_init(void);
u32 smlog_enable(void);  // 0, or 1 when the engine is not initialised
void smlog_disable(void);
u8 smlog_is_active(void);
void smlog_stop_all(void);
u8 smlog_read_autostart(void);
void smlog_write_autostart(u8 value);
u32 smlog_category_enabled(u32 number);
void smlog_set_category_enabled(u32 number, bool on);
u8 smlog_read_mode_setting(void);  // field 0x10933 (0 when absent or database 1 is closed)
u8 smlog_read_port_setting(void);  // field 0x10934

// ---- back ends --------------------------------------------------------------------------------
void smlog_flush(u32 category);
void smlog_release_record(SmLogRecord *record);

// ---- the log-stream port (service 19) --------------------------------------------------------
int smlog_port_attach(PortHandle *handle, u32 service);
void smlog_port_detach(PortHandle *handle);
// A framed record (heap, handed over) to the attached port's stream endpoint; no port: dropped
// with an event.
void smlog_port_send(u8 *frame, u32 length);
u8 smlog_read_port_speed(void);

// ---- what the log reaches beside it, registered by the start-up wiring ------------------------
struct SmLogFix {
    u8 valid;  // 0: no position
    u16 lat_degrees, lat_minutes, lat_fraction;  // fraction: ten-thousandths of a minute
    u8 south;
    u16 lon_degrees, lon_minutes, lon_fraction;
    u8 west;
    u64 fix_ms;  // sys_time_ms of the fix
};
struct SmLogSources {
    bool (*current_fix)(SmLogFix *out);  // null: no position
};
void smlog_set_sources(const SmLogSources &sources);

// The log-stream port's framed output: a binary-frame endpoint on the attached port (the packet
// data's port endpoints, above this layer). open runs when the port manager attaches the port,
// close when it detaches it; send hands over a heap buffer the endpoint frees once it has left.
// A send posted after the close is dropped by the endpoint. Unregistered: frames are dropped
// with an event.
struct SmLogStreamOps {
    void (*open)(PortHandle *port);
    void (*close)(PortHandle *port);
    void (*send)(PortHandle *port, u8 *buffer, u32 length);
};
void smlog_set_stream_ops(const SmLogStreamOps &ops);
// The stream endpoint's answer to a send: 0 (the frame was refused, its queue full) is recorded.
void smlog_stream_status(u8 queued);

// The write position of a log file of n whole slots of L bytes under the size limit S, found
// from the slots' flags bytes by a binary search (flags_of reads slot k's, 0xFF when unreadable):
// behind the newest lap's last record, or offset 0 in the other lap when that record ended its
// lap. False when the slots cannot be a log of that record length and limit.
struct SmLogPosition {
    u32 offset;
    u8 lap;
};
using SmLogSlotFlags = u8 (*)(void *ctx, u32 L, u32 k);
bool smlog_find_position(u32 n, u32 L, u32 S, SmLogSlotFlags flags_of, void *ctx,
                         SmLogPosition *out);

// The position's two 24-bit values (the low 24 bits are written), for the oracle tests.
u32 smlog_latitude_units(u32 degrees, u32 minutes, u32 fraction);
u32 smlog_longitude_units(u32 degrees, u32 minutes, u32 fraction);

// Event lines (aux1, aux2).
enum : s32 {
    SMLOG_EVLOG_COMMIT_STOPPED = 18201,  // a commit while the engine is not initialised (category)
    SMLOG_EVLOG_FLUSH_IDLE = 18202,      // a flush while not busy or of a category off (category, why)
    SMLOG_EVLOG_HEADER = 18203,          // the header did not take 7 bytes (category, bytes)
    SMLOG_EVLOG_NUMBER = 18204,          // a category number above 31 (number, 0)
    SMLOG_EVLOG_OPEN = 18205,            // a log file could not be opened (category, result)
    SMLOG_EVLOG_RECREATE = 18206,        // a log file was not a log of its category (category, size)
    SMLOG_EVLOG_HANDLE = 18207,          // a category opened while holding a handle (category)
    SMLOG_EVLOG_STREAM = 18208,          // a stream frame could not be sent (category, length)
    SMLOG_EVLOG_WRITE = 18209,           // a record's write failed (category, result)
    SMLOG_EVLOG_STREAM_REFUSED = 18210,  // the stream endpoint refused a frame (0, 0)
};

// For tests: the engine as at power-on (files stay), and a category's write position.
struct SmLogCategoryView {
    u8 enabled;
    u8 busy;
    u8 lap;
    s32 drops;
    u32 write_offset;
    u32 free_records;
    u32 pending_records;
};
SmLogCategoryView smlog_category_view(u32 category);
void smlog_test_reset(void);
// For tests: the writes of NV item 37 or 38 since power-on, and whether a change of it waits.
u32 smlog_setting_writes(u32 item);
u8 smlog_setting_waiting(u32 item);
