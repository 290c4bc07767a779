// services/unitrep.h: the store of other units' position reports and its requests.
//
// The store keeps the latest report of each reporting unit in 20 slots and the tracked-unit list
// (up to 10 unit ids, NV item 104), whose units keep a slot even before they have reported.
//
// Calls: the PERS task; the list views call the row queries.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr u32 UNITREP_SLOTS = 20;
constexpr u32 UNITREP_TRACK_MAX = 10;
constexpr u8 UNITREP_NONE = 255;
constexpr u32 UNITREP_NV_ITEM = 104;
constexpr MessageId UNITREP_MSG_TRACKED_CHANGED = 0x2C4B;
constexpr MessageId UNITREP_MSG_STORE_CHANGED = 0x2C4C;
constexpr MessageId UNITREP_MSG_NOTICE = 0x1CFF;
constexpr u16 UNITREP_NOTICE_BYTES = 52;
constexpr MessageId UNITREP_MSG_VIEW = 0x1CFE;
constexpr u16 UNITREP_VIEW_BYTES = 216;
constexpr MessageId UNITREP_MSG_TRACKED_REPORTS = 0x1430;
constexpr u32 UNITREP_FOLLOW_MS = 1000;
constexpr u32 UNITREP_FILTER_ALL = 0xFFFFFF;
constexpr u32 UNITREP_REPLAY_S = 10;  // operation 15 replays a report younger than this

// 0x1CFE, the unit position view (216 bytes; node bytes platform, 0, platform, 0; words
// big-endian): u32 trigger at 12, u32 unit id at 16, label length at 20, may-be-tracked at 21, the
// label at 22 (99 bytes: "name\nid", or the id), the unit's fix from its status on at 124 (64
// bytes; the status and the six time bytes only when the status is 3), distance and bearing valid
// at 192, u32 distance in metres at 196, u16 bearing at 200, u32 age in seconds at 204
// (0xFFFFFFFF without a report text), RMC and GGA present at 208 and 209.
enum : u32 {
    UNITREP_VIEW_FOLLOW = 0,
    UNITREP_VIEW_REPORT = 1,
    UNITREP_VIEW_REFRESH = 2,
    UNITREP_VIEW_LOCATE = 3,
    UNITREP_VIEW_AWAITED = 4,
};

// 0x1430, the tracked units' reports for the location side: u32 1 at 8, u32 2 at 12, then up to
// ten 92-byte records from 16 (u8 in use at 0, u32 unit id at 4, the alias at 8 (68 bytes), u32
// kind at 76, u32 offset of the record's text in this message at 80 (0: none), u32 calendar time
// at 84, u32 receive time at 88; words big-endian), the unused ones zero; the texts follow the
// records from 936, each terminated, so they stay valid whatever the store does meanwhile.
namespace unitrep_1430 {
constexpr u32 RECORDS = 16;
constexpr u32 RECORD_BYTES = 92;
constexpr u32 TEXTS = RECORDS + UNITREP_TRACK_MAX * RECORD_BYTES;
static_assert(TEXTS == 936);
}  // namespace unitrep_1430

enum : s32 {
    UNITREP_EVLOG_OLDER = 7600,       // a report older than the one it replaces (unit, slot)
    UNITREP_EVLOG_BAD_REQUEST = 7601, // a track check of an unknown request kind (kind, value)
    UNITREP_EVLOG_NO_ROW = 7602,      // a report list view asked for a row it has not (list, row)
    UNITREP_EVLOG_LONG_TEXT = 7610,   // a report text part past the 4 KB text dropped (held, part)
    UNITREP_EVLOG_REPORTS_ROOM = 7611, // a tracked report's text left out of 0x1430 (unit, length)
};

struct UnitReportSlot {
    u8 in_use;
    u32 unit_id;
    char alias[68];
    u32 kind;            // 0..4 as reported; 5 once reset
    char *text;          // heap copy of the report text, or null
    u32 calendar_time;   // seconds since 1970
    u32 receive_time;    // seconds since start; 0 = placeholder
};

// One report as the location side hands it on.
struct ReportedUnit {
    u32 unit_id;
    u8 alias_length;
    char alias[67];
    u32 kind;
};

// Result codes of the track and untrack operations.
enum : u8 {
    UNITREP_OK = 0,
    UNITREP_FULL = 1,
    UNITREP_INVALID_ID = 2,
    UNITREP_OWN_ID = 3,
    UNITREP_ALREADY = 4,
    UNITREP_BAD_REQUEST = 5,
    UNITREP_REMOVE_FAILED = 6,
};

enum : u32 { UNITREP_BY_UNIT = 9, UNITREP_BY_SLOT = 12 };
enum : u8 { UNITREP_LIST_TRACKED = 0, UNITREP_LIST_OTHER = 1, UNITREP_LIST_ALL = 2, UNITREP_LIST_UNIT = 3 };

void unitrep_init(void);
// 0x1CFD, a tracked-unit request (u32 operation at 12, u32 value at 16, text length 20, text 21;
// big-endian): adds and removes answered with 0x1CFF (code 6/7, 8/9; the result at 16).
void unitrep_on_request(TaskMessage *message);
// 0x2C40, a unit's report (unit record at 8: u32 id, u8 alias length, 67-byte alias, u32 kind at
// 80; last-part flag 84, ignore flag 85, text from 86): stored, or joined to the long text (kind 2).
void unitrep_on_report(TaskMessage *message);
// The text joined from kind-2 parts, or null.
const char *unitrep_get_long_text(void);

// The position view and its following (see 0x1CFE above).
void unitrep_post_notice(u32 code, u8 result);
void unitrep_post_position_view(u32 trigger, const ReportedUnit &unit, const char *text,
                                u32 receive_time);
void unitrep_show_unit(u32 unit_id, u32 trigger);
// Makes the unit the awaited one and shows a report no older than the locate age limit; only on
// a conventional network (type 0) whose locate setting is on.
void unitrep_locate_unit(u32 unit_id, u32 trigger);
void unitrep_follow_unit(u32 unit_id);
void unitrep_follow_tick(void);
void unitrep_post_tracked_reports(void);

void unitrep_slot_reset(u8 slot);
u8 unitrep_slot_for_unit(u32 unit_id);
void unitrep_store_report(const char *text, const ReportedUnit &unit, u32 calendar_time,
                          u32 receive_time);

bool unitrep_is_tracked(u32 unit_id);
bool unitrep_slot_is_tracked(u8 slot);
bool unitrep_slot_is_placeholder(u8 slot);
u8 unitrep_check_track_request(u32 kind, u32 value, const char *text, u32 *unit_id_out);
u8 unitrep_track_unit(u32 kind, u32 value, const char *text);
u8 unitrep_untrack_slot(u8 slot);
void unitrep_clear_all(void);
bool unitrep_save_tracked(void);
void unitrep_post_tracked_changed(bool added);

u16 unitrep_tracked_row_count(void);
u16 unitrep_count_other_rows(void);
u16 unitrep_count_all_rows(void);
int unitrep_compare_newest_first(const void *a, const void *b);
u8 unitrep_find_row(u8 list, u32 n);
u8 unitrep_get_tracked_row(u32 row, u32 size, char *name, u32 *name_length, u8 *flags,
                           u32 *unit_id);
u8 unitrep_get_other_row(u32 row, u32 size, char *name, u32 *name_length, u8 *flags,
                         u32 *unit_id);
u8 unitrep_get_all_row(u32 row, u32 size, char *name, u32 *name_length, u8 *flags, u32 *unit_id);
void unitrep_slot_display_name(u8 slot, u32 size, char *text, u32 *length);

// For tests.
const UnitReportSlot *unitrep_slot(u8 slot);
u8 unitrep_tracked_count(void);
u32 unitrep_followed_unit(void);
u32 unitrep_awaited_unit(void);
bool unitrep_following(void);
void unitrep_reset_for_tests(void);
