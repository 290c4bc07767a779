// location/loc_unitpos.h: the positions other units report. A position that arrives in a
// location report, a supplementary-service message or a text message is parsed into a fix, kept
// as the last accepted unit position (NV item 60) and shown to the user interface as 0x1CFB with
// the distance and bearing from this radio.
//
// NV item 60 (280 bytes): u32 unit id (big-endian) at 0, the alias at 4 (33 bytes, terminated),
// the report's NMEA text at 37 (241 bytes, terminated), 2 bytes not read. It is written only on a
// change, at most once a minute, and at power-down through the deferred writers' flush.
//
// 0x1CFB (148 bytes, to the PERS task; node bytes platform, 0, platform, 0): u32 position kind at
// 12 (0 accepted from the air, 1 the stored one on request, 2 none stored, 3 carried by a text
// message), u32 unit id at 16, addressable at 20, alias length at 21 and the alias at 22, the
// fix's 64 bytes from its status on at 56 (only the status when it is 3), relative values valid at
// 124, u32 distance at 128, u16 bearing at 132, u32 age in seconds at 136 (0xFFFFFFFF when no
// position was accepted since the start), RMC and GGA present at 140 and 141. Words big-endian.
//
// Calls: the PERS task.
#pragma once
#include "location/gps_fix.h"
#include "location/loc_emg.h"  // UnitRecord
#include "platform/types.h"
#include "runtime/message.h"

constexpr u32 LOC_UNITPOS_NV_ITEM = 60;
constexpr u32 LOC_UNITPOS_NV_BYTES = 280;
constexpr u32 LOC_UNITPOS_TEXT_MAX = 240;  // characters kept of a report's text
constexpr MessageId LOC_UNITPOS_MSG = 0x1CFB;
constexpr MessageId LOC_UNITPOS_MSG_REQUEST = 0x1CFC;
constexpr u32 LOC_UNITPOS_BYTES = 148;
constexpr u32 LOC_UNITPOS_HOLD_OFF_MS = 1000;
constexpr MessageId LOC_UNITPOS_MSG_KEY_MISSING = 0x1CBD;
constexpr u32 LOC_UNITPOS_KEY_MISSING_BYTES = 52;
constexpr u32 LOC_UNITPOS_KEY_MISSING_RESULT = 5;

namespace unitpos_nv {
constexpr u32 UNIT = 0;
constexpr u32 ALIAS = 4;
constexpr u32 ALIAS_ROOM = 33;
constexpr u32 TEXT = 37;
constexpr u32 TEXT_ROOM = 241;
static_assert(TEXT + TEXT_ROOM + 2 == LOC_UNITPOS_NV_BYTES);
}  // namespace unitpos_nv

enum : u32 {
    LOC_UNITPOS_FROM_AIR = 0,
    LOC_UNITPOS_STORED = 1,
    LOC_UNITPOS_NONE_STORED = 2,
    LOC_UNITPOS_FROM_TEXT = 3,
};

// What the module asks of the radio services (wired at start): whether a unit id is a valid
// destination of a message (unset: never).
struct LocUnitposServices {
    u8 (*unit_addressable)(u32 unit_id);
};
void loc_unitpos_set_services(const LocUnitposServices &services);

// The 64 bytes of a fix from its status on, as the views carry them (big-endian words): u32
// status at 0, hour, minute, second, year, month, day at 4 to 9, u16 latitude degrees, minutes and
// fraction at 10, 12, 14, u32 hemisphere at 16, u16 longitude degrees, minutes and fraction at 20,
// 22, 24, u32 hemisphere at 28, speed, course and variation (s16 whole, u16 tenths) at 32, 36 and
// 40, u32 variation direction at 44, altitude and HDOP at 48 and 52, u16 satellites in use and
// seen at 56 and 58.
constexpr u32 GPS_FIX_VIEW_BYTES = 64;
void gps_fix_put_view(const GpsFix *fix, u8 *out);

// The 29-byte position of a remote query's answer: valid (status 1) at 0; u16 hour, minute,
// second at 1; u16 latitude degrees, minutes, fraction at 7; 'N' or 'S' at 13; u16 longitude
// degrees, minutes, fraction at 14; 'E' or 'W' at 20; speed and course (s16 whole, u16 tenths) at
// 21 and 25. Big-endian.
constexpr u32 GPS_QUERY_POSITION_BYTES = 29;
void gps_fix_put_query_position(const GpsFix *fix, u8 *out);

// One fix from an RMC and a GGA sentence's fields (each from the comma after the sentence name;
// either may be null): each part parsed into its own record (a part whose parser found an error
// counts as undetermined) and the two merged. Neither: status 3 with no part present.
void nmea_parse_fix_parts(const char *rmc_fields, const char *gga_fields, GpsFix *out);
// A text holding a "$GPRMC" and/or a "$GPGGA" sentence anywhere, as one fix.
void nmea_parse_fix_text(const char *text, GpsFix *out);

// Takes a unit's position (text null: no position): a second report of the same unit within a
// second is dropped, unless the first had no text and this one has.
void gps_accept_unit_position(const UnitRecord *unit, const char *text, u32 from_air);
// 0x1CFB for the position NV item 60 holds (kind 1), or kind 2 without one.
void gps_resend_last_unit_position(void);
// The PERS task's requests: 0x1CFB kind 0 restarts the hold-off for the unit at 16; 0x1CFC kind
// 0 resends the last position; 0x1CFC kind 1 asks the unit at 16 for its position: with the
// location key available (lip_location_key_ready) the emergency side's unit request runs and
// 0x1CFA kind 4 names the unit; without it 0x1CBD (52 bytes: 4, 2, platform, 2; u32 5 at 48) tells
// the user interface.
void loc_unitpos_on_message(const TaskMessage *message);
// The power-down flush of NV item 60 (registered on the first acceptance).
void loc_unitpos_flush(void);

enum : s32 {
    LOC_UNITPOS_EVLOG_NO_TIMER = 234,  // the hold-off timer could not be created (unit, 0)
};

// For tests: everything forgotten.
void loc_unitpos_reset_for_tests(void);
