// instrumentation/smlog_events.h: the system-management event log's categories as files
// ("SMLOG/1/<category>-<version>"), to which the radio's components append binary records.
//
// Calls: any task.
#pragma once
#include "platform/types.h"

enum : u32 {
    SMLOG_CAT_DIAGNOSTICS = 0,
    SMLOG_CAT_KEY_PRESS = 1,
    SMLOG_CAT_LOCATION = 2,
    SMLOG_CAT_P25_TRUNK_QOS = 3,
    SMLOG_CAT_PACKET_DATA = 4,
    SMLOG_CAT_TEST = 5,
};

// Appends one record to the category's file.
void smlog_write_record(u32 category, const u8 *record, u32 length);

// For tests: records taken per category and the last one's bytes (up to 128).
u32 smlog_records_for_tests(u32 category);
const u8 *smlog_last_record_for_tests(u32 *length);
void smlog_events_reset_for_tests(void);
