// instrumentation/smlog_events.cpp
#include "instrumentation/smlog_events.h"

#include <cstring>

namespace {
struct Kept {
    u32 counts[6];
    u8 last[128];
    u32 last_length;
} g;
}  // namespace

// MINIMAL BODY until the system-management log files are built: the record is counted and the
// last one kept; nothing reaches the file system.
void smlog_write_record(u32 category, const u8 *record, u32 length) {
    if (category < 6) {
        ++g.counts[category];
    }
    g.last_length = length < sizeof g.last ? length : sizeof g.last;
    std::memcpy(g.last, record, g.last_length);
}

u32 smlog_records_for_tests(u32 category) { return category < 6 ? g.counts[category] : 0; }
const u8 *smlog_last_record_for_tests(u32 *length) {
    *length = g.last_length;
    return g.last;
}
void smlog_events_reset_for_tests(void) { g = {}; }
