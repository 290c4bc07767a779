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

enum : s32 {
    UNITREP_EVLOG_OLDER = 7600,       // a report older than the one it replaces (unit, slot)
    UNITREP_EVLOG_BAD_REQUEST = 7601, // a track check of an unknown request kind (kind, value)
    UNITREP_EVLOG_NO_ROW = 7602,      // a report list view asked for a row it has not (list, row)
    UNITREP_EVLOG_LONG_TEXT = 7610,   // a report text part past the 4 KB text dropped (held, part)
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
void unitrep_reset_for_tests(void);
